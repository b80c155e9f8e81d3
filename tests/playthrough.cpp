// SPDX-License-Identifier: Zlib
#include "playthrough.h"

#include "controls.h"
#include "fixture.h"
#include "input.h"
#include "level.h"
#include "loader.h"
#include "main.h"
#include "player.h"
#include "tilemap.h"
#include "util.h"
#include "world.h"

#include <cstring>
#include <deque>
#include <stdexcept>
#include <unordered_set>
#include <string>

namespace {

// Plays levels from tests by choosing input bits for each tick, taken from a rule, a fixed script
// or a breadth-first search. play turns the bits into key events for frame_pass, while search sets
// input_now and calls game_update directly. All of it works on the global entities, tilemap and
// game_state, so a level must be entered first. route_feet joins the parts: it enters a place
// without its actors, searches for a way to one warp, and feeds the result to tick to collect
// positions.
void push_key(SDL_Scancode code, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

bool solid_at(int px, int py) { return tilemap_tile(tilemap, px, py) & TILE_SOLID; }

}  // namespace

uint32_t run_right(int t, const world &w) {
    const entity &p = w.player;
    // Positions are in sixteenths of a pixel: x = 640 is pixel 40.
    int px = p.x / 16, py = p.y / 16;
    // Live actors may sit in slots with gaps between them, so the loop counts those it has seen
    // and stops at actor_count.
    for (uint32_t i = 0, seen = 0; i < MAX_ACTORS && seen < w.actor_count; i++) {
        const entity &a = w.actors[i];
        if (!a.state) continue;
        seen++;
        int dx = a.x / 16 - px, dy = a.y / 16 - py;
        // With an actor this close the player stands still, and attack is let go on even ticks so
        // that each odd tick is a new press.
        if (dx > -6 && dx < 22 && dy > -20 && dy < 12) return t % 2 ? uint32_t(INPUT_ATTACK) : 0u;
    }
    bool rising = p.state == PLAYER_JUMP;
    bool blocked = solid_at(px + 6, py - 2) || solid_at(px + 6, py - 10);
    // Looks 10 pixels ahead for missing ground, a hazard in the ground or a hazard at foot height.
    bool gap = !solid_at(px + 10, py + 2) || (tilemap_tile(tilemap, px + 10, py + 2) & TILE_HAZARD) ||
               (tilemap_tile(tilemap, px + 10, py - 2) & TILE_HAZARD);
    bool grounded = p.state == PLAYER_IDLE || p.state == PLAYER_RUN;
    uint32_t bits = INPUT_RIGHT;
    // Jump stays held while rising and is let go in the fall, so it can be pressed anew after
    // landing.
    if (rising || (grounded && (blocked || gap))) bits |= INPUT_JUMP;
    return bits;
}

void start_default_game() { start_default_game_at("untitled", 40, 64); }

void start_default_game_at(const char *level, int x, int y) {
    headless_start();
    // Keys left in the queue by an earlier test would otherwise reach the first frame_pass.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (loadResources(ZOBRIT_BUILD_DIR "/assets.res")) throw std::runtime_error("default pack");
    // Looked up after the load, since headless_start cleared the pointer and the texture table.
    particle_tex = static_cast<SDL_Texture *>(res_get_texture("particles").data);
    why_buffer why = {};
    if (level_enter(level, x, y, &why)) throw std::runtime_error(std::string(level) + ": " + why.text);
}

std::vector<tick_record> play(const std::function<uint32_t(int, const world &)> &driver, int max_ticks,
                              const std::function<bool(const tick_record &)> &stop) {
    std::vector<tick_record> records;
    uint32_t held = 0;
    for (int t = 0; t < max_ticks; t++) {
        // Six bits, one for each entry of controls_keys used below.
        uint32_t want = driver(t, entities) & 63;
        for (unsigned i = 0; i < 6; i++) {
            uint32_t bit = 1u << i;
            // The XOR picks the bits that changed, so a key held over many ticks sends one down
            // event. Going from 000010 to 000011 pushes a single key.
            if ((want ^ held) & bit) push_key(SDL_Scancode(controls_keys[i]), want & bit);
        }
        held = want;
        int ended = frame_pass();
        const entity &p = entities.player;
        records.push_back({t, want, p.x, p.y, p.state, p.health, game_state, tilemap->width, tilemap->height});
        // Checked after the record is stored, so the tick that ended the run is in the result.
        if (ended || (stop && stop(records.back()))) break;
    }
    return records;
}

std::function<uint32_t(int, const world &)> script(std::vector<uint32_t> bits) {
    // Past the end of the script nothing is held.
    return [bits = std::move(bits)](int t, const world &) { return size_t(t) < bits.size() ? bits[size_t(t)] : 0u; };
}

void enter(const place &p, bool terrain_only) {
    start_default_game_at(p.level.c_str(), p.x, p.y);
    if (!terrain_only) return;
    // Only the warps are read from this copy after entities_free; its other pointers may no longer
    // be valid.
    const world kept = entities;
    entities_free(&entities);
    std::memcpy(entities.warps, kept.warps, sizeof kept.warps);
    entities.warp_count = kept.warp_count;
}

namespace {

// Each choice of input is held for 8 ticks, which keeps the tree far smaller than a choice on
// every tick.
constexpr int MOVE_TICKS = 8;
constexpr uint32_t MOVES[] = {0, INPUT_LEFT, INPUT_RIGHT, INPUT_JUMP, INPUT_LEFT | INPUT_JUMP, INPUT_RIGHT | INPUT_JUMP};
constexpr size_t MAX_NODES = 400000;

struct node {
    entity player;
    uint32_t held;
    // An index and not a pointer, because the node vector moves as it grows; -1 marks the root.
    int parent;
    uint8_t move;
};

}  // namespace

std::vector<uint32_t> search(const goal_fn &goal, int min_health) {
    const world start = entities;
    const uint32_t map_bottom = tilemap->height * 8 + 64;
    std::vector<node> nodes;
    nodes.reserve(1 << 16);
    nodes.push_back({start.player, 0, -1, 0});
    std::unordered_set<uint64_t> seen;
    for (size_t at = 0; at < nodes.size() && nodes.size() < MAX_NODES; at++) {
        for (uint8_t m = 0; m < std::size(MOVES); m++) {
            // Each try starts from the parent's player with fresh warps and no projectiles or
            // particles. Actors are not reset, so the search suits a world without them.
            std::memcpy(entities.warps, start.warps, sizeof start.warps);
            entities.warp_count = start.warp_count;
            entities.projectile_count = entities.particle_count = 0;
            entities.player = nodes[at].player;
            input_now.held = nodes[at].held;
            game_state = GAME_PLAYING;
            found result = found::no;
            for (int t = 0; t < MOVE_TICKS && result == found::no; t++) {
                const uint32_t bits = MOVES[m] | (t == 0 ? uint32_t(INPUT_ATTACK) : 0u);
                input_now.pressed = bits & ~input_now.held;
                input_now.held = bits;
                if (game_update() || entities.player.health < min_health) result = found::dead_end;
                int fired = -1;
                // A warp counts as fired once the game is fading out towards the map it names.
                for (uint32_t w = 0; w < entities.warp_count && game_state == GAME_FADING_OUT; w++)
                    if (game_next_level == start.warps[w].map) fired = int(w);
                // The goal sees the warp first; one it does not accept leads out of the level and
                // ends this branch.
                if (result == found::no) result = goal(entities.player, fired);
                if (result == found::no && fired >= 0) result = found::dead_end;
                // The unsigned cast turns a negative row into a huge number, so leaving through
                // the top ends the branch too.
                if (uint32_t(entities.player.y / 16) > map_bottom) result = found::dead_end;
            }
            if (result == found::dead_end) continue;
            const entity &p = entities.player;
            // Similar states share a key, which keeps the search small. Positions are grouped by 4
            // pixels: x = 640 and x = 700 both give 10.
            const uint64_t key = uint64_t(uint32_t(p.x / 64)) | uint64_t(uint32_t(p.y / 64)) << 16 |
                                 uint64_t(uint8_t(p.vy / 6)) << 32 | uint64_t(uint8_t(p.vx / 4)) << 40 |
                                 uint64_t(p.state & 15) << 48 | uint64_t(p.health & 3) << 52 |
                                 uint64_t(input_now.held & INPUT_JUMP) << 54;
            if (result == found::no && !seen.insert(key).second) continue;
            nodes.push_back({p, input_now.held, int(at), m});
            if (result == found::yes) {
                std::vector<uint32_t> bits;
                // Walks from the goal back to the root, putting ticks in front in reverse, so the
                // list reads forwards. Three moves give 24 entries, even if the goal came partway
                // through the last.
                for (int n = int(nodes.size()) - 1; n > 0; n = nodes[size_t(n)].parent)
                    for (int t = MOVE_TICKS - 1; t >= 0; t--)
                        bits.insert(bits.begin(), MOVES[nodes[size_t(n)].move] | (t == 0 ? uint32_t(INPUT_ATTACK) : 0u));
                entities = start;
                return bits;
            }
        }
    }
    // Reached when the states run out or MAX_NODES is hit; both give an empty list.
    entities = start;
    return {};
}


std::vector<feet> route_feet(const place &from, const char *target) {
    enter(from, true);
    int onward = -1;
    for (uint32_t w = 0; w < entities.warp_count; w++)
        if (entities.warps[w].map && std::strcmp(entities.warps[w].map, target) == 0) onward = int(w);
    if (onward < 0) return {};
    std::vector<feet> way;
    // The minimum is the starting health, so a route on which the player drops below it is
    // rejected.
    for (uint32_t bits :
         search([&](const entity &, int fired) { return fired == onward ? found::yes : found::no; }, PLAYER_START_HEALTH)) {
        tick(bits);
        way.push_back({entities.player.x / 16, entities.player.y / 16});
    }
    return way;
}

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

#include <stdexcept>
#include <string>

namespace {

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
    int px = p.x / 16, py = p.y / 16;
    for (uint32_t i = 0, seen = 0; i < MAX_ACTORS && seen < w.actor_count; i++) {
        const entity &a = w.actors[i];
        if (!a.state) continue;
        seen++;
        int dx = a.x / 16 - px, dy = a.y / 16 - py;
        if (dx > -6 && dx < 22 && dy > -20 && dy < 12) return t % 2 ? uint32_t(INPUT_ATTACK) : 0u;
    }
    bool rising = p.state == PLAYER_JUMP;
    bool blocked = solid_at(px + 6, py - 2) || solid_at(px + 6, py - 10);
    bool gap = !solid_at(px + 10, py + 2) || (tilemap_tile(tilemap, px + 10, py + 2) & TILE_HAZARD) ||
               (tilemap_tile(tilemap, px + 10, py - 2) & TILE_HAZARD);
    bool grounded = p.state == PLAYER_IDLE || p.state == PLAYER_RUN;
    uint32_t bits = INPUT_RIGHT;
    if (rising || (grounded && (blocked || gap))) bits |= INPUT_JUMP;
    return bits;
}

void start_default_game() { start_default_game_at("untitled", 40, 64); }

void start_default_game_at(const char *level, int x, int y) {
    headless_start();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (loadResources(ZOBRIT_BUILD_DIR "/assets.res")) throw std::runtime_error("default pack");
    particle_tex = static_cast<SDL_Texture *>(res_get_texture("particles").data);
    why_buffer why = {};
    if (level_enter(level, x, y, &why)) throw std::runtime_error(std::string(level) + ": " + why.text);
}

std::vector<tick_record> play(const std::function<uint32_t(int, const world &)> &driver, int max_ticks,
                              const std::function<bool(const tick_record &)> &stop) {
    std::vector<tick_record> records;
    uint32_t held = 0;
    for (int t = 0; t < max_ticks; t++) {
        uint32_t want = driver(t, entities) & 63;
        for (unsigned i = 0; i < 6; i++) {
            uint32_t bit = 1u << i;
            if ((want ^ held) & bit) push_key(SDL_Scancode(controls_keys[i]), want & bit);
        }
        held = want;
        int ended = frame_pass();
        const entity &p = entities.player;
        records.push_back({t, want, p.x, p.y, p.state, p.health, game_state, tilemap->width, tilemap->height});
        if (ended || (stop && stop(records.back()))) break;
    }
    return records;
}

std::function<uint32_t(int, const world &)> script(std::vector<uint32_t> bits) {
    return [bits = std::move(bits)](int t, const world &) { return size_t(t) < bits.size() ? bits[size_t(t)] : 0u; };
}

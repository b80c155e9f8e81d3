// SPDX-License-Identifier: Zlib
// The whole-run bot: plays the default game from the meadows through the end
// room on one life, as a careful player with a human's limits would, and
// records it with the game's own recorder. Each level is planned on arrival
// by a beam search over the real world (enemies, shots and all), steered by
// a route found in the level without its enemies, then played through the
// real frame loop.
//
//   zobrit_runbot OUT.zrp [LEVEL]
//
// With LEVEL, the run starts on that level of the run instead (to try a
// level being changed).
//
// A human's limits, as the bot keeps them:
// - a decision (which way, whether to jump) lasts at least RUN_DECISION_TICKS
//   (200 ms, a reaction), and is made only at such a boundary;
// - a swing is a tap held RUN_TAP_TICKS at a decision's start;
// - it never pauses;
// - no frame-perfect input: a level's plan is kept only if it still clears
//   the level with any one decision made RUN_JITTER_TICKS early or late.
#include "fixture.h"
#include "flier.h"
#include "input.h"
#include "level.h"
#include "main.h"
#include "playthrough.h"
#include "runbot.h"
#include "tilemap.h"
#include "walker.h"
#include "warp.h"
#include "world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

constexpr int MIN_HEALTH = PLAYER_START_HEALTH - 1;  // a whole run may lose one heart
constexpr size_t BEAM = 300;
constexpr int MAX_DECISIONS = 60 * 120 / RUN_DECISION_TICKS;  // two minutes a level

// The decisions: a way, a jump held or not, a swing tapped or not.
constexpr uint32_t WAYS[] = {0, INPUT_LEFT, INPUT_RIGHT};
struct decision {
    uint32_t held;
    bool swing;
};
constexpr decision DECISIONS[] = {
    {WAYS[0], false}, {WAYS[1], false}, {WAYS[2], false},
    {WAYS[0] | INPUT_JUMP, false}, {WAYS[1] | INPUT_JUMP, false}, {WAYS[2] | INPUT_JUMP, false},
    {WAYS[0], true}, {WAYS[1], true}, {WAYS[2], true},
    {WAYS[1] | INPUT_JUMP, true}, {WAYS[2] | INPUT_JUMP, true},
};

uint32_t bits_at(const decision &d, int t) { return d.held | (d.swing && t < RUN_TAP_TICKS ? uint32_t(INPUT_ATTACK) : 0u); }

// ------------------------------------------------------------- snapshots

// The live world with every actor's own state (the part behind `ext`) and
// the held input: what a tick's future depends on. While the bot searches,
// actors point at ext blocks of its own that a death never frees.
constexpr size_t EXT_BYTES = sizeof(flier_data) > sizeof(walker_data) ? sizeof(flier_data) : sizeof(walker_data);
struct snapshot {
    world w;
    unsigned char ext[MAX_ACTORS][EXT_BYTES];
    uint32_t held;
};

size_t ext_size[MAX_ACTORS];
unsigned char ext_live[MAX_ACTORS][EXT_BYTES];

void forget(entity *e) { e->state = 0; }

// Makes the live world searchable: actors' ext blocks become the bot's own.
// The world as it was, to put back after.
world search_begin() {
    const world kept = entities;
    // Slots past the live count keep what an earlier level left there, as
    // the game never looks at them.
    std::fill(std::begin(ext_size), std::end(ext_size), 0);
    for (uint32_t i = 0, seen = 0; i < MAX_ACTORS && seen < entities.actor_count; i++) {
        entity &a = entities.actors[i];
        if (!a.state) continue;
        seen++;
        if (!a.ext) continue;
        ext_size[i] = a.free == walker_free ? sizeof(walker_data) : a.free == flier_free ? sizeof(flier_data) : 0;
        if (!ext_size[i]) {
            std::fprintf(stderr, "error: an actor of a kind the bot does not know\n");
            std::exit(1);
        }
        std::memcpy(ext_live[i], a.ext, ext_size[i]);
        a.ext = ext_live[i];
        a.free = forget;
    }
    return kept;
}

void take(snapshot *s) {
    s->w = entities;
    for (unsigned i = 0; i < MAX_ACTORS; i++)
        if (ext_size[i]) std::memcpy(s->ext[i], ext_live[i], ext_size[i]);
    s->held = input_now.held;
}

void restore(const snapshot &s) {
    entities = s.w;
    for (unsigned i = 0; i < MAX_ACTORS; i++)
        if (ext_size[i]) std::memcpy(ext_live[i], s.ext[i], ext_size[i]);
    input_now.held = s.held;
    game_state = GAME_PLAYING;
}

enum outcome { GOING, ARRIVED, LOST };

// One tick of the live world with these held bits.
outcome step(uint32_t bits, const char *target) {
    input_now.pressed = bits & ~input_now.held;
    input_now.held = bits;
    if (game_update() || entities.player.health < MIN_HEALTH) return LOST;
    if (uint32_t(entities.player.y / 16) > tilemap->height * 8 + 64) return LOST;
    if (game_state == GAME_FADING_OUT) return std::strcmp(game_next_level, target) == 0 ? ARRIVED : LOST;
    return GOING;
}

// ----------------------------------------------------------------- guides

// How far along the guide a player at p is: the nearest of the guide's
// points near where its parent was, if the player is on the route there
// (otherwise as far as the parent got); and how far off the route it is.
// Only points near the route count, so that standing under a floor the
// route crosses later is no progress.
constexpr double ON_ROUTE = 12;
int along(const std::vector<feet> &guide, int from, feet p, double *off) {
    int best = from;
    double best_d = 1e9;
    const int lo = std::max(0, from - 60), hi = std::min(int(guide.size()) - 1, from + 120);
    for (int i = lo; i <= hi; i++) {
        const double dx = guide[size_t(i)].x - p.x, dy = 2.0 * (guide[size_t(i)].y - p.y);
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < best_d) best_d = d, best = i;
    }
    *off = best_d;
    return best_d <= ON_ROUTE ? best : from;
}

// ------------------------------------------------------------- the search

struct candidate {
    int parent;  // in the previous layer
    uint8_t choice;
    int along;
    double score;
    uint64_t key;
};

struct layer_entry {
    int parent;
    uint8_t choice;
};

uint64_t key_of(const world &w, uint32_t held) {
    const entity &p = w.player;
    uint64_t k = uint64_t(uint32_t(p.x / 48)) | uint64_t(uint32_t(p.y / 48)) << 16 | uint64_t(uint8_t(p.vy / 8)) << 32 |
                 uint64_t(uint8_t(p.vx / 6)) << 40 | uint64_t(p.state & 15) << 48 | uint64_t(p.health & 3) << 52 |
                 uint64_t(held & INPUT_JUMP ? 1 : 0) << 54 | uint64_t(w.actor_count & 63) << 55;
    return k;
}

// The ticks of a plan.
std::vector<uint32_t> ticks_of(const std::vector<uint8_t> &choices) {
    std::vector<uint32_t> bits;
    for (uint8_t c : choices)
        for (int t = 0; t < RUN_DECISION_TICKS; t++) bits.push_back(bits_at(DECISIONS[c], t));
    return bits;
}

// No decision of the plan needs to land on its tick: made RUN_JITTER_TICKS
// early or late (the decision before it held shorter or longer), the player
// neither loses health nor ends up lower (a missed ledge, a fall) than the
// plan had it a second later, and a plan about to arrive still arrives.
// How many decisions do; their ticks and places in fragile_where.
constexpr int SETTLE_TICKS = 60;
std::string fragile_where;
int fragile_decisions(const snapshot &s, const std::vector<uint32_t> &bits, const char *target, size_t first) {
    // The plan as made: the player after every tick, and the world at each
    // tick a moved decision may begin.
    std::vector<entity> as_planned;
    std::vector<snapshot> before(bits.size() / RUN_DECISION_TICKS + 1);
    restore(s);
    for (size_t t = 0; t < bits.size(); t++) {
        if ((t + RUN_JITTER_TICKS) % RUN_DECISION_TICKS == 0 && t + RUN_JITTER_TICKS >= first)
            take(&before[(t + RUN_JITTER_TICKS) / RUN_DECISION_TICKS]);
        step(bits[t], target);
        as_planned.push_back(entities.player);
    }
    int fragile = 0;
    fragile_where.clear();
    for (size_t at = std::max(first, size_t(RUN_DECISION_TICKS)); at < bits.size(); at += RUN_DECISION_TICKS) {
        if (bits[at] == bits[at - 1]) continue;
        const size_t from = at - RUN_JITTER_TICKS, until = at + SETTLE_TICKS;
        for (int shift : {-RUN_JITTER_TICKS, RUN_JITTER_TICKS}) {
            restore(before[at / RUN_DECISION_TICKS]);
            outcome o = GOING;
            size_t t = from;
            for (; t < until + (until >= bits.size() ? 2 * RUN_DECISION_TICKS : 0) && o == GOING; t++) {
                const size_t planned = std::min(t, bits.size() - 1);
                uint32_t b = bits[planned];
                if (shift > 0 && t >= at && t < at + size_t(shift)) b = bits[at - 1];
                if (shift < 0 && t >= from && t < at) b = bits[at];
                o = step(b, target);
            }
            bool ok = o == ARRIVED;
            if (o == GOING && t <= bits.size()) {
                const entity &planned = as_planned[t - 1];
                ok = entities.player.health >= planned.health && entities.player.y <= planned.y + 12 * 16;
            }
            if (!ok) {
                const entity &p = as_planned[at - 1];
                fragile_where += " " + std::to_string(at) + (shift > 0 ? "+" : "-") + "(" + std::to_string(p.x / 16) +
                                 "," + std::to_string(p.y / 16) + ")";
                fragile++;
                break;
            }
        }
    }
    return fragile;
}

// Whether the decision SETTLE_TICKS back along the way into a new node, made
// early or late, leaves the player as well off as the node: the way is the
// decisions from the node at layer `from` (index `at`) onwards.
bool steady(const snapshot &from, const std::vector<uint8_t> &way, const entity &planned, const char *target) {
    const uint32_t before = bits_at(DECISIONS[way[0]], RUN_DECISION_TICKS - 1), after = bits_at(DECISIONS[way[1]], 0);
    if (before == after) return true;
    const int at = RUN_DECISION_TICKS, ticks = int(way.size()) * RUN_DECISION_TICKS;
    for (int shift : {-RUN_JITTER_TICKS, RUN_JITTER_TICKS}) {
        restore(from);
        outcome o = GOING;
        for (int t = 0; t < ticks && o == GOING; t++) {
            uint32_t b = bits_at(DECISIONS[way[size_t(t / RUN_DECISION_TICKS)]], t % RUN_DECISION_TICKS);
            if (shift > 0 && t >= at && t < at + shift) b = before;
            if (shift < 0 && t >= at + shift && t < at) b = after;
            o = step(b, target);
        }
        if (o == LOST) return false;
        if (o == GOING && (entities.player.health < planned.health || entities.player.y > planned.y + 12 * 16))
            return false;
    }
    return true;
}

// A plan from the live world to the warp to target, or empty. A beam search
// by decisions: each layer keeps the BEAM best distinct states by how far
// along the guide they are (a heart lost costs much of it), and a state is
// kept only if the decision a second before it was not frame-perfect.
constexpr int STEADY_LAYERS = SETTLE_TICKS / RUN_DECISION_TICKS + 1;
std::vector<uint32_t> plan(const std::vector<feet> &guide, const char *target) {
    const world kept = search_begin();
    std::vector<std::vector<snapshot>> snaps(1, std::vector<snapshot>(1));
    take(&snaps[0][0]);
    const std::vector<snapshot> start = snaps[0];  // the layers' worlds are let go as the search moves on
    std::vector<std::vector<layer_entry>> entries(1, std::vector<layer_entry>(1, layer_entry{-1, 0}));
    std::vector<int> beam_along(1, 0);
    // The decisions into layer `layer`'s node n, the last `count` of them.
    auto way_to = [&](size_t layer, int n, size_t count, int *first_parent) {
        std::vector<uint8_t> way;
        for (size_t l = layer; l > 0 && way.size() < count; l--) {
            way.insert(way.begin(), entries[l][size_t(n)].choice);
            n = entries[l][size_t(n)].parent;
        }
        *first_parent = n;
        return way;
    };
    std::vector<uint32_t> found_bits;
    int fragile_plans = 0;
    for (size_t depth = 0; depth < size_t(MAX_DECISIONS) && found_bits.empty() && !snaps[depth].empty(); depth++) {
        const std::vector<snapshot> &beam = snaps[depth];
        std::vector<candidate> cands;
        for (size_t n = 0; n < beam.size() && found_bits.empty(); n++) {
            for (uint8_t c = 0; c < std::size(DECISIONS); c++) {
                restore(beam[n]);
                outcome o = GOING;
                for (int t = 0; t < RUN_DECISION_TICKS && o == GOING; t++) o = step(bits_at(DECISIONS[c], t), target);
                if (o == LOST) continue;
                if (o == ARRIVED) {
                    int root = 0;
                    std::vector<uint8_t> choices = way_to(depth, int(n), depth, &root);
                    choices.push_back(c);
                    std::vector<uint32_t> bits = ticks_of(choices);
                    // The decisions of its last second are checked here; the
                    // earlier ones were as their layers were made.
                    const size_t last_second = size_t(STEADY_LAYERS) * RUN_DECISION_TICKS;
                    if (fragile_decisions(start[0], bits, target,
                                          bits.size() > last_second ? bits.size() - last_second : 0)) {
                        fragile_plans++;
                        continue;
                    }
                    found_bits = bits;
                    break;
                }
                const entity &p = entities.player;
                double off = 0;
                const int a = along(guide, beam_along[n], {p.x / 16, p.y / 16}, &off);
                const double score = a - off - 400.0 * (PLAYER_START_HEALTH - p.health);
                cands.push_back({int(n), c, a, score, key_of(entities, input_now.held)});
            }
        }
        if (!found_bits.empty()) break;
        std::sort(cands.begin(), cands.end(), [](const candidate &x, const candidate &y) { return x.score > y.score; });
        std::unordered_set<uint64_t> seen;
        std::vector<layer_entry> layer;
        std::vector<snapshot> next;
        std::vector<int> next_along;
        next.reserve(BEAM);
        for (const candidate &k : cands) {
            if (next.size() >= BEAM) break;
            if (seen.count(k.key)) continue;
            restore(beam[size_t(k.parent)]);
            for (int t = 0; t < RUN_DECISION_TICKS; t++) step(bits_at(DECISIONS[k.choice], t), target);
            next.emplace_back();
            take(&next.back());
            if (depth + 1 >= size_t(STEADY_LAYERS)) {
                int from = 0;
                std::vector<uint8_t> way = way_to(depth, k.parent, size_t(STEADY_LAYERS) - 1, &from);
                way.push_back(k.choice);
                if (!steady(snaps[depth + 1 - size_t(STEADY_LAYERS)][size_t(from)], way, next.back().w.player, target)) {
                    next.pop_back();
                    continue;
                }
            }
            seen.insert(k.key);
            next_along.push_back(k.along);
            layer.push_back({k.parent, k.choice});
        }
        entries.push_back(std::move(layer));
        snaps.push_back(std::move(next));
        beam_along = std::move(next_along);
        // Only the last layers' worlds are looked at again.
        if (depth + 1 > size_t(STEADY_LAYERS)) std::vector<snapshot>().swap(snaps[depth + 1 - size_t(STEADY_LAYERS) - 1]);
        if (depth % 25 == 0 && !beam_along.empty()) {
            const int far = *std::max_element(beam_along.begin(), beam_along.end());
            const entity &best = snaps.back().front().w.player;
            std::printf("info: %s: %zu decisions, furthest %d of %zu (%d, %d); the best at (%d, %d), health %d\n",
                        level_current(), depth, far, guide.size(), guide[size_t(far)].x, guide[size_t(far)].y,
                        best.x / 16, best.y / 16, best.health);
        }
    }
    if (fragile_plans) std::printf("info: %d plans needed a frame-perfect decision near their end\n", fragile_plans);
    entities = kept;
    game_state = GAME_PLAYING;
    return found_bits;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zobrit_runbot OUT.zrp [LEVEL]\n");
        return 2;
    }
    // The run's legs, where each level is entered, and its route without enemies.
    struct leg {
        const char *level, *target;
        place from;
        std::vector<feet> guide;
    };
    std::vector<leg> legs;
    for (size_t i = 0; i < RUN_LEVELS; i++) {
        leg l = {RUN_ORDER[i], RUN_ORDER[(i + 1) % RUN_LEVELS], {RUN_ORDER[i], DEFAULT_START_X, DEFAULT_START_Y}, {}};
        if (i > 0) {
            enter(legs.back().from, false);
            for (uint32_t w = 0; w < entities.warp_count; w++)
                if (std::strcmp(entities.warps[w].map, l.level) == 0)
                    l.from = {l.level, entities.warps[w].tox, entities.warps[w].toy};
        }
        l.guide = route_feet(l.from, l.target);
        std::printf("info: %s: a route of %zu ticks without enemies\n", l.level, l.guide.size());
        if (l.guide.empty()) return 1;
        legs.push_back(l);
    }

    size_t at = 0;  // the leg being played
    std::vector<std::string> args = {"zobrit", "--record=" + std::string(argv[1]), "--mute"};
    if (argc == 3) {
        while (at < legs.size() && std::strcmp(legs[at].level, argv[2]) != 0) at++;
        if (at == legs.size()) {
            std::fprintf(stderr, "error: %s is not a level of the run\n", argv[2]);
            return 2;
        }
        args.push_back("--level=" + std::string(argv[2]));
        args.push_back("--at=" + std::to_string(legs[at].from.x) + "," + std::to_string(legs[at].from.y));
    }
    args.push_back(ZOBRIT_BUILD_DIR "/assets.res");
    if (start_game(args) != -1) {
        std::fprintf(stderr, "%s", testing::internal::GetCapturedStderr().c_str());
        return 1;
    }
    std::vector<uint32_t> bits;  // its plan
    int began = -1, done = 0;
    play(
        [&](int t, const world &) -> uint32_t {
            if (done) return 0;
            if (game_state == GAME_PLAYING && (began < 0 || std::strcmp(level_current(), legs[at].level) != 0)) {
                if (began >= 0) at++;
                if (at >= legs.size() || std::strcmp(level_current(), legs[at].level) != 0) {
                    done = 1;
                    return 0;
                }
                bits = plan(legs[at].guide, legs[at].target);
                std::printf("info: %s: a plan of %zu ticks, health %d\n", legs[at].level, bits.size(),
                            entities.player.health);
                began = t;
                if (bits.empty()) done = 1;
            }
            // The decision the warp fired in is held to its end, through
            // the fade, as a player's hand would be.
            const size_t i = size_t(t - began);
            return began >= 0 && i < bits.size() ? bits[i] : 0u;
        },
        60 * 60 * 20, [&](const tick_record &r) {
            // Ends once the portal home has brought the player back to the meadows.
            return done || (at == legs.size() - 1 && r.game_state == GAME_PLAYING &&
                            std::strcmp(level_current(), "untitled") == 0);
        });
    game_end();
    std::printf("%s", testing::internal::GetCapturedStderr().c_str());
    std::printf("info: finished %zu of %zu legs\n", at + (done ? 0 : 1), legs.size());
    return at + 1 == legs.size() && !done ? 0 : 1;
}

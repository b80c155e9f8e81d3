// SPDX-License-Identifier: Zlib
// Plays the game headless through the real frame loop: each tick's input
// bits become real key events, frame_pass runs, and the world is recorded.
#pragma once

#include "entity.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct tick_record {
    int tick;
    uint32_t input;
    int32_t x, y;
    uint32_t state;
    int32_t health;
    int game_state;
    uint32_t map_width, map_height;
};

// Starts the game on the default pack as the program does: kinds, pack,
// "particles", level "untitled" and the player at pixel (40, 64).
void start_default_game();
// The same, starting on another level of the default pack at pixel (x, y).
void start_default_game_at(const char *level, int x, int y);

// Feeds driver(tick, live world) as held input bits for up to max_ticks
// passes, until stop(record) says so or the program would end. Returns the
// record of every pass.
std::vector<tick_record> play(const std::function<uint32_t(int, const world &)> &driver, int max_ticks,
                              const std::function<bool(const tick_record &)> &stop = nullptr);

// A fixed per-tick list of input bits.
std::function<uint32_t(int, const world &)> script(std::vector<uint32_t> bits);

// A simple player: runs right, jumps over gaps, steps and hazards ahead, and
// stands to swing at an enemy in front of it.
uint32_t run_right(int t, const world &w);

// A place in a level of the default pack (pixels, the feet).
struct place {
    std::string level;
    int x, y;
};

// Starts the level with the player at p; with terrain_only, the actors are
// gone and only the map and its warps remain.
void enter(const place &p, bool terrain_only);

// What a route search is after, judged after every tick: the player, and
// the index of the live level's warp that fired this tick (-1 for none).
enum class found { no, yes, dead_end };
using goal_fn = std::function<found(const entity &player, int fired_warp)>;

// Breadth-first over short held moves (the swing pressed at the start of
// each, as a player clears the way while moving) from the live player in the
// terrain-only world, keeping only states the player survives without
// dropping below min_health. The input bits of each tick of the first route
// to the goal; empty when there is none. The live world is as it was after.
std::vector<uint32_t> search(const goal_fn &goal, int min_health);

// The default game's levels in the order a run takes them; the end room's
// portal leads back to the first.
constexpr const char *RUN_ORDER[] = {"untitled", "caves", "tower", "peak", "dunes", "foundry", "end"};
constexpr size_t RUN_LEVELS = sizeof RUN_ORDER / sizeof RUN_ORDER[0];

// The player's feet, in pixels.
struct feet {
    int x, y;
};

// The search's route from `from` to the level's warp to `target`, without
// the level's enemies, as the player's feet after every tick; empty when
// there is none.
std::vector<feet> route_feet(const place &from, const char *target);

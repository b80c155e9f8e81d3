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

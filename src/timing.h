// SPDX-License-Identifier: Zlib
// How many world ticks each picture runs, so that the world keeps 60 ticks
// a second on any display, and the waits between pictures where presenting
// does not wait for the display itself.
#pragma once

#include <cstdint>

constexpr uint64_t TICKS_PER_SECOND = 60;
// The world ticks run since the game started (pauses do not run any): the
// timer shows them, and a replay is recorded and played by them.
extern uint64_t timing_run_ticks;
// The tick the run the player sees began at: a portal that begins the run
// anew moves it, so the time shown starts at nothing while the recording
// and its split lines count on.
extern uint64_t timing_run_began;
// The world's speed in percent of TICKS_PER_SECOND: below 100 only for a
// player who asks (--game-speed), which replays and split lines say.
constexpr unsigned TIMING_SLOWEST_SPEED = 50;
extern unsigned timing_game_speed;
// After a stall (a dragged window, a slow load, a suspended laptop) a picture
// runs at most this many ticks and the rest of the debt is dropped.
constexpr unsigned MAX_TICKS_PER_PICTURE = 4;
// Picture intervals averaged to tell a 60 Hz display.
constexpr unsigned TIMING_HISTORY = 8;

struct timing_clock {
    uint64_t frequency;  // counter units a second
    uint64_t (*now)();
    void (*sleep_ms)(uint32_t ms);
    bool started;
    uint64_t last;   // counter at the last picture's measure
    // Time owed to the world, in counter units times 60 (one tick is worth
    // `frequency`); a little below zero after a tick taken early.
    int64_t debt;
    uint64_t intervals[TIMING_HISTORY];
    unsigned interval_count;
    unsigned interval_next;
    // Waits between pictures itself: from the start without vertical sync,
    // or once 30 presents in a row came back in under 4 ms.
    bool pacing;
    unsigned fast_presents;
    uint64_t last_present;
};

timing_clock timing_start(bool vsync, uint64_t frequency, uint64_t (*now)(), void (*sleep_ms)(uint32_t ms));

// Call once before each picture: the number of ticks to run (0 to
// MAX_TICKS_PER_PICTURE). Where pictures come at 60 Hz, within a few
// percent, it is always 1, locked to the display.
unsigned timing_due(timing_clock *c);

// Call after each present: where the clock paces, waits until the next
// tick is due.
void timing_wait(timing_clock *c);

// Whether a display reporting this refresh rate gets the start-up warning:
// only rates too slow for the clock to hold 60 ticks a second (fewer than
// 15 pictures a second would need more than MAX_TICKS_PER_PICTURE each).
// An unknown rate (0) gets none.
bool timing_rate_too_slow(int refresh_hz);

// SPDX-License-Identifier: Zlib
// The world's clock: ticks due before each picture, measured against the
// system's high-resolution counter.
#include "timing.h"

uint64_t timing_run_ticks;
uint64_t timing_run_began;
unsigned timing_game_speed = 100;

// A tick is taken when the debt is this close to it (a sixteenth of a
// tick), so that presents a microsecond early do not push it to the next
// picture: at 30 Hz every picture runs two ticks, at 120 Hz every other
// picture one. The debt keeps the difference, so the rate stays exact.
static int64_t snap(const timing_clock *c) { return int64_t(c->frequency / 16); }

timing_clock timing_start(bool vsync, uint64_t frequency, uint64_t (*now)(), void (*sleep_ms)(uint32_t)) {
    timing_clock c = {};
    c.frequency = frequency;
    c.now = now;
    c.sleep_ms = sleep_ms;
    c.pacing = !vsync;
    // Until pictures are measured, the display is taken to run at the rate
    // the game is made for, so a 60 Hz display with jittery presents is
    // locked from its first picture.
    for (uint64_t &interval : c.intervals) interval = frequency / TICKS_PER_SECOND;
    c.interval_count = TIMING_HISTORY;
    return c;
}

// Whether recent pictures came at 60 Hz, within 3 percent: on such a
// display every picture runs one tick, so that rounding never makes a
// picture of no tick followed by one of two.
static bool display_runs_at_sixty(const timing_clock *c) {
    if (c->interval_count == 0) return false;
    uint64_t sum = 0;
    for (unsigned i = 0; i < c->interval_count; i++) sum += c->intervals[i];
    const uint64_t measured = sum * TICKS_PER_SECOND, expected = uint64_t(c->interval_count) * c->frequency;
    const uint64_t off = measured > expected ? measured - expected : expected - measured;
    return off * 100 <= expected * 3;
}

unsigned timing_due(timing_clock *c) {
    const uint64_t now = c->now();
    if (!c->started) {
        // The first picture shows the world after its first tick.
        c->started = true;
        c->last = now;
        return 1;
    }
    uint64_t elapsed = now - c->last;
    c->last = now;
    if (elapsed > c->frequency) elapsed = c->frequency;  // a second is debt enough to drop
    const uint64_t owed = elapsed * TICKS_PER_SECOND * timing_game_speed / 100;
    // A stall says nothing of the display's rate; a slow display (30 Hz) does.
    if (owed <= 4 * c->frequency) {
        c->intervals[c->interval_next] = elapsed;
        c->interval_next = (c->interval_next + 1) % TIMING_HISTORY;
        if (c->interval_count < TIMING_HISTORY) c->interval_count++;
    }
    // Locked to a 60 Hz display, unless this picture came late (a missed
    // present): then the time owed decides, as on any other display.
    if (!c->pacing && timing_game_speed == 100 && 2 * owed < 3 * c->frequency && display_runs_at_sixty(c)) {
        c->debt = 0;
        return 1;
    }
    c->debt += int64_t(owed);
    uint64_t ticks = uint64_t(c->debt + snap(c)) / c->frequency;
    c->debt -= int64_t(ticks * c->frequency);
    if (ticks > MAX_TICKS_PER_PICTURE) {
        ticks = MAX_TICKS_PER_PICTURE;
        c->debt = 0;
    }
    return unsigned(ticks);
}

void timing_wait(timing_clock *c) {
    uint64_t now = c->now();
    if (!c->pacing) {
        // A present back in under 4 ms is beyond any display's refresh.
        c->fast_presents = (now - c->last_present) * 250 < c->frequency ? c->fast_presents + 1 : 0;
        c->last_present = now;
        if (c->fast_presents >= 30) c->pacing = true;
        return;
    }
    // The next tick is due once the debt reaches a whole tick.
    const int64_t short_of_tick = int64_t(c->frequency) - snap(c) - c->debt;
    const int64_t rate = int64_t(TICKS_PER_SECOND * timing_game_speed);  // hundredths of ticks a second
    const uint64_t due = c->last + uint64_t(short_of_tick * 100 + rate - 1) / uint64_t(rate);
    while (now < due) {
        const uint64_t left_ms = (due - now) * 1000 / c->frequency;
        c->sleep_ms(left_ms > 1 ? uint32_t(left_ms - 1) : 0);
        now = c->now();
    }
    c->last_present = now;
}

bool timing_rate_too_slow(int refresh_hz) {
    return refresh_hz > 0 && uint64_t(refresh_hz) * MAX_TICKS_PER_PICTURE < TICKS_PER_SECOND;
}

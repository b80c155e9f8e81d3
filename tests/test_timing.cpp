// SPDX-License-Identifier: Zlib
#include "fixture.h"
#include "input.h"
#include "level.h"
#include "main.h"
#include "timing.h"
#include "warp.h"
#include "world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A microsecond clock that the test moves by hand; sleeping moves it too.
constexpr uint64_t MICROSECONDS = 1000000;
uint64_t fake_clock;
unsigned sleep_count;
uint64_t fake_now() { return fake_clock; }
void fake_sleep(uint32_t ms) {
    sleep_count++;
    fake_clock += uint64_t(ms) * 1000 + 30;  // a sleep overshoots a little
}

// A display that shows a picture every 1/hz seconds, with an optional
// jitter in microseconds that alternates around the beat.
struct display {
    double hz;
    int jitter;
    uint64_t presented;
    // Holds the present until the display's next beat.
    void present() {
        presented++;
        const uint64_t beat = uint64_t(std::llround(double(presented) * MICROSECONDS / hz));
        const int wobble = jitter ? (presented % 2 ? jitter : -jitter) : 0;
        const uint64_t at = uint64_t(int64_t(beat) + wobble);
        if (at > fake_clock) fake_clock = at;
    }
};

struct display_run {
    uint64_t ticks;
    uint64_t pictures;
    unsigned most_in_a_picture;
    unsigned fewest_in_a_picture;
};

// Runs pictures for the given seconds of fake time on a display with
// vertical sync, as the game's loop calls the clock.
display_run run_display(display d, double seconds) {
    fake_clock = 0;
    timing_clock c = timing_start(true, MICROSECONDS, fake_now, fake_sleep);
    display_run r = {0, 0, 0, ~0u};
    while (double(fake_clock) < seconds * MICROSECONDS) {
        const unsigned due = timing_due(&c);
        r.ticks += due;
        r.pictures++;
        if (r.pictures > 1) {  // the first picture always runs its first tick
            r.most_in_a_picture = std::max(r.most_in_a_picture, due);
            r.fewest_in_a_picture = std::min(r.fewest_in_a_picture, due);
        }
        d.present();
        timing_wait(&c);
    }
    return r;
}

}  // namespace

TEST(Timing, TheWorldRunsSixtyTicksASecondAtEveryRefreshRate) {
    struct {
        double hz;
        double ticks_per_second;
        unsigned most, fewest;  // ticks in one picture
    } cases[] = {
        {30, 60, 2, 2},       {60, 60, 1, 1},  {59.94, 59.94, 1, 1}, {75, 60, 1, 0},
        {120, 60, 1, 0},      {144, 60, 1, 0}, {240, 60, 1, 0},      {61.5, 61.5, 1, 1},  // within 3 percent: locked
    };
    for (const auto &c : cases) {
        display_run r = run_display({c.hz, 0, 0}, 20);
        const double seconds = double(fake_clock) / MICROSECONDS;
        EXPECT_NEAR(double(r.ticks) / seconds, c.ticks_per_second, 0.1) << c.hz << " Hz";
        EXPECT_EQ(r.most_in_a_picture, c.most) << c.hz << " Hz";
        EXPECT_EQ(r.fewest_in_a_picture, c.fewest) << c.hz << " Hz";
    }
}

TEST(Timing, AnAssistedGameSpeedSlowsTheWorldOnEveryDisplay) {
    for (unsigned speed : {50u, 75u, 99u})
        for (double hz : {30.0, 60.0, 144.0}) {
            timing_game_speed = speed;
            display_run r = run_display({hz, 0, 0}, 20);
            timing_game_speed = 100;
            const double seconds = double(fake_clock) / MICROSECONDS;
            EXPECT_NEAR(double(r.ticks) / seconds, 60.0 * speed / 100, 0.1) << speed << "% at " << hz << " Hz";
        }
}

TEST(Timing, OnlyRatesTheClockCannotHoldAreWarnedOf) {
    // The start-up box is for displays too slow for 60 ticks a second; an
    // unknown rate (a virtual display reports 0) gets none.
    EXPECT_FALSE(timing_rate_too_slow(0));
    // A picture runs at most four ticks, so 15 Hz is the slowest display
    // that keeps 60 ticks a second.
    struct {
        int hz;
        bool warned;
    } cases[] = {{10, true}, {14, true}, {15, false}, {24, false}, {30, false},
                 {50, false}, {60, false}, {75, false}, {144, false}, {240, false}};
    for (const auto &c : cases) {
        display_run r = run_display({double(c.hz), 0, 0}, 20);
        const double ticks_per_second = double(r.ticks) / (double(fake_clock) / MICROSECONDS);
        EXPECT_EQ(timing_rate_too_slow(c.hz), c.warned) << c.hz << " Hz";
        EXPECT_EQ(ticks_per_second > 59.5, !c.warned) << c.hz << " Hz: " << ticks_per_second << " ticks a second";
    }
}

TEST(Timing, ASixtyHertzDisplayWithJitterRunsOneTickPerPicture) {
    // Presents wobbling by 1.5 ms around the beat would round to pictures
    // of no tick and of two ticks; locked to the display they never do.
    for (int jitter : {500, 1500, 3000}) {
        display_run r = run_display({60, jitter, 0}, 10);
        EXPECT_EQ(r.ticks, r.pictures) << jitter;
        EXPECT_EQ(r.most_in_a_picture, 1u) << jitter;
        EXPECT_EQ(r.fewest_in_a_picture, 1u) << jitter;
    }
}

TEST(Timing, AStallRunsAFewTicksAndDropsTheRest) {
    fake_clock = 0;
    timing_clock c = timing_start(true, MICROSECONDS, fake_now, fake_sleep);
    display d = {60, 0, 0};
    for (int i = 0; i < 120; i++) {
        EXPECT_EQ(timing_due(&c), 1u);
        d.present();
        timing_wait(&c);
    }
    fake_clock += 2 * MICROSECONDS;  // a dragged window
    d.presented += 120;
    EXPECT_EQ(timing_due(&c), 4u);  // a few ticks catch up, no more
    d.present();
    timing_wait(&c);
    // The world simply resumes: one tick a picture again, no debt paid off.
    for (int i = 0; i < 60; i++) {
        EXPECT_EQ(timing_due(&c), 1u) << i;
        d.present();
        timing_wait(&c);
    }
}

TEST(Timing, WithoutVerticalSyncTheClockWaitsForTheNextTick) {
    for (bool vsync : {false, true}) {
        fake_clock = 0;
        sleep_count = 0;
        timing_clock c = timing_start(vsync, MICROSECONDS, fake_now, fake_sleep);
        uint64_t ticks = 0, pictures = 0;
        while (fake_clock < 10 * MICROSECONDS) {
            ticks += timing_due(&c);
            pictures++;
            fake_clock += 300;  // a present that does not wait for the display
            timing_wait(&c);
        }
        EXPECT_TRUE(c.pacing) << vsync;  // with "vsync" that hands frames back at once, after 30 of them
        EXPECT_GT(sleep_count, 500u) << vsync;
        EXPECT_NEAR(double(ticks), 600, 2) << vsync;
        EXPECT_LT(pictures, 600u + 40) << vsync;  // waits instead of spinning
    }
}

namespace {

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        load_level({"....................", "....................", "....................",
                    "....................", "....................", "....................",
                    "....................", "....................", "####################",
                    "####################"});
    }
};

void push_key(SDL_Scancode code, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

}  // namespace

TEST_F(Loop, APressReachesExactlyOneTickWhateverThePicturesRun) {
    // Down and up within a picture that runs no tick: the next tick sees it.
    push_key(SDL_SCANCODE_A, true);
    push_key(SDL_SCANCODE_A, false);
    ASSERT_EQ(events_poll(), 0);
    picture_show();  // a picture of no tick
    ASSERT_EQ(events_poll(), 0);
    ASSERT_EQ(world_tick(), 0);
    EXPECT_EQ(input_now.pressed, uint32_t(INPUT_JUMP));
    EXPECT_EQ(input_now.held, 0u);
    ASSERT_EQ(world_tick(), 0);
    EXPECT_EQ(input_now.pressed, 0u);
    // A picture of two ticks gives a held press to the first only.
    push_key(SDL_SCANCODE_S, true);
    ASSERT_EQ(events_poll(), 0);
    ASSERT_EQ(world_tick(), 0);
    EXPECT_EQ(input_now.pressed, uint32_t(INPUT_ATTACK));
    ASSERT_EQ(world_tick(), 0);
    EXPECT_EQ(input_now.pressed, 0u);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_ATTACK));
    // Released and pressed again between two ticks: a new press.
    push_key(SDL_SCANCODE_S, false);
    push_key(SDL_SCANCODE_S, true);
    ASSERT_EQ(events_poll(), 0);
    ASSERT_EQ(world_tick(), 0);
    EXPECT_EQ(input_now.pressed, uint32_t(INPUT_ATTACK));
}

namespace {

// The loop's clock: each call moves the fake time half a picture on (the
// loop reads it once for the ticks and once after the present) and notes
// when the fade starts and ends; after the given pictures it closes the
// window.
double loop_hz;
uint64_t loop_calls, loop_pictures_left, fade_started, fade_ended;
uint64_t loop_now() {
    loop_calls++;
    fake_clock = uint64_t(std::llround(double(loop_calls) * MICROSECONDS / (2 * loop_hz)));
    if (game_state != GAME_PLAYING && !fade_started) fade_started = fake_clock;
    if (fade_started && !fade_ended && game_state == GAME_PLAYING) fade_ended = fake_clock;
    if (loop_calls % 2 == 0 && --loop_pictures_left == 0) {
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    return fake_clock;
}

}  // namespace

TEST_F(Loop, ALevelChangeLastsTheSameAtEveryRefreshRate) {
    for (double hz : {30.0, 60.0, 144.0, 240.0}) {
        load_level({"....................", "....................", "....................",
                    "....................", "....................", "....................",
                    "....................", "....................", "####################",
                    "####################"});
        warp *w = warp_new(&entities);
        warp_property(w, "x", "0"), warp_property(w, "y", "0");
        warp_property(w, "width", "200"), warp_property(w, "height", "200");
        warp_property(w, "map", "nowhere");  // fades out and back in to this level
        fake_clock = 0;
        loop_hz = hz;
        loop_calls = fade_started = fade_ended = 0;
        loop_pictures_left = uint64_t(hz * 2);
        timing_clock c = timing_start(true, MICROSECONDS, loop_now, fake_sleep);
        testing::internal::CaptureStderr();
        game_loop(&c);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: level nowhere: no pack holds it\nquitting...\n");
        ASSERT_NE(fade_ended, 0u) << hz;
        // 17 ticks out and 17 back in. Each end is seen at the end of the
        // picture that ran its tick: exactly at 60 Hz and below, within a
        // picture (shorter than a tick) above.
        const double seconds = double(fade_ended - fade_started) / MICROSECONDS;
        EXPECT_NEAR(seconds, 34.0 / 60, hz > 60 ? 1.0 / hz : 0.00001) << hz;
    }
}

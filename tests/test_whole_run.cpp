// SPDX-License-Identifier: Zlib
// The kept whole run: the bot's run (tests/runbot.cpp) from the meadows
// through the end room on one life, with a human's limits, kept in
// tests/data and played back by the game as any replay is.
#include "fixture.h"
#include "level.h"
#include "main.h"
#include "playthrough.h"
#include "replay.h"
#include "runbot.h"
#include "timing.h"
#include "util.h"
#include "world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string PACK = ZOBRIT_BUILD_DIR "/assets.res";
const std::string KEPT_RUN = ZOBRIT_SOURCE_DIR "/tests/data/whole-run.zrp";


// The held bits of every tick of a replay file.
std::vector<uint32_t> ticks_of(const std::string &bytes) {
    replay_file f = {};
    why_buffer why = {};
    if (replay_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &f, &why)) {
        ADD_FAILURE() << why.text;
        return {};
    }
    std::vector<uint32_t> held;
    size_t at = f.runs_offset;
    auto varint = [&]() {
        uint64_t v = 0;
        for (int shift = 0; at < bytes.size(); shift += 7) {
            const unsigned char b = static_cast<unsigned char>(bytes[at++]);
            v |= uint64_t(b & 127) << shift;
            if (!(b & 128)) break;
        }
        return v;
    };
    while (at < bytes.size() && bytes[at] == REPLAY_RUN) {
        at++;
        const uint32_t bits = uint32_t(varint());
        const uint64_t count = varint();
        held.insert(held.end(), count, replay_input_of(bits).held);
    }
    return held;
}

// The live level and health, looked at on every clock reading of a replay
// played through the program's loop at its own pace.
int lowest_health_in_end = -1;
uint64_t now_us;
uint64_t watched_now() {
    if (std::strcmp(level_current(), "end") == 0 &&
        (lowest_health_in_end < 0 || entities.player.health < lowest_health_in_end))
        lowest_health_in_end = entities.player.health;
    return now_us += 8333;
}
void watched_sleep(uint32_t) {}

}  // namespace

TEST(WholeRun, TheKeptRunGoesFromTheMeadowsThroughTheEndRoomLosingAtMostOneHeart) {
    // Through the real program, as a player would play it: every split in
    // order and the world at the end as recorded. Packs other than the
    // recording's (new art) are played anyway: only the world must match.
    const program_result r = run_program({"--replay=" + KEPT_RUN, "--replay-anyway", "--replay-speed=8", "--mute", PACK}, 120);
    EXPECT_EQ(r.status, 0);
    size_t from = 0;
    for (size_t i = 0; i < RUN_LEVELS; i++) {  // the portal home last
        const std::string split = std::string(RUN_ORDER[i]) + " -> " + RUN_ORDER[(i + 1) % RUN_LEVELS];
        const size_t at = r.err.find("info: split: " + split + " at tick ", from);
        EXPECT_NE(at, std::string::npos) << "no split " << split << " in order:\n" << r.err;
        if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(r.err.find("warn: replay " + KEPT_RUN + ": "), std::string::npos)
        << r.err << "\nthe levels or the rules changed: record the run again (tests/README.md)";

    // In the program's loop, watching the player: a heart lost at most, as
    // no heart comes back before the end room's portal begins a new run.
    ASSERT_EQ(start_game({"zobrit", "--replay=" + KEPT_RUN, "--replay-anyway", "--replay-speed=8", "--mute", PACK}), -1)
        << testing::internal::GetCapturedStderr();
    lowest_health_in_end = -1;
    now_us = 0;
    timing_clock c = timing_start(true, 1000000, watched_now, watched_sleep);
    game_loop(&c);
    game_end();
    testing::internal::GetCapturedStderr();
    EXPECT_GE(lowest_health_in_end, PLAYER_START_HEALTH - 1) << "-1: the run never reached the end room";
}

TEST(WholeRun, TheKeptRunKeepsAHumansLimits) {
    // A way or a jump is chosen at most once a reaction time, and every key
    // is held at least a tap: no input lands on one tick.
    const std::vector<uint32_t> held = ticks_of(read_file(KEPT_RUN));
    ASSERT_GT(held.size(), 60u * 60);
    constexpr uint32_t DECIDED = INPUT_LEFT | INPUT_RIGHT | INPUT_JUMP | INPUT_UP | INPUT_DOWN;
    size_t last_decision = 0, last_change[INPUT_BIT_COUNT] = {};
    int decisions = 0;
    for (size_t t = 1; t < held.size(); t++) {
        const uint32_t changed = held[t] ^ held[t - 1];
        if (changed & DECIDED) {
            EXPECT_GE(t - last_decision, size_t(RUN_DECISION_TICKS)) << "tick " << t;
            last_decision = t;
            decisions++;
        }
        for (unsigned b = 0; b < INPUT_BIT_COUNT; b++) {
            if (!(changed & 1u << b)) continue;
            // A release comes at least a tap after the press.
            if (!(held[t] & 1u << b)) {
                EXPECT_GE(t - last_change[b], size_t(RUN_TAP_TICKS)) << "tick " << t;
            }
            last_change[b] = t;
        }
    }
    EXPECT_GT(decisions, 100);
}

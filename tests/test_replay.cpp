// SPDX-License-Identifier: Zlib
// Replays: a recorded run plays back to the same end on any display and at
// any speed, refuses packs other than its own and damaged files, and a
// recording cut short by a crash keeps all but its last second.
#include "fixture.h"
#include "input.h"
#include "level.h"
#include "main.h"
#include "playthrough.h"
#include "replay.h"
#include "timing.h"
#include "util.h"
#include "world.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string PACK = ZOBRIT_BUILD_DIR "/assets.res";
constexpr uint64_t MICROSECONDS = 1000000;

// A display at display_hz whose presents wait for it: the loop reads the
// clock once for the ticks and once after the present, and each reading
// moves time half a picture on.
double display_hz;
uint64_t clock_reads;
uint64_t display_now() {
    clock_reads++;
    return uint64_t(std::llround(double(clock_reads) * MICROSECONDS / (2 * display_hz)));
}
void display_sleep(uint32_t) {}

struct replayed {
    std::string err;
    uint64_t pictures;
};

// Plays a replay through the program's loop on that display; what it
// printed on stderr and how many pictures it showed.
replayed replay_at(std::vector<std::string> args, double hz) {
    args.insert(args.begin(), "zobrit");
    if (start_game(args) != -1) return {testing::internal::GetCapturedStderr(), 0};
    display_hz = hz;
    clock_reads = 0;
    timing_clock c = timing_start(true, MICROSECONDS, display_now, display_sleep);
    game_loop(&c);
    game_end();
    return {testing::internal::GetCapturedStderr(), clock_reads / 2};
}

uint32_t crc_of(const std::string &bytes) {
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zobrit-replay-" + std::to_string(getpid()));
        fs::create_directories(dir);
        file = (dir / "run.zrp").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Records ticks of the given player on the default pack, then ends the
    // game as the program does; what the recording printed.
    std::string record(const std::function<uint32_t(int, const world &)> &driver, int ticks,
                       const std::function<bool(const tick_record &)> &stop = nullptr) {
        if (start_game({"zobrit", "--record=" + file, "--mute", PACK}) != -1)
            return "did not start: " + testing::internal::GetCapturedStderr();
        recorded_ticks = play(driver, ticks, stop).size();
        game_end();
        return testing::internal::GetCapturedStderr();
    }

    fs::path dir;
    std::string file;
    size_t recorded_ticks = 0;
};

}  // namespace

TEST_F(Replay, ARunAcrossALevelPlaysBackToTheSameEndAtAnyRateAndSpeed) {
    // From the start, through the warp to the caves and a second and a half on.
    bool arrived = false;
    int after = 0;
    const std::string recorded = record(run_right, 60 * 120, [&](const tick_record &r) {
        arrived = arrived || r.game_state == GAME_FADING_IN;
        return arrived && ++after > 90;
    });
    ASSERT_NE(recorded.find("info: split: untitled -> caves at tick "), std::string::npos) << recorded;
    ASSERT_NE(recorded.find("info: replay: " + std::to_string(recorded_ticks) + " ticks, world "), std::string::npos)
        << recorded;
    RecordProperty("ticks", int(recorded_ticks));
    RecordProperty("bytes", int(fs::file_size(file)));

    struct {
        double hz;
        unsigned speed;
    } cases[] = {{30, 1}, {60, 1}, {144, 1}, {60, 4}};
    for (const auto &c : cases) {
        const replayed r =
            replay_at({"--replay=" + file, "--replay-speed=" + std::to_string(c.speed), "--mute", PACK}, c.hz);
        EXPECT_EQ(r.err, recorded) << c.hz << " Hz, speed " << c.speed;
        // The display's rate and the speed did change how the ticks were shown.
        const double expected = double(recorded_ticks) * c.hz / 60 / c.speed;
        EXPECT_NEAR(double(r.pictures), expected, expected * 0.05 + 2) << c.hz << " Hz, speed " << c.speed;
    }

    // And once through the real program.
    const program_result r = run_program({"--replay=" + file, "--replay-speed=8", "--mute", PACK});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, recorded);
}

TEST_F(Replay, AnAssistedRunSaysSoEverywhereAndPlaysBackAtItsOwnSpeed) {
    // Through the warp at three quarters of the speed: the split and end
    // lines say so, and the file carries the speed.
    ASSERT_EQ(start_game({"zobrit", "--record=" + file, "--mute", "--game-speed=75", PACK}), -1);
    bool arrived = false;
    int after = 0;
    const uint64_t ticks = play(run_right, 60 * 120, [&](const tick_record &r) {
        arrived = arrived || r.game_state == GAME_FADING_IN;
        return arrived && ++after > 30;
    }).size();
    game_end();
    const std::string recorded = testing::internal::GetCapturedStderr();
    for (const char *line : {"info: the world runs at 75% of its speed (assisted)\n", "), assisted\n",
                             ", assisted: game speed 75%\n"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << "\n" << recorded;
    const std::string bytes = read_file(file);
    replay_file parsed;
    why_buffer why = {};
    ASSERT_EQ(replay_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &parsed, &why), 0) << why.text;
    EXPECT_EQ(bytes[sizeof REPLAY_MAGIC], char(REPLAY_VERSION_SPEED));
    EXPECT_EQ(parsed.header.game_speed, 75u);

    // Played back on a 60 Hz display: the same lines, a picture for every
    // three quarters of a tick; --game-speed cannot change it.
    const replayed r = replay_at({"--replay=" + file, "--mute", PACK}, 60);
    EXPECT_EQ(r.err, recorded);
    EXPECT_NEAR(double(r.pictures), double(ticks) * 100 / 75, double(ticks) * 0.05 + 2);
    EXPECT_EQ(start_game({"zobrit", "--replay=" + file, "--game-speed=60", PACK}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: --game-speed and --replay"), std::string::npos);

    // A run at full speed is written as every earlier build writes it.
    ASSERT_EQ(start_game({"zobrit", "--record=" + file, "--mute", PACK}), -1);
    play(run_right, 10);
    game_end();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(file)[sizeof REPLAY_MAGIC], char(REPLAY_VERSION));
}

TEST_F(Replay, APlayerTakesOverAtASplitAndTheRecordingKeepsTheOpening) {
    bool arrived = false;
    int after = 0;
    const std::string recorded = record(run_right, 60 * 120, [&](const tick_record &r) {
        arrived = arrived || r.game_state == GAME_FADING_IN;
        return arrived && ++after > 90;
    });
    const size_t split_at = recorded.find("info: split: untitled -> caves at tick ");
    ASSERT_NE(split_at, std::string::npos) << recorded;
    const std::string split = recorded.substr(split_at, recorded.find('\n', split_at) + 1 - split_at);
    const std::string practice = (dir / "practice.zrp").string();
    auto standing_still = [](int, const world &) { return 0u; };
    for (const char *point : {"1", "caves"}) {
        // Played up to the warp at four times the speed, then the player's:
        // standing still, where the recording ran on.
        ASSERT_EQ(start_game({"zobrit", "--replay=" + file, "--replay-speed=4", std::string("--take-over=") + point,
                              "--record=" + practice, "--mute", PACK}), -1);
        play(standing_still, int(recorded_ticks) + 100);  // a tick a pass here, whatever the replay's speed
        EXPECT_STREQ(level_current(), "caves");
        game_end();
        const std::string taken = testing::internal::GetCapturedStderr();
        EXPECT_NE(taken.find(split), std::string::npos) << taken;
        EXPECT_NE(taken.find("info: replay " + file + ": yours from tick "), std::string::npos) << taken;
        EXPECT_NE(taken.find(" on caves, recorded into " + practice + "\n"), std::string::npos) << taken;
        // The new recording plays the opening and then the player's ticks,
        // to the same end.
        const replayed again = replay_at({"--replay=" + practice, "--mute", PACK}, 60);
        EXPECT_NE(again.err.find(split), std::string::npos) << again.err;
        const size_t end_at = taken.find("info: replay: ");
        const std::string end = taken.substr(end_at, taken.find('\n', end_at) + 1 - end_at);
        EXPECT_NE(again.err.find(end), std::string::npos) << again.err << "\n---\n" << taken;
        EXPECT_EQ(recorded.find(end), std::string::npos) << "the player's ticks were the replay's";
    }
    // Without a recording the player takes over all the same; a point the
    // replay never reaches hands over at its end.
    ASSERT_EQ(start_game({"zobrit", "--replay=" + file, "--take-over=tower", "--mute", PACK}), -1);
    play(standing_still, int(recorded_ticks) + 60);
    EXPECT_EQ(replay_state, REPLAY_TAKEN_OVER);
    game_end();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over before its take-over point: yours from its end"),
              std::string::npos);
    EXPECT_EQ(start_game({"zobrit", "--take-over=1", PACK}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error: --take-over goes with --replay=FILE"), std::string::npos);
}

TEST_F(Replay, ARunnersRestartBeginsTheRunAndItsRecordingAgain) {
    // With --timer, R puts a new player where the run began, the time at
    // nothing, and starts the recording afresh in its file; without it, R
    // does nothing.
    auto press_r = [] {
        SDL_Event key = {};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_R;
        key.key.keysym.sym = SDLK_r;
        SDL_PushEvent(&key);
        key.type = SDL_KEYUP;
        SDL_PushEvent(&key);
        return frame_pass();
    };
    for (bool timer : {false, true}) {
        std::vector<std::string> args = {"zobrit", "--record=" + file, "--mute", PACK};
        if (timer) args.insert(args.begin() + 1, "--timer");
        ASSERT_EQ(start_game(args), -1);
        play(run_right, 200);
        const int32_t x_before = entities.player.x;
        ASSERT_GT(x_before, DEFAULT_START_X * 16 + 16 * 40);
        entities.player.health = 1;
        ASSERT_EQ(press_r(), 0);
        if (timer) {
            EXPECT_EQ(entities.player.x / 16, DEFAULT_START_X);
            EXPECT_EQ(entities.player.health, PLAYER_START_HEALTH);
            EXPECT_LE(timing_run_ticks, 1u);
            EXPECT_STREQ(level_current(), "untitled");
        } else {
            EXPECT_GE(entities.player.x, x_before - 16 * 8) << "R moved the player without --timer";
            EXPECT_GT(timing_run_ticks, 150u);
        }
        play(run_right, 30);
        game_end();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("info: the run starts again at untitled (40, 64)") != std::string::npos, timer) << said;
        // The file holds the run since the restart.
        const std::string bytes = read_file(file);
        replay_file parsed;
        why_buffer why = {};
        ASSERT_EQ(replay_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &parsed, &why), 0)
            << why.text;
        EXPECT_TRUE(parsed.ended);
        if (timer) EXPECT_LE(parsed.ticks, 32u);
        else EXPECT_GT(parsed.ticks, 200u);
    }
}

TEST_F(Replay, ACrashLosesAtMostTheLastSecond) {
    const std::string crashed = (dir / "crashed.zrp").string();
    ASSERT_EQ(start_game({"zobrit", "--record=" + file, "--mute", PACK}), -1);
    play(run_right, 150);
    // What the file holds while the game runs is what a crash would leave.
    fs::copy_file(file, crashed);
    game_end();
    testing::internal::GetCapturedStderr();

    const std::string bytes = read_file(crashed);
    replay_file parsed;
    why_buffer why = {};
    ASSERT_EQ(replay_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &parsed, &why), 0)
        << why.text;
    EXPECT_FALSE(parsed.ended);
    EXPECT_GE(parsed.ticks, 150 - REPLAY_FLUSH_TICKS);
    EXPECT_LE(parsed.ticks, 150u);

    const replayed r = replay_at({"--replay=" + crashed, "--replay-speed=8", "--mute", PACK}, 60);
    EXPECT_EQ(r.err, "warn: replay " + crashed +
                         ": no end record (the recording game stopped without closing it): playing the " +
                         std::to_string(parsed.ticks) + " ticks it holds\ninfo: replay: " +
                         std::to_string(parsed.ticks) + " ticks, world " + r.err.substr(r.err.size() - 9));
}

TEST_F(Replay, PacksOtherThanTheRecordedOnesAreRefusedByName) {
    record(script(std::vector<uint32_t>(30, INPUT_RIGHT)), 30);
    const std::string pack_bytes = read_file(PACK);
    const std::string changed = (dir / "assets.res").string(), mod = (dir / "mod.res").string();
    std::ofstream(changed, std::ios::binary) << pack_bytes << "x";  // a byte more, after the archive
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.layers = {std::vector<uint8_t>(12, 0)};
    std::ofstream(mod, std::ios::binary) << zip_archive({{"other.map", map_bytes(layout)}});
    char pack_crc[9], changed_crc[9], mod_crc[9];
    snprintf(mod_crc, sizeof mod_crc, "%08x", crc_of(read_file(mod)));
    snprintf(pack_crc, sizeof pack_crc, "%08x", crc_of(pack_bytes));
    snprintf(changed_crc, sizeof changed_crc, "%08x", crc_of(pack_bytes + "x"));
    const std::string head = "error: replay " + file + ": ";
    const std::string refused = head + "give the packs it was recorded with, or --replay-anyway\n";
    struct {
        std::vector<std::string> packs;
        std::string err;
    } cases[] = {
        {{PACK, mod}, head + "pack 2 \"mod.res\" was not in the recorded run\n" + refused},
        {{changed},
         head + "pack 1 \"assets.res\" (CRC-32 " + changed_crc + ") is not the recorded \"assets.res\" (CRC-32 " +
             pack_crc + ")\n" + refused},
        {{mod, PACK},
         head + "pack 1 \"mod.res\" (CRC-32 " + mod_crc + ") is not the recorded \"assets.res\" (CRC-32 " + pack_crc + ")\n" + head +
             "pack 2 \"assets.res\" was not in the recorded run\n" + refused},
        {{mod + ".missing"}, "error: " + mod + ".missing: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"zobrit", "--replay=" + file};
        args.insert(args.end(), c.packs.begin(), c.packs.end());
        const run_result r = run_game(args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // Recorded with the game's pack and a mod: the same two in the other
    // order make another game (the mod would lie under the pack).
    const std::string both = (dir / "both.zrp").string();
    ASSERT_EQ(start_game({"zobrit", "--record=" + both, "--mute", PACK, mod}), -1);
    play(script(std::vector<uint32_t>(30, INPUT_RIGHT)), 30);
    game_end();
    testing::internal::GetCapturedStderr();
    const run_result swapped = run_game({"zobrit", "--replay=" + both, mod, PACK});
    const std::string swapped_head = "error: replay " + both + ": ";
    EXPECT_EQ(swapped.status, 1);
    EXPECT_EQ(swapped.err, swapped_head + "pack 1 \"mod.res\" (CRC-32 " + mod_crc + ") is not the recorded \"assets.res\" (CRC-32 " +
                               pack_crc + ")\n" + swapped_head + "pack 2 \"assets.res\" (CRC-32 " + pack_crc +
                               ") is not the recorded \"mod.res\" (CRC-32 " + mod_crc + ")\n" + swapped_head +
                               "give the packs it was recorded with, or --replay-anyway\n");

    // Asked to, it plays on them all the same, and says so.
    const run_result r = run_game({"zobrit", "--replay=" + file, "--replay-anyway", "--replay-speed=8", PACK, mod});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "warn: replay " + file +
                                                         ": pack 2 \"mod.res\" was not in the recorded run\n");
    EXPECT_NE(r.err.find("info: replay: 30 ticks, world "), std::string::npos) << r.err;
}

TEST(ReplayFile, DamageIsRefusedAtItsByte) {
    replay_header h = {"1.0.0", "untitled", 40, 64, {{"assets.res", 0x12345678}}};
    const std::string header = replay_header_bytes(h);
    ASSERT_EQ(header.size(), 48u);  // the offsets below count on it
    const std::string runs = std::string("I\x08\x05", 3) + "I\x28\x01" + std::string("I\x00\x7f", 3);
    const std::string end = std::string("E\x85\x01\x78\x56\x34\x12", 7);  // 133 ticks
    const std::string good = header + runs + end;
    auto with = [](std::string s, size_t at, const std::string &bytes) { return s.replace(at, bytes.size(), bytes); };
    std::string many_packs = header.substr(0, 32) + "\xac\x02";  // 300
    std::string far = header;
    far.replace(24, 4, "\x00\x00\x00\x10", 4);  // x = 2^28
    struct {
        const char *what;
        std::string bytes;
        std::string why;
    } cases[] = {
        {"empty", "", "byte 0: the file ends inside the header"},
        {"a pack", "PK\x03\x04 and more", "byte 0: not a zobrit replay"},
        {"a later version", with(good, 8, "\x03"), "byte 8: replay version 3 (this game reads versions 1 and 2)"},
        {"a long text", with(good, 9, "\x88\x27"), "byte 9: the game's version of 5000 bytes (at most 1024)"},
        {"a number past 64 bits", with(good, 9, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02"),
         "byte 9: a number too large for 64 bits"},
        {"a NUL in the level name", with(good, 19, std::string(1, '\0')), "byte 15: the level name holds a NUL byte"},
        {"a start outside any map", far + runs + end, "byte 24: a start position outside any map"},
        {"too many packs", many_packs, "byte 32: 300 packs (at most 256)"},
        {"input past the six", with(good, 49, "\x80\x20"), "byte 48: input bits beyond the six inputs"},
        {"a run of nothing", with(good, 50, std::string(1, '\0')), "byte 48: a run of no ticks"},
        {"an unknown record", with(good, 51, "X"), "byte 51: unknown record 0x58"},
        {"an end that miscounts", with(good, 58, "\x86"), "byte 57: the end record says 134 ticks, the runs hold 133"},
        {"data after the end", good + "I\x01\x01", "byte 64: data after the end record"},
        // Version 2 ends its header with the game speed.
        {"an assisted run's speed cut off", with(header, 8, "\x02"), "byte 48: the file ends inside the game speed"},
        {"a speed too slow", with(header, 8, "\x02") + "\x1e" + runs + end, "byte 48: a game speed outside 50 to 99 percent"},
        {"full speed as version 2", with(header, 8, "\x02") + "\x64" + runs + end,
         "byte 48: a game speed outside 50 to 99 percent"},
    };
    for (const auto &c : cases) {
        replay_file parsed;
        why_buffer why = {};
        EXPECT_EQ(replay_parse(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), &parsed, &why),
                  1)
            << c.what;
        EXPECT_EQ(std::string(why.text), c.why) << c.what;
    }

    // Cut anywhere, the file is refused at the cut, or, cut where a record
    // ends, played as a recording its game never closed.
    const size_t record_ends[] = {48, 51, 54, 57};
    for (size_t length = 0; length < good.size(); length++) {
        replay_file parsed;
        why_buffer why = {};
        const int failed = replay_parse(reinterpret_cast<const unsigned char *>(good.data()), length, &parsed, &why);
        const bool at_record_end = std::find(std::begin(record_ends), std::end(record_ends), length) != std::end(record_ends);
        EXPECT_EQ(failed, at_record_end ? 0 : 1) << length;
        const std::string cut = "byte " + std::to_string(length) + ": the file ends inside ";
        if (failed) EXPECT_EQ(std::string(why.text).substr(0, cut.size()), cut) << why.text;
        else EXPECT_FALSE(parsed.ended) << length;
    }
    replay_file parsed;
    why_buffer why = {};
    ASSERT_EQ(replay_parse(reinterpret_cast<const unsigned char *>(good.data()), good.size(), &parsed, &why), 0);
    EXPECT_TRUE(parsed.ended);
    EXPECT_EQ(parsed.ticks, 133u);
    EXPECT_EQ(parsed.end_checksum, 0x12345678u);
    EXPECT_EQ(parsed.header.level, "untitled");
    EXPECT_EQ(parsed.header.packs.size(), 1u);
}

TEST_F(Replay, AnHourOfSteadyInputTakesAFewBytes) {
    // An hour holding right: one run, rewritten in place at every flush.
    ASSERT_EQ(start_game({"zobrit", "--record=" + file, "--mute", PACK}), -1);
    tick_input in = {INPUT_RIGHT, 0};
    for (int t = 0; t < 60 * 3600; t++) ASSERT_EQ(replay_tick(&in), 0);
    game_end();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("info: replay: 216000 ticks, world "), std::string::npos);
    replay_pack pack;
    ASSERT_EQ(replay_pack_of(PACK.c_str(), &pack), 0);
    EXPECT_LE(fs::file_size(file), replay_header_bytes({ZOBRIT_VERSION, "untitled", 40, 64, {pack}}).size() + 16);
}

TEST(ReplayChecksum, EverythingTheWorldsFutureDependsOnChangesIt) {
    // A world with the player, a walker-like actor and a bullet in flight.
    static world base;
    base = {};
    base.player.x = 640, base.player.y = 1024, base.player.health = 3, base.player.state = 1;
    base.actor_count = 1;
    base.actors[0].state = 1, base.actors[0].x = 2000, base.actors[0].health = 2, base.actors[0].team = 1;
    projectile *bullet = projectile_add(base);
    bullet->active = 1, bullet->x = 1500, bullet->y = 900, bullet->vx = -16, bullet->timer = 200, bullet->team = 1;
    const uint32_t original = replay_world_checksum(base);
    EXPECT_EQ(replay_world_checksum(base), original);
    struct {
        const char *what;
        void (*change)(world &w);
    } cases[] = {
        {"the player moves", [](world &w) { w.player.x++; }},
        {"the player is hit", [](world &w) { w.player.health--; }},
        {"the player blinks", [](world &w) { w.player.invuln = 60; }},
        {"an actor moves", [](world &w) { w.actors[0].y++; }},
        {"an actor's timer runs", [](world &w) { w.actors[0].state_time++; }},
        {"a bullet moves", [](world &w) { w.projectiles[0].x++; }},
        {"a bullet turns", [](world &w) { w.projectiles[0].vy = 3; }},
        {"a bullet ages", [](world &w) { w.projectiles[0].timer--; }},
        {"a bullet is gone", [](world &w) { w.projectile_count = 0, w.projectiles[0].active = 0; }},
        {"a second bullet", [](world &w) {
             projectile *p = projectile_add(w);
             p->active = 1, p->x = 10;
         }},
    };
    for (const auto &c : cases) {
        static world changed;
        changed = base;
        c.change(changed);
        EXPECT_NE(replay_world_checksum(changed), original) << c.what;
    }
}

TEST(ReplaySplit, TheTimeOfAWarpIsItsTickInHundredthsOfASecond) {
    struct {
        uint64_t tick;
        const char *time;
    } cases[] = {{1, "0:00.01"}, {59, "0:00.98"}, {60, "0:01.00"}, {2991, "0:49.85"},
                 {3600, "1:00.00"}, {216059, "60:00.98"}};
    for (const auto &c : cases) {
        replay_state = REPLAY_PLAYING;
        timing_run_ticks = c.tick;
        replay_warp_fired();
        testing::internal::CaptureStderr();
        replay_level_changed("tower", "peak");
        replay_state = REPLAY_OFF;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "info: split: tower -> peak at tick " + std::to_string(c.tick) + " (" + c.time + ")\n");
    }
    timing_run_ticks = 0;
}

TEST(ReplayFile, AVersionOneReplaySavedEarlierStillReads) {
    // Written out byte for byte, as a game of version 1.0.0 saved it: the
    // header, a run of 5 ticks holding right and jump with jump pressed
    // (held 24, pressed 16 above the six held bits: 24 + 16 * 64 = 1048,
    // varint 98 08), a run of 7 ticks of nothing, and the end record.
    const unsigned char saved[] = {
        'Z', 'B', 'R', 'E', 'P', 'L', 'A', 'Y', 1,               // magic, version
        5, '1', '.', '0', '.', '0',                               // game version
        8, 'u', 'n', 't', 'i', 't', 'l', 'e', 'd',                // start level
        40, 0, 0, 0, 64, 0, 0, 0,                                 // start pixel
        1, 10, 'a', 's', 's', 'e', 't', 's', '.', 'r', 'e', 's',  // one pack
        0x78, 0x56, 0x34, 0x12,                                   // its CRC-32
        'I', 0x98, 0x08, 5,                                       // a run
        'I', 0, 7,                                                // another
        'E', 12, 0xEF, 0xBE, 0xAD, 0xDE,                          // the end: ticks, world
    };
    replay_file parsed;
    why_buffer why = {};
    ASSERT_EQ(replay_parse(saved, sizeof saved, &parsed, &why), 0) << why.text;
    EXPECT_EQ(parsed.header.level, "untitled");
    EXPECT_EQ(parsed.header.packs[0].crc, 0x12345678u);
    EXPECT_EQ(parsed.ticks, 12u);
    EXPECT_TRUE(parsed.ended);
    EXPECT_EQ(parsed.end_checksum, 0xDEADBEEFu);
    // The stored bits mean the same inputs they did.
    const tick_input in = replay_input_of(1048);
    EXPECT_EQ(in.held, uint32_t(INPUT_RIGHT | INPUT_JUMP));
    EXPECT_EQ(in.pressed, uint32_t(INPUT_JUMP));
    EXPECT_EQ(replay_bits_of({INPUT_RIGHT | INPUT_JUMP, INPUT_JUMP}), 1048u);
}

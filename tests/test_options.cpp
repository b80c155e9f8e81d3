// SPDX-License-Identifier: Zlib
#include "display.h"
#include "fixture.h"
#include "level.h"
#include "loader.h"
#include "main.h"
#include "options.h"
#include "replay.h"
#include "tilemap.h"
#include "util.h"
#include "watch.h"
#include "world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// With quit_first, a window-close event waits in the queue so that the frame
// loop ends on its first pass.
run_result run_game(std::vector<std::string> args, bool quit_first) {
    // The leading :: is needed: inside this namespace the plain name finds the bool version first
    // and would not reach the fixture's. The tests below see both and choose by the second
    // argument.
    return ::run_game(std::move(args), [quit_first] {
        // With no event queued nothing here ends the frame loop, so false is for command lines
        // expected to finish before the loop starts.
        if (!quit_first) return;
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
}

// The stream is a temporary, destroyed at the end of its statement, so the archive is flushed and
// closed before the path is returned. Writing to an existing path replaces what it held, which the
// watch test relies on.
std::string write_pack(const fs::path &path, const std::string &archive) {
    std::ofstream(path, std::ios::binary) << archive;
    return path.string();
}

// Gives each test a fresh folder with four small packs: one that plays and three in which the
// level "untitled" cannot be entered, each for a different reason.
class Options : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs running at the same time out of each other's
        // folder. Tests within one process reuse the name, which works because TearDown removes
        // the folder.
        dir = fs::temp_directory_path() / ("zobrit-options-" + std::to_string(getpid()));
        fs::create_directories(dir);
        map_spec layout;
        layout.tilesets = {{8, "t"}};
        layout.layers = {std::vector<uint8_t>(12, 0)};
        good = write_pack(dir / "good.res", zip_archive({{"untitled.map", map_bytes(layout)}}));
        // The level itself is well formed and only its name differs, so this pack fails by default
        // yet plays with --level=other.
        no_level = write_pack(dir / "nolevel.res", zip_archive({{"other.map", map_bytes(layout)}}));
        const std::string bytes = map_bytes(layout);
        // The layer needs 12 bytes, and 20 run from its start to the end of the map. Dropping the
        // last 12 leaves the 8 that the expected message reports.
        cut_level = write_pack(dir / "cut.res", zip_archive({{"untitled.map", bytes.substr(0, bytes.size() - 12)}}));
        // Only the four-byte tag changes. The length and everything after it stay as in the good
        // map, so the tag alone can be the reason for refusal.
        foreign_level = write_pack(dir / "foreign.res", zip_archive({{"untitled.map", "TMv9" + bytes.substr(4)}}));
    }
    // Also clears what single tests put in the folder, such as the FIFO and the symbolic link. The
    // link itself is removed, not what it points to.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string good, no_level, cut_level, foreign_level;
};

}  // namespace

// Runs whole command lines in this process and compares the exit status and the exact text of both
// streams. An exact match also catches an extra warning, or a message sent to the wrong stream.
TEST_F(Options, CommandLines) {
    std::string missing = (dir / "missing.res").string();
    // The scale rows follow from a window 160 pixels wide per unit of scale. 102 gives 16320,
    // within the limit of 16384, while 103 gives 16480. On the 1024-pixel display 6 fits with 960
    // and 7 would need 1120. 13421773 gives 2147483680, just past what a signed 32-bit int holds,
    // so the limit has to be checked without the product wrapping. The value of twenty nines does
    // not fit in 64 bits either.
    struct {
        std::vector<std::string> args;
        // True for rows that reach the frame loop, which would otherwise have nothing to end it.
        bool quit_first;
        int status;
        // A message in err does not imply a failing status: "--bord=yes --help" complains about
        // the value and still prints the usage with status 0. In "--border false" the value is not
        // attached with "=", so "false" is taken as the name of a pack.
        std::string out, err;
    } cases[] = {
        {{"zobrit", "--help"}, false, 0, "usage:\n\tzobrit\n\tzobrit [mod.zip]\n", ""},
        {{"zobrit", "-h"}, false, 0, "usage:\n\tzobrit\n\tzobrit [mod.zip]\n", ""},
        {{"zobrit", "--border=yes"}, false, 1, "", "border=yes -- expected 'true' or 'false'\n"},
        {{"zobrit", "--bogus"}, false, 1, "", "zobrit: unrecognized option '--bogus'\n"},
        // What reaches the terminal from the command line has its control
        // bytes shown, never sent.
        {{"zobrit", "--border=\x1b]0;x\x07"}, false, 1, "", "border=\\x1b]0;x\\x07 -- expected 'true' or 'false'\n"},
        {{"zobrit", "--\x1b[31mred"}, false, 1, "", "zobrit: unrecognized option '--\\x1b[31mred'\n"},
        {{"zobrit", "--scale=2", "no\x1b[31mpe.res"}, false, 1, "",
         "error: no\\x1b[31mpe.res: cannot be opened: No such file or directory\nloading no\\x1b[31mpe.res failed\n"},
        {{"zobrit", "--x"}, false, 1, "", "zobrit: unrecognized option '--x'\n"},
        {{"zobrit", "--scale"}, false, 1, "", "zobrit: option '--scale' requires an argument\n"},
        {{"zobrit", "--maximize="}, false, 1, "", "maximize= -- expected 'true' or 'false'\n"},
        {{"zobrit", "--bord=yes", "--help"}, false, 0, "usage:\n\tzobrit\n\tzobrit [mod.zip]\n",
         "border=yes -- expected 'true' or 'false'\n"},
        {{"zobrit", "--scale=2", good, missing}, false, 1, "",
         "error: " + missing + ": cannot be opened: No such file or directory\nloading " + missing + " failed\n"},
        {{"zobrit", "--scale=2", no_level}, false, 1, "",
         "error: level untitled: no pack holds it\nfailed to load initial tilemap\n"},
        {{"zobrit", "--scale=2", cut_level}, false, 1, "",
         "error: level untitled: layer 1 runs past the end of the map (needs 12 bytes, 8 left)\n"
         "failed to load initial tilemap\n"},
        // Packs load in the order given: the later one's level is the one played.
        {{"zobrit", "--scale=2", good, cut_level}, true, 1, "",
         "warn: name collision: untitled\nerror: level untitled: layer 1 runs past the end of the map (needs 12 bytes, 8 left)\n"
         "failed to load initial tilemap\n"},
        {{"zobrit", "--scale=2", foreign_level}, false, 1, "",
         "error: unsupported level format (got 'TMv9' expected 'TMv1')\nfailed to load initial tilemap\n"},
        {{"zobrit", "--scale=2", "--border", "false", good}, false, 1, "",
         "error: false: cannot be opened: No such file or directory\nloading false failed\n"},
        {{"zobrit", good, "--scale=3", "--fullscreen", "--fullscreen=false", "--res", "--border=true"}, true, 0, "",
         "quitting...\n"},
        {{"zobrit", "--scale=abc", good}, true, 0, "", "quitting...\n"},
        // 16320 pixels wide: the dummy display of 1024x768 shows at most 6
        {{"zobrit", "--scale=102", good}, true, 0, "",
         "warn: --scale=102: no display shows a window that large; using 6, the largest that fits\nquitting...\n"},
        {{"zobrit", "--scale=103", good}, false, 1, "",
         "error: --scale=103: the window would be wider than 16384 pixels\n"},
        {{"zobrit", "--scale=13421773", good}, false, 1, "",
         "error: --scale=13421773: the window would be wider than 16384 pixels\n"},
        {{"zobrit", "--scale=99999999999999999999", good}, false, 1, "",
         "error: --scale=99999999999999999999: the window would be wider than 16384 pixels\n"},
        {{"zobrit", "--scale=-99999999999999999999", good}, true, 0, "", "quitting...\n"},
        // The sound options sit beside the window options without taking
        // their prefixes: "--m" still names --maximize.
        {{"zobrit", "--m=yes"}, false, 1, "", "maximize=yes -- expected 'true' or 'false'\n"},
        {{"zobrit", "--ma=no"}, false, 1, "", "maximize=no -- expected 'true' or 'false'\n"},
        {{"zobrit", "--mute", good}, true, 0, "", "quitting...\n"},
        {{"zobrit", "--mu", "--vol=30", good}, true, 0, "", "quitting...\n"},
        {{"zobrit", "--volume=0", good}, true, 0, "", "quitting...\n"},
        {{"zobrit", "--volume=101", good}, false, 1, "", "error: --volume=101: expected a number from 0 to 100\n"},
        {{"zobrit", "--volume=loud", good}, false, 1, "", "error: --volume=loud: expected a number from 0 to 100\n"},
        // Starting elsewhere: a missing level fails like a missing "untitled".
        {{"zobrit", "--level=other", no_level}, true, 0, "", "quitting...\n"},
        {{"zobrit", "--level=nowhere", "--at=8,16", good}, false, 1, "",
         "error: level nowhere: no pack holds it\nfailed to load initial tilemap\n"},
        {{"zobrit", "--at=100,-20", good}, true, 0, "", "quitting...\n"},
        {{"zobrit", "--at=100", good}, false, 1, "", "error: --at=100: expected X,Y in pixels\n"},
        {{"zobrit", "--at=1,2,3", good}, false, 1, "", "error: --at=1,2,3: expected X,Y in pixels\n"},
        // "--h" stays --help beside --hud.
        {{"zobrit", "--h"}, false, 0, "usage:\n\tzobrit\n\tzobrit [mod.zip]\n", ""},
        {{"zobrit", "--hud", good}, true, 0, "", "quitting...\n"},
        // The replay options leave "--re" to --resizable.
        {{"zobrit", "--re", good}, true, 0, "", "quitting...\n"},
        {{"zobrit", "--rep=x", good}, false, 1, "",
         "zobrit: option '--rep=x' is ambiguous; possibilities: '--replay' '--replay-anyway' '--replay-speed'\n"},
        {{"zobrit", "--replay=x", "--replay-speed=9", good}, false, 1, "",
         "error: --replay-speed=9: expected a number from 1 to 8\n"},
        {{"zobrit", "--record=a", "--replay=b", good}, false, 1, "",
         "error: --record and --replay: a run is recorded or played, not both\n"},
        {{"zobrit", "--replay-anyway", good}, false, 1, "",
         "error: --replay-anyway and --replay-speed go with --replay=FILE\n"},
        {{"zobrit", "--replay=" + missing, good}, false, 1, "",
         "error: replay " + missing + ": No such file or directory\n"},
        {{"zobrit", "--replay=" + good, good}, false, 1, "", "error: replay " + good + ": byte 0: not a zobrit replay\n"},
        // A recording that cannot be made stops the game before it starts.
        {{"zobrit", "--record=" + (dir / "none" / "run.zrp").string(), good}, false, 1, "",
         "error: --record=" + (dir / "none" / "run.zrp").string() + ": No such file or directory\n"},
        {{"zobrit", "--scale=1", dir.string()}, false, 1, "",
         "error: " + dir.string() + ": not a regular file\nloading " + dir.string() + " failed\n"},
    };
    for (const auto &c : cases) {
        run_result r = run_game(c.args, c.quit_first);
        std::string line;
        // The joined command line labels a failure. The checks are EXPECT, so one bad row does not
        // hide the rows after it.
        for (const auto &a : c.args) line += a + " ";
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.out, c.out) << line;
        EXPECT_EQ(r.err, c.err) << line;
    }
}

// Runs the game twice without naming a pack, first with assets.res beside the program and then
// with it gone.
TEST_F(Options, NoArgumentsLoadsThePackBesideTheProgram) {
    fs::copy_file(good, dir / "assets.res");
    std::string argv0 = (dir / "zobrit").string();
    // The file has to exist for its folder to count: a dangling link given as argv[0], in the test
    // of starting by name or link, is expected to lead to the test program's folder instead.
    std::ofstream(argv0) << "";  // the program's own file, named with its folder
    run_result r = run_game({argv0, "--scale=1"}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (dir / "assets.res").string() + "\n");
    // With the pack gone the path must still appear on standard output, which shows that it is
    // printed before loading is tried. The last error line then says "resources" where a pack
    // named by the user would have its path.
    fs::remove(dir / "assets.res");
    r = run_game({argv0, "--scale=1"}, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, (dir / "assets.res").string() + "\n");
    EXPECT_EQ(r.err, "error: " + (dir / "assets.res").string() +
                         ": cannot be opened: No such file or directory\nloading resources failed\n");
}

// Uses run_program, which runs the built game itself, because the hint spells out the full command
// with the program's own path.
TEST_F(Options, AnAddOnGivenAloneSaysHowToPlayItOverTheGame) {
    map_spec level;
    level.tilesets = {{8, "t"}};
    level.layers = {std::vector<uint8_t>(12, 0)};
    // The space in the name matters: the suggested command must put quotes around the path, or
    // pasting it into a shell would split it in two.
    const std::string add_on = temp_file("my mod.res", zip_archive({{"secret.map", map_bytes(level)}}));
    program_result r = run_program({add_on});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: level untitled: no pack holds it\nfailed to load initial tilemap\n"
                     "info: " + add_on + " holds no level \"untitled\": if it is an add-on mod, play it over the game: " +
                     ZOBRIT_BUILD_DIR "/zobrit " ZOBRIT_BUILD_DIR "/assets.res \"" + add_on + "\"\n");
    // Over the game it plays; a whole game given alone fails as before.
    r = run_program({"--level=nowhere", ZOBRIT_BUILD_DIR "/assets.res"});
    // The whole text is compared, so this also proves that the add-on hint does not appear when
    // the missing level was asked for with --level.
    EXPECT_EQ(r.err, "error: level nowhere: no pack holds it\nfailed to load initial tilemap\n");
    // temp_file is not told about the fixture's folder, so the test removes this file itself.
    unlink(add_on.c_str());
}

// Opening a FIFO for reading normally blocks until somebody opens it for writing, so the kind of
// file has to be found out without such an open.
TEST_F(Options, AFifoGivenAsAPackIsRefusedWithoutWaiting) {
    std::string fifo = (dir / "pipe.res").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The limit of 20 turns a program stuck on the FIFO into a failed timed_out check instead of a
    // test run that hangs.
    program_result r = run_program({fifo}, 20);  // no writer ever opens it
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + fifo + ": not a regular file\nloading " + fifo + " failed\n");
}

// A pack's size has to be checked from the file's length, before any memory is set aside for its
// contents.
TEST_F(Options, ASparseFileOfGigabytesIsRefusedBeforeItIsRead) {
    std::string huge = (dir / "huge.res").string();
    { std::ofstream(huge, std::ios::binary) << "PK"; }
    // 5 << 30 is 5368709120, the number in the expected message. The 64-bit type is needed because
    // the shift would overflow an int. The file begins with "PK" like a zip, so its first bytes
    // give no reason to refuse it.
    fs::resize_file(huge, uint64_t(5) << 30);  // sparse: no disk used
    program_result r = run_program({huge});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + huge + ": 5368709120 bytes, more than a pack can hold (4 GiB)\nloading " + huge +
                         " failed\n");
    // The message alone would look the same if the file had been read first. A peak below 204800
    // KB shows that it was not.
    EXPECT_LT(r.peak_kb, 200 * 1024);
}

TEST_F(Options, StartedByNameOrThroughALinkItFindsThePackBesideItsRealFile) {
    // In-process, the program's real file is the test program: its folder
    // is where the pack is looked for, whatever argv[0] says.
    char *base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    // SDL's base path already ends in a separator, so none is added.
    const std::string beside = std::string(base) + "assets.res";
    // The string from SDL_GetBasePath belongs to the caller. It was copied into beside on the line
    // before, so it can go now.
    SDL_free(base);
    // Creating a link does not need its target to exist. This one leads nowhere, so following it
    // cannot give a usable folder.
    fs::create_symlink("/nonexistent/zobrit", dir / "link");
    for (std::string argv0 : {std::string("zobrit"), (dir / "link").string(), std::string("./zobrit.exe")}) {
        // Only the printed path is checked, not the status: whether a pack lies beside the test
        // program is left open, and the path comes out before loading. The queued event ends the
        // game if one is there.
        run_result r = run_game({argv0, "--scale=1"}, true);
        EXPECT_EQ(r.out, beside + "\n") << argv0;
    }
}

TEST_F(Options, VersionPrintsTheVersion) {
    // "--vers" is accepted as the start of just one option. Cut down to "--v" it would match
    // --volume as well.
    for (const char *option : {"--version", "--vers"}) {
        run_result r = run_game({"zobrit", option}, false);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("zobrit ") + ZOBRIT_VERSION + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Options, LevelAndAtStartThePlayerWhereAsked) {
    run_result r = run_game({"zobrit", "--level=other", "--at=100,24", no_level}, true);
    EXPECT_EQ(r.status, 0);
    // Positions are kept in sixteenths of a pixel, so x is 1600 for pixel 100 and y is 384 for
    // pixel 24. The game ran in this process, so its globals can still be read after it ended.
    EXPECT_EQ(entities.player.x, 100 * 16);
    EXPECT_EQ(entities.player.y, 24 * 16);
}

TEST_F(Options, ALevelsOwnStartIsWhereTheGameBeginsUnlessAPlaceIsGiven) {
    // The level marks two starts: the first is the one kept.
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.layers = {std::vector<uint8_t>(12, 0)};
    // The second start is at (5, 5), far from the first, so a loader that let the last one win
    // would show up as 80 instead of 1600 in x.
    layout.entities = entity_group("start", {{"x", "100"}, {"y", "24"}}) + entity_group("start", {{"x", "5"}, {"y", "5"}});
    const std::string marked = write_pack(dir / "marked.res", zip_archive({{"untitled.map", map_bytes(layout)}}));
    const std::string recording = (dir / "run.zrp").string();
    // The order of precedence is --at, then the level's start, then the default. The row with --at
    // and the good pack shows that --at does not depend on the level having a start.
    const struct {
        std::vector<std::string> args;
        int x, y;
    } cases[] = {
        {{"zobrit", marked}, 100, 24},
        {{"zobrit", "--level=untitled", marked}, 100, 24},
        {{"zobrit", "--at=60,30", marked}, 60, 30},
        {{"zobrit", "--record=" + recording, "--mute", marked}, 100, 24},
        {{"zobrit", "--at=60,30", good}, 60, 30},
        {{"zobrit", good}, DEFAULT_START_X, DEFAULT_START_Y},  // a level without a start
    };
    for (const auto &c : cases) {
        // The --record row has to run in this loop before the recording is read below. It gives no
        // --at, so the place in the recording can only come from the level.
        run_result r = run_game(c.args, true);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(entities.player.x, c.x * 16) << c.args[1];
        EXPECT_EQ(entities.player.y, c.y * 16) << c.args[1];
    }
    // A recording starts where the player did, so that it replays from there.
    const std::string bytes = read_file(recording);
    replay_file parsed;
    // Zeroed so that the text is an empty string if the parser leaves it alone.
    why_buffer why = {};
    // Stops the test on failure, since the header checks below mean nothing unless parsing
    // succeeded.
    ASSERT_EQ(replay_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &parsed, &why), 0) << why.text;
    // The header holds whole pixels, unlike the player's position, which is in sixteenths.
    EXPECT_EQ(parsed.header.at_x, 100);
    EXPECT_EQ(parsed.header.at_y, 24);
}

// Calls the parser directly, so no pack or window is needed. Each row checks every listed result,
// including those its options should leave alone.
TEST(OptionParsing, NewOptionsLeaveTheOlderOnesAndTheirPrefixesAsTheyWere) {
    const struct {
        std::vector<std::string> args;
        // -1 in music or effects means that the option was not given. --mute sets all three
        // numbers to 0, not just the main volume.
        int volume, music, effects;
        bool whole_pixels;
        Uint32 flags;
    } cases[] = {
        {{"--mu"}, 0, 0, 0, false, 0},  // still --mute beside --music-volume
        {{"--m"}, DEFAULT_VOLUME, -1, -1, false, SDL_WINDOW_MAXIMIZED},
        {{"--volume=40", "--music-volume=10"}, 40, 10, -1, false, 0},
        {{"--mus=5", "--e=60"}, DEFAULT_VOLUME, 5, 60, false, 0},
        {{"--integer", "--fullscreen"}, DEFAULT_VOLUME, -1, -1, true, SDL_WINDOW_FULLSCREEN_DESKTOP},
        {{"--i"}, DEFAULT_VOLUME, -1, -1, true, 0},
    };
    for (const auto &c : cases) {
        // words owns the text and argv only points into it. All words are added before the first
        // pointer is taken, because a growing vector moves its strings and would leave the
        // pointers dangling.
        std::vector<std::string> words = {"zobrit"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        // Left without values on purpose of the check: the defaults expected in a row must come
        // from options_parse. The rows share one process, so nothing may carry over from an
        // earlier parse.
        game_options o;
        ASSERT_EQ(options_parse(&o, int(argv.size()), argv.data()), 0) << words[1];
        // The error flag is separate from the return value, so both are checked.
        EXPECT_FALSE(o.error) << words[1];
        EXPECT_EQ(o.volume, c.volume) << words[1];
        EXPECT_EQ(o.music_volume, c.music) << words[1];
        EXPECT_EQ(o.effects_volume, c.effects) << words[1];
        EXPECT_EQ(o.whole_pixels, c.whole_pixels) << words[1];
        EXPECT_EQ(o.window_flags, c.flags) << words[1];
    }
}

// Opens a second display with and without whole pixels, resizes it, and works out from SDL's
// viewport and scale where the picture lands.
TEST(WholePixels, EveryGamePixelIsTheSameSizeAtAnyWindowSize) {
    headless_start();
    // display_open sets these three globals anew. The old values are kept so that the shared
    // window can be put back for later tests.
    SDL_Window *kept_window = window;
    SDL_Renderer *kept_renderer = renderer;
    SDL_Texture *kept_framebuffer = framebuffer;
    const struct {
        int width, height;
        // Worked out from a picture of 160x90 game pixels. For 500x400 the width allows 3.125 and
        // the height 4.44, so the scale is 3, the picture 480x270, and the borders (500-480)/2 =
        // 10 and (400-270)/2 = 65.
        SDL_Rect shown;  // where the picture goes
    } cases[] = {
        {1366, 768, {43, 24, 1280, 720}},  // 8 window pixels a game pixel, borders all round
        {1280, 720, {0, 0, 1280, 720}},
        {1920, 1080, {0, 0, 1920, 1080}},
        {2560, 1440, {0, 0, 2560, 1440}},
        {500, 400, {10, 65, 480, 270}},
    };
    for (bool whole : {true, false}) {
        ASSERT_EQ(display_open(1, SDL_WINDOW_RESIZABLE, whole), 0);
        for (const auto &c : cases) {
            SDL_SetWindowSize(window, c.width, c.height);
            // Lets SDL deal with the resize before the viewport and scale are read.
            SDL_PumpEvents();
            SDL_Rect viewport;
            float scale_x = 0, scale_y = 0;
            SDL_RenderGetViewport(renderer, &viewport);
            SDL_RenderGetScale(renderer, &scale_x, &scale_y);
            // SDL reports the viewport in game pixels, so each number is multiplied by the scale
            // to get window pixels.
            const SDL_Rect shown = {int(viewport.x * scale_x), int(viewport.y * scale_y), int(viewport.w * scale_x),
                                    int(viewport.h * scale_y)};
            EXPECT_EQ(scale_x, scale_y) << c.width;
            if (whole) {
                // Converting to int drops any fraction, so the two are equal only for a whole
                // scale.
                EXPECT_EQ(scale_x, float(int(scale_x))) << c.width << "x" << c.height;
                EXPECT_EQ(shown.w, c.shown.w) << c.width << "x" << c.height;
                EXPECT_EQ(shown.h, c.shown.h) << c.width << "x" << c.height;
                // Centred (SDL keeps the offset in game pixels, so within one).
                EXPECT_LE(std::abs(shown.x - c.shown.x), int(scale_x)) << c.width << "x" << c.height;
                // At 500x400 the border of 65 window pixels is 21.67 game pixels. Kept as 21 it
                // comes back as 63, which is 2 off and within the allowed 3.
                EXPECT_LE(std::abs(shown.y - c.shown.y), int(scale_y)) << c.width << "x" << c.height;
            } else if (c.width == 1366) {
                // Here the scale is the smaller of 1366/160 and 768/90, about 8.53. The other
                // sizes are not checked in this mode, since 1280x720 for one gives a whole scale
                // anyway.
                EXPECT_NE(scale_x, float(int(scale_x)));  // without it, pixels of two widths
            }
        }
        // The texture goes before its renderer, because destroying a renderer also frees its
        // textures, and the window goes last.
        SDL_DestroyTexture(framebuffer);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    window = kept_window, renderer = kept_renderer, framebuffer = kept_framebuffer;
}

TEST_F(Options, WatchedPacksWrittenAnewAreReadAgainWithThePlayerWhereTheyStand) {
    // The mod being made: its level changes a tile each time it is written.
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.layers = {std::vector<uint8_t>(12, 0)};
    const std::string mod = (dir / "mod.res").string();
    // Tile 0 has an empty line in t.col and tiles 1 and 2 are solid, so first_tile decides whether
    // the corner can be walked through. The length of pad.txt follows first_tile as well, so the
    // packs differ in more than that one byte.
    auto write_level = [&](uint8_t first_tile, const std::string &level = "untitled") {
        layout.layers[0][0] = first_tile;
        write_pack(mod, zip_archive({{level + ".map", map_bytes(layout)}, {"t.col", "\nsolid\nsolid\n"},
                                     {"pad.txt", std::string(first_tile, 'x')}}));
    };
    write_level(0);
    // -1 means that the game is running, as opposed to an exit status. The captured text is
    // fetched only if the check fails. On success the capture stays open until the end of the
    // test.
    ASSERT_EQ(start_game({"zobrit", "--watch", "--mute", "--at=20,10", no_level, mod}), -1)
        << testing::internal::GetCapturedStderr();
    uint64_t now = 0;
    // Time is a counter moved on by hand, so nothing sleeps. Each look comes one full interval
    // after the last.
    auto look_twice = [&] {  // a change counts once it has held for a look
        for (int i = 0; i < 2; i++) ASSERT_EQ(watch_look(now += WATCH_EVERY_MS), 0);
    };
    look_twice();
    EXPECT_FALSE(tilemap_tile_raw(tilemap, 0, 0) & TILE_SOLID);
    // 485 sixteenths is pixel 30 and a part of 5. A position rebuilt from whole pixels would come
    // back as 480, so the odd part proves that it is carried over exactly.
    entities.player.x = 30 * 16 + 5;
    entities.player.health = 2;

    write_level(1);
    look_twice();
    EXPECT_TRUE(tilemap_tile_raw(tilemap, 0, 0) & TILE_SOLID);
    EXPECT_EQ(entities.player.x, 30 * 16 + 5);
    EXPECT_EQ(entities.player.health, 2);
    EXPECT_EQ(std::string(level_current()), "untitled");

    // A damaged pack, then one without the level: said, and the game plays
    // on the packs it had, the player still where they stood.
    write_pack(mod, "not a pack at all");
    look_twice();
    // The first pack holds only "other", so once the mod loses "untitled" no pack has the level
    // being played.
    write_level(2, "elsewhere");
    look_twice();
    EXPECT_TRUE(tilemap_tile_raw(tilemap, 0, 0) & TILE_SOLID);
    EXPECT_EQ(entities.player.x, 30 * 16 + 5);
    EXPECT_EQ(entities.player.health, 2);
    game_end();
    // Read after game_end, so the text covers the whole run including its end.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("info: the packs were read again: untitled entered again with the player at (30, 10)\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("error: " + mod + ": not a zip file"), std::string::npos) << err;
    EXPECT_NE(err.find("error: level untitled: no pack holds it\n"), std::string::npos) << err;
    // Expects one such line for each of the two refused packs. The search resumes one character
    // past the last match, so no match is counted twice.
    size_t kept = 0;
    for (size_t at = err.find("warn: the game goes on with the packs as they were\n"); at != std::string::npos;
         at = err.find("warn: the game goes on with the packs as they were\n", at + 1))
        kept++;
    EXPECT_EQ(kept, 2u) << err;
}

// SPDX-License-Identifier: Zlib
#include "launch_args.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <string>
#include <vector>

namespace {

std::vector<std::string> build(const launch_choices &c) {
    char scale[32], volume[64];
    const char *argv[LAUNCH_MAX_ARGS];
    size_t n = launch_build_argv(c, scale, argv, volume);
    EXPECT_EQ(argv[n], nullptr);
    return std::vector<std::string>(argv, argv + n);
}

}  // namespace

TEST(LaunchArgs, BuildsTheGamesCommandLine) {
    struct {
        launch_choices choices;
        std::vector<std::string> argv;
    } cases[] = {
        {{"--maximize=false", "--border=true", "--resizable=true", 1, "", false, "", "", 80, 80},
         {"./zobrit.exe", "--scale=0", "--maximize=false", "--border=true", "--resizable=true"}},
        {{"--fullscreen", "--border=false", "--resizable=true", 4, nullptr, false, nullptr, nullptr, 80, 0},
         {"./zobrit.exe", "--scale=3", "--fullscreen", "--border=false", "--resizable=true", "--effects-volume=0"}},
        {{"--maximize", "--border=true", "--resizable=false", 21, "mods/big.res", false, nullptr, "--level=caves", 30, 100},
         {"./zobrit.exe", "--scale=20", "--maximize", "--border=true", "--resizable=false", "--level=caves", "--music-volume=30", "--effects-volume=100", "mods/big.res"}},
        {{"--fullscreen", "--border=true", "--resizable=true", 1, "mods/big.res", true, "--keys=left:A", nullptr, 80, 80},
         {"./zobrit.exe", "--scale=0", "--fullscreen", "--border=true", "--resizable=true", "--integer", "--keys=left:A",
          "mods/big.res"}},
        {{"--maximize=false", "--border=true", "--resizable=true", 0, "", false, "", "", 80, 80},
         {"./zobrit.exe", "--scale=0", "--maximize=false", "--border=true", "--resizable=true"}},
    };
    for (const auto &c : cases) EXPECT_EQ(build(c.choices), c.argv);
}

// The keys field: a key for each action in turn, none twice, none the
// launcher cannot name; the option the game reads back.
TEST(LaunchArgs, TheKeysPressedInTurnBecomeTheKeysOption) {
    launch_key_capture capture = {};
    EXPECT_EQ(launch_capture_prompt(capture), "press a key for left");
    for (const char *key : {"A", "D", "D", "W"}) EXPECT_FALSE(launch_capture_key(&capture, key));  // D once only
    EXPECT_FALSE(launch_capture_key(&capture, nullptr));
    EXPECT_EQ(launch_capture_prompt(capture), "press a key for down");
    EXPECT_FALSE(launch_capture_key(&capture, "S"));
    EXPECT_FALSE(launch_capture_key(&capture, "Space"));
    EXPECT_TRUE(launch_capture_key(&capture, "Left Ctrl"));
    const std::string option = launch_keys_option(capture);
    EXPECT_EQ(option, "--keys=left:A,right:D,up:W,down:S,jump:Space,attack:Left Ctrl");
    // Every name is one the game takes.
    for (const std::string &name : capture.names) EXPECT_NE(SDL_GetScancodeFromName(name.c_str()), SDL_SCANCODE_UNKNOWN) << name;
}

// The "start at" choice: the levels of a pack, by name, in its order; a
// file that is no pack gives none.
TEST(LaunchArgs, TheLevelsToStartAtAreThoseOfThePack) {
    const std::string pack = ZOBRIT_BUILD_DIR "/assets.res";
    const std::vector<std::string> levels = launch_pack_levels(pack.c_str());
    for (const char *level : {"untitled", "caves", "tower", "peak", "dunes", "foundry", "end"})
        EXPECT_NE(std::find(levels.begin(), levels.end(), level), levels.end()) << level;
    EXPECT_EQ(levels.size(), 7u);
    EXPECT_TRUE(launch_pack_levels(ZOBRIT_SOURCE_DIR "/README.md").empty());
    EXPECT_TRUE(launch_pack_levels("/nonexistent/pack.res").empty());
    // The game's own pack is found from the game, through the link the build makes.
    EXPECT_EQ(launch_default_pack(ZOBRIT_BUILD_DIR "/zobrit.exe"), std::string(ZOBRIT_BUILD_DIR "/assets.res"));
}

// Windows hands a program one string, which its C runtime splits again: each
// argument must come back whole, whatever it holds.
TEST(LaunchArgs, QuotesEachArgumentAsWindowsSplitsThemAgain) {
    struct {
        std::vector<const char *> argv;
        const char *line;
    } cases[] = {
        {{"./zobrit.exe", "--scale=0", "--maximize=false"}, R"(./zobrit.exe --scale=0 --maximize=false)"},
        {{"./zobrit.exe", R"(C:\zb\my mods\full game.res)"}, R"(./zobrit.exe "C:\zb\my mods\full game.res")"},
        {{"a", ""}, R"(a "")"},
        {{R"(C:\my mods\)"}, R"("C:\my mods\\")"},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        {{R"(a\\"b)"}, R"("a\\\\\"b")"},
        {{"tab\there"}, "\"tab\there\""},
        {{R"(C:\jeux été\été.res)"}, R"("C:\jeux été\été.res")"},
        {{R"(no\space\)"}, R"(no\space\)"},
    };
    for (auto &c : cases) {
        c.argv.push_back(nullptr);
        EXPECT_EQ(launch_command_line(c.argv.data()), c.line) << c.argv[0];
    }
}

TEST(LaunchArgs, StartsTheGameInTheCurrentFolderElseTheOneBesideItself) {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string empty = testing::TempDir() + "zobrit-launch-" + std::to_string(getpid());
    mkdir(empty.c_str(), 0700);
    ASSERT_EQ(chdir(empty.c_str()), 0);
    char *base = SDL_GetBasePath();
    const std::string beside = std::string(base) + "zobrit.exe";
    SDL_free(base);
    // The test program's own folder stands in for the launcher's.
    ASSERT_NE(access(beside.c_str(), F_OK), 0) << beside << " is in the way";
    const std::string installed = beside.substr(0, beside.size() - 4);  // "zobrit", as installed
    ASSERT_NE(access(installed.c_str(), F_OK), 0) << installed << " is in the way";
    struct {
        bool in_current, beside_launcher, installed_beside;
        std::string expected;
    } cases[] = {
        {true, false, false, "./zobrit.exe"},
        {true, true, true, "./zobrit.exe"},
        {false, true, true, beside},
        {false, false, true, installed},
        {false, false, false, "./zobrit.exe"},  // none: fails to start as it always did
    };
    for (const auto &c : cases) {
        if (c.in_current) std::ofstream("zobrit.exe") << "";
        if (c.beside_launcher) std::ofstream(beside) << "";
        if (c.installed_beside) std::ofstream(installed) << "";
        char path[4096];
        launch_game_path(path, sizeof path);
        EXPECT_EQ(std::string(path), c.expected) << c.in_current << c.beside_launcher << c.installed_beside;
        remove("zobrit.exe");
        remove(beside.c_str());
        remove(installed.c_str());
    }
    ASSERT_EQ(chdir(here), 0);
    rmdir(empty.c_str());
}

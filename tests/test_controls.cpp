// SPDX-License-Identifier: Zlib
// The player's own controls: --keys and --pad over the layout packs carry,
// over the game's own; a key taken from another action gives it the one it
// replaced; names that are not keys or buttons are refused by name.
#include "controls.h"
#include "fixture.h"
#include "input.h"
#include "main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zobrit-controls-" + std::to_string(getpid()));
        fs::create_directories(dir);
        map_spec layout;
        layout.tilesets = {{8, "t"}};
        layout.layers = {std::vector<uint8_t>(12, 0)};
        game = pack("game.res", {{"untitled.map", map_bytes(layout)}});
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string pack(const std::string &name, const std::vector<zip_member> &members) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << zip_archive(members);
        return path.string();
    }

    // The input bits a key gives in the started game.
    static uint32_t bits_of(SDL_Scancode code) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
        frame_pass();
        const uint32_t held = input_now.held;
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
        frame_pass();
        return held;
    }

    fs::path dir;
    std::string game;
};

}  // namespace

TEST_F(Controls, ThePlayersKeysGoOverThePacksLayoutOverTheGamesOwn) {
    const std::string layout = pack("layout.res", {{"controls", "# a left-handed layout\nkey jump Space\r\n"
                                                                "key attack Left Ctrl\npad jump east\n"}});
    const std::string later = pack("later.res", {{"controls", "key attack X\n"}});
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<SDL_Scancode, uint32_t>> keys;  // a key and the bits it gives
    } cases[] = {
        {{game}, {{SDL_SCANCODE_A, INPUT_JUMP}, {SDL_SCANCODE_S, INPUT_ATTACK}, {SDL_SCANCODE_LEFT, INPUT_LEFT}}},
        {{game, layout}, {{SDL_SCANCODE_SPACE, INPUT_JUMP}, {SDL_SCANCODE_LCTRL, INPUT_ATTACK}, {SDL_SCANCODE_A, 0}}},
        // A later pack's line goes over an earlier one's, the player's over both.
        {{game, layout, later}, {{SDL_SCANCODE_SPACE, INPUT_JUMP}, {SDL_SCANCODE_X, INPUT_ATTACK}, {SDL_SCANCODE_LCTRL, 0}}},
        {{"--keys=jump:z,attack:x", game, layout}, {{SDL_SCANCODE_Z, INPUT_JUMP}, {SDL_SCANCODE_X, INPUT_ATTACK}, {SDL_SCANCODE_SPACE, 0}}},
        // W, A, S, D: the keys taken from jump and attack go to them in turn.
        {{"--keys=up:W,left:A,down:S,right:D", game},
         {{SDL_SCANCODE_W, INPUT_UP}, {SDL_SCANCODE_A, INPUT_LEFT}, {SDL_SCANCODE_D, INPUT_RIGHT},
          {SDL_SCANCODE_LEFT, INPUT_JUMP}, {SDL_SCANCODE_DOWN, INPUT_ATTACK}, {SDL_SCANCODE_UP, 0}}},
        // A key bound to an action is that action's, not the game's (P pauses no more).
        {{"--keys=jump:P", game}, {{SDL_SCANCODE_P, INPUT_JUMP}}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"zobrit", "--mute"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(start_game(args), -1) << testing::internal::GetCapturedStderr();
        for (const auto &[key, bits] : c.keys) EXPECT_EQ(bits_of(key), bits) << c.args[0] << " " << SDL_GetScancodeName(key);
        game_end();
        testing::internal::GetCapturedStderr();
    }
    // The pad's buttons: east jumps with the pack's layout, and attack keeps west.
    ASSERT_EQ(start_game({"zobrit", "--mute", "--pad=attack:rightshoulder", game, layout}), -1);
    EXPECT_EQ(controls_buttons[SDL_CONTROLLER_BUTTON_B], uint32_t(INPUT_JUMP));
    EXPECT_EQ(controls_buttons[SDL_CONTROLLER_BUTTON_X], uint32_t(INPUT_ATTACK));
    EXPECT_EQ(controls_buttons[SDL_CONTROLLER_BUTTON_RIGHTSHOULDER], uint32_t(INPUT_ATTACK));
    game_end();
    testing::internal::GetCapturedStderr();
    // The next game plays with the game's own keys again.
    ASSERT_EQ(start_game({"zobrit", "--mute", game}), -1);
    EXPECT_EQ(bits_of(SDL_SCANCODE_A), uint32_t(INPUT_JUMP));
    game_end();
    testing::internal::GetCapturedStderr();
}

TEST_F(Controls, NamesThatAreNoKeysOrButtonsAreSaidByName) {
    // The command line's are the player's slips: the game does not start.
    const struct {
        const char *option, *line;
    } refused[] = {
        {"--keys=jump:Spcae", "error: --keys=jump:Spcae: jump:Spcae: no key is named so"},
        {"--keys=fly:Space", "error: --keys=fly:Space: fly:Space: expected ACTION:KEY, the action one of up, down"},
        {"--keys=jump", "error: --keys=jump: jump: expected ACTION:KEY"},
        {"--pad=jump:start", "error: --pad=jump:start: jump:start: start, back and guide keep their own jobs"},
        {"--pad=jump:q", "error: --pad=jump:q: jump:q: no pad button is named so"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(start_game({"zobrit", r.option, game}), 1) << r.option;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(r.line), std::string::npos) << err;
    }
    // A pack's are a mod's slips: its other lines count and the game plays.
    const std::string odd = pack("odd.res", {{"controls", "key jump Spcae\nkey attack X\nfly up W\npad jump start\n"}});
    ASSERT_EQ(start_game({"zobrit", "--mute", game, odd}), -1);
    EXPECT_EQ(bits_of(SDL_SCANCODE_X), uint32_t(INPUT_ATTACK));
    EXPECT_EQ(bits_of(SDL_SCANCODE_A), uint32_t(INPUT_JUMP));
    game_end();
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char *line : {"warn: controls: line 1: no key is named so", "warn: controls: line 3: expected \"key ACTION NAME\"",
                             "warn: controls: line 4: start, back and guide keep their own jobs"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
}

TEST_F(Controls, TheCheckNamesEveryLineOfAPacksLayoutTheGameLeavesOut) {
    const std::string fine = pack("fine.res", {{"controls", "key jump Space\n"}});
    const std::string odd = pack("odd.res", {{"controls", "key jump Space\nkey jump Spcae\npad fly a\n"}});
    auto warnings = [](const std::string &out) {
        const size_t comma = out.rfind(" errors, ") != std::string::npos ? out.rfind(" errors, ") + 9 : out.rfind(" error, ") + 8;
        return atoi(out.c_str() + comma);
    };
    const program_result before = run_program({"--check", game, fine}, 60, "zobrit-pack");
    const program_result r = run_program({"--check", game, odd}, 60, "zobrit-pack");
    for (const std::string &line : {"warn: " + odd + ": controls: line 2: no key is named so",
                                    "warn: " + odd + ": controls: line 3: the action is one of up, down"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(before.err.find(": controls: "), std::string::npos) << before.err;
    EXPECT_EQ(warnings(r.out), warnings(before.out) + 2) << before.out << r.out;
}

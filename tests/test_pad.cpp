// SPDX-License-Identifier: Zlib
#include "fixture.h"
#include "input.h"
#include "loader.h"
#include "main.h"
#include "pad.h"
#include "pause.h"
#include "util.h"
#include "world.h"

#include <gtest/gtest.h>

namespace {

// Drives the game through SDL's virtual joysticks, so that presses travel the same way as from a
// real pad: device state, SDL event, then frame_pass into input_now.
class Pad : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        // The test's hidden window never has the focus that pad events
        // otherwise wait for.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // The bottom two rows are solid, which gives the player a flat floor to walk along.
        load_level({"....................", "....................", "....................",
                    "....................", "....................", "....................",
                    "....................", "....................", "####################",
                    "####################"});
        ASSERT_EQ(pad_init(), 0);
        // Drops whatever earlier tests and the start left in the queue, so the first pass sees
        // only what the test does.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // Closes the pad plugged in last if the test left it in. unplug() clears both members, so
        // nothing is closed or detached twice.
        if (joystick) SDL_JoystickClose(joystick);
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        pad_shutdown();
    }
    // Plugs in a virtual pad of the game-controller type, as the player
    // would in the middle of a game.
    void plug_in() {
        // One axis and one button for each value SDL names, so the helpers below can use the
        // controller enums directly as indices.
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        // This handle is the test's own, needed to set the virtual state. The game has to find and
        // open the pad by itself.
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
    }
    void unplug() {
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        SDL_JoystickDetachVirtual(device);
        device = -1;
    }
    // Changes only the device's state. The game notices when SDL next updates its joysticks, so a
    // frame_pass or an event poll has to follow.
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
    }
    void axis(SDL_GameControllerAxis a, int value) { SDL_JoystickSetVirtualAxis(joystick, a, Sint16(value)); }
    // -1 stands for no device, because 0 is a valid index.
    int device = -1;
    SDL_Joystick *joystick = nullptr;
};

}  // namespace

TEST_F(Pad, APadPluggedInMidGameDrivesThePlayer) {
    // These passes run with no pad present, so the pad can only be found through its arrival in
    // the middle of the game.
    for (int i = 0; i < 5; i++) ASSERT_EQ(frame_pass(), 0);
    plug_in();
    ASSERT_EQ(frame_pass(), 0);
    struct {
        const char *control;
        SDL_GameControllerButton button;  // or an axis below
        // -1 marks a button row. Zero cannot serve, as it is the index of the left stick's X axis.
        int axis, value;
        uint32_t bits;
    } cases[] = {
        {"d-pad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1, 0, INPUT_LEFT},
        {"d-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, -1, 0, INPUT_RIGHT},
        {"d-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, INPUT_UP},
        {"d-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, 0, INPUT_DOWN},
        {"south", SDL_CONTROLLER_BUTTON_A, -1, 0, INPUT_JUMP},
        {"west", SDL_CONTROLLER_BUTTON_X, -1, 0, INPUT_ATTACK},
        {"east", SDL_CONTROLLER_BUTTON_B, -1, 0, INPUT_ATTACK},
        {"north does nothing", SDL_CONTROLLER_BUTTON_Y, -1, 0, 0},
        {"stick left", SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_LEFTX, -20000, INPUT_LEFT},
        {"stick right", SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_LEFTX, 20000, INPUT_RIGHT},
        {"stick up", SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_LEFTY, -20000, INPUT_UP},
        {"stick down", SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_LEFTY, 20000, INPUT_DOWN},
        {"stick inside the dead zone", SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_LEFTX, 6000, 0},
    };
    for (const auto &c : cases) {
        if (c.axis >= 0) axis(SDL_GameControllerAxis(c.axis), c.value);
        else button(c.button, true);
        ASSERT_EQ(frame_pass(), 0);
        EXPECT_EQ(input_now.held, c.bits) << c.control;
        // pressed equals held only because the row before ended with a pass in which everything
        // was released.
        EXPECT_EQ(input_now.pressed, c.bits) << c.control;
        if (c.axis >= 0) axis(SDL_GameControllerAxis(c.axis), 0);
        else button(c.button, false);
        ASSERT_EQ(frame_pass(), 0);
        EXPECT_EQ(input_now.held, 0u) << c.control;
    }
    // The pad moves the player through the world's own passes.
    const int x = entities.player.x;
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    for (int i = 0; i < 30; i++) ASSERT_EQ(frame_pass(), 0);
    // Positions are in sixteenths of a pixel, so 30 passes must carry the player more than 10
    // pixels.
    EXPECT_GT(entities.player.x, x + 16 * 10);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
}

TEST_F(Pad, PadKeyboardAndTwoPadsGiveTheirBitsTogether) {
    plug_in();
    // The second plug_in overwrites both members, so the first pad's handle and index are saved
    // here. From then on button() drives the second pad.
    SDL_Joystick *first = joystick;
    const int first_device = device;
    plug_in();
    ASSERT_EQ(frame_pass(), 0);
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_A, 1);
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_S;
    // A pushed event does not change SDL's own keyboard state, so the S key's bit has to come from
    // handling the event.
    SDL_PushEvent(&key);
    ASSERT_EQ(frame_pass(), 0);
    // Jump comes from the first pad, left from the second and attack from the keyboard. No source
    // may overwrite the bits of another.
    EXPECT_EQ(input_now.held, uint32_t(INPUT_JUMP | INPUT_LEFT | INPUT_ATTACK));
    // TearDown knows only the second pad, so the first is closed here.
    SDL_JoystickClose(first);
    SDL_JoystickDetachVirtual(first_device);
}

TEST_F(Pad, UnpluggingAPadReleasesWhatItHeld) {
    plug_in();
    ASSERT_EQ(frame_pass(), 0);
    button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_RIGHT | INPUT_JUMP));
    testing::internal::CaptureStderr();
    // Neither button is released through button(), so the removal alone has to clear both bits.
    unplug();
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, 0u);
    // Joystick and controller events are known: nothing is reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Plugged in again, it plays again.
    plug_in();
    ASSERT_EQ(frame_pass(), 0);
    button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_EQ(frame_pass(), 0);
    // Only jump is held: the right direction held before the removal must not return with the new
    // pad.
    EXPECT_EQ(input_now.held, uint32_t(INPUT_JUMP));
}

TEST_F(Pad, StartPausesAndBackWithStartQuits) {
    plug_in();
    ASSERT_EQ(frame_pass(), 0);
    button(SDL_CONTROLLER_BUTTON_START, true);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_TRUE(game_paused);
    button(SDL_CONTROLLER_BUTTON_START, false);
    ASSERT_EQ(frame_pass(), 0);
    // Releasing Start changes nothing, as the pause switches on the press. Without the release in
    // between, the next line would be no new press.
    EXPECT_TRUE(game_paused);
    button(SDL_CONTROLLER_BUTTON_START, true);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_FALSE(game_paused);
    // Start is still down from the press that ended the pause, so Back completes the pair.
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(frame_pass(), 1);  // Back with Start held: the game ends, silently as Ctrl+Q
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Pad, BackWithTheNorthButtonAsksForTheRunnersRestart) {
    plug_in();
    ASSERT_EQ(frame_pass(), 0);
    // Empties the queue through input_event and tells whether any event asked for a restart. It
    // does not stop at the first hit, so the later events are still handled and the record of held
    // buttons stays right.
    const auto asked = [] {
        bool restart = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) restart |= input_event(event) == INPUT_ACTION_RESTART;
        return restart;
    };
    button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_FALSE(asked());  // the north button alone is only a button
    // The north button is still down from before, which is what makes Back ask for a restart.
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_TRUE(asked());
    button(SDL_CONTROLLER_BUTTON_Y, false);
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_FALSE(asked());
}

TEST_F(Pad, MappingsFromAPackAreAdded) {
    // Pads the database does not know, named by a pack's mapping lines: this
    // system's are added, another system's are not, and past 2048 lines the
    // rest are dropped with one line.
    auto guid = [](unsigned n) {
        // 12 fixed digits, 8 for n and 12 zeros make the 32 digits of a GUID, and the 33rd char is
        // the terminator. For n = 1 the middle is 00000001.
        char text[33];
        snprintf(text, sizeof text, "03000000aa55%08x000000000000", n);
        return std::string(text);
    };
    auto line = [&](unsigned n, const char *platform) {
        return guid(n) + ",Zobrit Test Pad " + std::to_string(n) + ",a:b0,b:b1,x:b2,y:b3,platform:" + platform + ",\r\n";
    };
    std::string db = "# a comment\n" + line(0, "Windows");
    // 2050 lines for this system leave 2 past the limit, numbers 2049 and 2050. The comment and
    // the Windows line must not use up places, or 2048 would be unknown too.
    for (unsigned n = 1; n <= 2050; n++) db += line(n, "Linux");
    // SetUp has already started the pads, so they are shut down first to let pad_init run again
    // with the new pack loaded.
    pad_shutdown();
    load_pack(zip_archive({{"gamecontrollerdb", db, 8}}));
    testing::internal::CaptureStderr();
    ASSERT_EQ(pad_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warn: gamecontrollerdb: 2 mappings past the first 2048 are ignored\n");
    struct {
        unsigned n;
        bool known;
    } cases[] = {{0, false}, {1, true}, {2048, true}, {2049, false}};
    for (const auto &c : cases) {
        char *mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid(c.n).c_str()));
        EXPECT_EQ(mapping != nullptr, c.known) << c.n;
        if (mapping) {
            EXPECT_NE(std::string(mapping).find("Zobrit Test Pad " + std::to_string(c.n)), std::string::npos);
        }
        // SDL hands over a copy of the mapping, or null for an unknown GUID, and SDL_free accepts
        // both.
        SDL_free(mapping);
    }
    res_free_pad_mappings();
}

TEST_F(Pad, AMappingsFileOfGarbageSaysSoInAFewPlainLines) {
    std::string db(20000, '\0');
    uint32_t state = 12345;
    // A simple generator with a fixed start value gives the same bytes on each run. The unsigned
    // arithmetic wraps by definition, and the shift skips the low bits, which repeat soonest.
    for (char &c : db) c = char((state = state * 1103515245u + 12345u) >> 16);
    pad_shutdown();
    load_pack(zip_archive({{"gamecontrollerdb", db, 8}}));
    testing::internal::CaptureStderr();
    ASSERT_EQ(pad_init(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Each pass takes the text up to the next newline and then starts one past it.
    for (size_t start = 0; start < err.size(); start = err.find('\n', start) + 1, lines++) {
        const std::string line = err.substr(start, err.find('\n', start) - start);
        EXPECT_EQ(line.rfind("warn: gamecontrollerdb: ", 0), 0u) << line;
        // Escaping can turn one byte into four characters, as in \x1b, so the limit of four times
        // the size never cuts the line. An unchanged result means that it held nothing to escape.
        EXPECT_EQ(util_escaped(line, line.size() * 4), line) << "control bytes";
        EXPECT_LE(line.size(), 200u);
    }
    // Reports stop at WARN_LIMIT lines, and the one extra line sums up the rest.
    EXPECT_EQ(lines, WARN_LIMIT + 1) << err;
    EXPECT_NE(err.find(" more like this\n"), std::string::npos) << err;
    res_free_pad_mappings();
}

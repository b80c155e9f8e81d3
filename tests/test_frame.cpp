// SPDX-License-Identifier: Zlib
#include "controls.h"
#include "display.h"
#include "fixture.h"
#include "input.h"
#include "level.h"
#include "loader.h"
#include "main.h"
#include "pause.h"
#include "tilemap.h"
#include "warp.h"
#include "world.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test pushes SDL events by hand and runs the game one frame_pass at a time, then looks at
// the input bits, the game state or the pixels. A pass returns 0 to go on and 1 to end the game.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        // Events left in SDL's queue by an earlier test would otherwise be read by the first pass
        // of this one.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        load_level(FLAT);
    }
    // The ground starts at the ninth row, 8 * 8 = 64 pixels down, which is the height of the
    // player's starting spot.
    static inline const std::vector<std::string> FLAT = {
        "....................", "....................", "....................", "....................",
        "....................", "....................", "....................", "....................",
        "####################", "####################", "####################", "####################"};
};

// The event waits in SDL's queue until the next frame_pass reads it, so several calls in a row
// arrive in one pass, in order. Pushing an event does not change SDL's own keyboard state.
void key(SDL_Scancode code, bool down, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
}

// A warp around the player's starting spot at (40, 64), leading to map.
warp *warp_around_player(const char *map, const char *tox, const char *toy) {
    warp *w = warp_new(&entities);
    // The area runs from 30 to 50 across and from 50 to 70 down, so the player at (40, 64) is
    // inside it from the first tick.
    warp_property(w, "x", "30"), warp_property(w, "y", "50");
    warp_property(w, "width", "20"), warp_property(w, "height", "20");
    warp_property(w, "map", map), warp_property(w, "tox", tox), warp_property(w, "toy", toy);
    return w;
}

// SDL gives finger positions as fractions of the window. The width is split into five strips, so
// 0.1 is left, 0.3 right, 0.5 nothing, 0.7 attack and 0.9 jump.
void finger_event(Uint32 type, SDL_FingerID id, float x) {
    SDL_Event e = {};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = 0.5f;
    SDL_PushEvent(&e);
}

}  // namespace

TEST_F(Frame, KeysAreHeldAndPressed) {
    key(SDL_SCANCODE_S, true);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_ATTACK));
    EXPECT_EQ(input_now.pressed, uint32_t(INPUT_ATTACK));
    key(SDL_SCANCODE_S, true, 0, 1);  // a repeat changes nothing
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_ATTACK));
    // The held bit lasts as long as the key is down, while the pressed bit belongs to the one pass
    // in which the key went down.
    EXPECT_EQ(input_now.pressed, 0u);
    key(SDL_SCANCODE_A, true, KMOD_LCTRL);  // Ctrl does not stop a bound key
    key(SDL_SCANCODE_LEFT, true);
    key(SDL_SCANCODE_LEFT, false);          // down and up between ticks: still a press
    key(SDL_SCANCODE_Z, true);              // unbound
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_ATTACK | INPUT_JUMP));
    // The left key shows up here but not in the held bits, because its release was read in the
    // same pass. Attack was pressed in an earlier pass and is held without being pressed.
    EXPECT_EQ(input_now.pressed, uint32_t(INPUT_JUMP | INPUT_LEFT));
    key(SDL_SCANCODE_S, false);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_JUMP));
}

TEST_F(Frame, CtrlQQuitsSilentlyAndCloseSaysQuitting) {
    testing::internal::CaptureStderr();
    key(SDL_SCANCODE_Q, true, KMOD_RCTRL);
    // The shortcut ends the game with the same result as closing the window; what differs is the
    // line on stderr.
    EXPECT_EQ(frame_pass(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Clears whatever the first quit left in the queue, so that the second half sees just the
    // close event.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    testing::internal::CaptureStderr();
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(frame_pass(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quitting...\n");
}

TEST_F(Frame, TouchStripsGiveBits) {
    testing::internal::CaptureStdout();
    finger_event(SDL_FINGERDOWN, 0, 0.1f);   // left strip
    finger_event(SDL_FINGERDOWN, 3, 0.9f);   // jump strip
    ASSERT_EQ(frame_pass(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(input_now.held, uint32_t(INPUT_LEFT | INPUT_JUMP));
    // A line holds the touch device, the finger's id and its position, and one is printed for each
    // finger that goes down.
    EXPECT_EQ(out, "1 0 0.100000 0.500000\n1 3 0.900000 0.500000\n");
    EXPECT_EQ(touch.count, 2u);  // two fingers, two slots, whatever their ids
    testing::internal::CaptureStdout();
    finger_event(SDL_FINGERMOTION, 0, 0.5f);  // the middle strip gives nothing
    finger_event(SDL_FINGERUP, 3, 0.9f);
    key(SDL_SCANCODE_A, true);
    ASSERT_EQ(frame_pass(), 0);
    testing::internal::GetCapturedStdout();
    // Lifting finger 3 gives up its jump bit, yet the A key went down in the same pass and holds
    // jump too. Keys and fingers feed the same bits, and either is enough.
    EXPECT_EQ(input_now.held, uint32_t(INPUT_JUMP));  // only the key now
    testing::internal::CaptureStdout();
    finger_event(SDL_FINGERMOTION, 0, 1.0f);  // x = 1.0 is column 5: nothing
    finger_event(SDL_FINGERMOTION, 7, 0.1f);  // a finger that never went down: ignored
    finger_event(SDL_FINGERUP, 8, 0.1f);
    ASSERT_EQ(frame_pass(), 0);
    // One line for three events: the motion and the lift of fingers that hold no slot are dropped
    // before anything is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 0 1.000000 0.500000\n");
    EXPECT_EQ(input_now.held, uint32_t(INPUT_JUMP));
}

TEST_F(Frame, TouchWorksWhateverIdsTheSystemHandsOut) {
    testing::internal::CaptureStdout();
    // Twenty taps, as an X server counts its touch ids up for its whole life.
    for (SDL_FingerID id = 0; id < 20; id++) {
        finger_event(SDL_FINGERDOWN, id, 0.1f);
        finger_event(SDL_FINGERUP, id, 0.1f);
    }
    ASSERT_EQ(frame_pass(), 0);
    // With each finger lifted again, twenty taps leave no slot taken and no bit set, however high
    // the ids have climbed.
    EXPECT_EQ(input_now.held, 0u);
    struct {
        SDL_FingerID id;
        float x;
        // The ids go far past the number of slots, the last one past 32 bits, so an id cannot
        // serve as an index: a slot has to be found by comparing full ids.
        uint32_t bit;
    } fingers[] = {{20, 0.1f, INPUT_LEFT}, {1000, 0.9f, INPUT_JUMP}, {SDL_FingerID(1) << 40, 0.7f, INPUT_ATTACK}};
    uint32_t expected = 0;
    for (const auto &f : fingers) {
        finger_event(SDL_FINGERDOWN, f.id, f.x);
        ASSERT_EQ(frame_pass(), 0);
        expected |= f.bit;
        // The fingers stay down, so the bits add up: left, then left and jump, then all three.
        EXPECT_EQ(input_now.held, expected) << f.id;
    }
    // Lifting in another order than they went down frees exactly their bits.
    finger_event(SDL_FINGERUP, 1000, 0.9f);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_LEFT | INPUT_ATTACK));
    finger_event(SDL_FINGERUP, 20, 0.1f);
    finger_event(SDL_FINGERMOTION, SDL_FingerID(1) << 40, 0.3f);  // moves into the right strip
    ASSERT_EQ(frame_pass(), 0);
    // A finger's bit follows the strip it is over now: sliding from 0.7 to 0.3 drops attack and
    // sets right, without a lift in between.
    EXPECT_EQ(input_now.held, uint32_t(INPUT_RIGHT));
    finger_event(SDL_FINGERUP, SDL_FingerID(1) << 40, 0.3f);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, 0u);
    testing::internal::GetCapturedStdout();
}

TEST_F(Frame, ASeventeenthFingerWaitsForAFreeSlot) {
    testing::internal::CaptureStdout();
    // These fingers fill the slots from the middle strip, which gives no bits, so a jump bit can
    // come from finger 999 alone.
    for (SDL_FingerID id = 100; id < 100 + MAX_FINGERS; id++) finger_event(SDL_FINGERDOWN, id, 0.5f);
    finger_event(SDL_FINGERDOWN, 999, 0.9f);  // no slot left: ignored
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, 0u);
    // A motion does not claim a slot; a finger that found none when it went down stays unknown
    // until it goes down again.
    finger_event(SDL_FINGERMOTION, 999, 0.9f);  // still ignored
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, 0u);
    finger_event(SDL_FINGERUP, 105, 0.5f);
    // Both events are read in one pass and in order, so the slot is free by the time finger 999
    // asks for it.
    finger_event(SDL_FINGERDOWN, 999, 0.9f);  // now it takes the freed slot
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_JUMP));
    EXPECT_EQ(touch.count, uint64_t(MAX_FINGERS));
    testing::internal::GetCapturedStdout();
}

TEST_F(Frame, CameraFollowsThePlayerInsideTheMap) {
    struct {
        uint32_t map_width;
        int px;
        int cam_x;
    } cases[] = {{100, 50, 0}, {100, 790, 640}, {100, 400, 320}, {15, 50, 0}, {15, 100, 120 - 160}};
    for (const auto &c : cases) {
        tile_map map = {};
        map.width = c.map_width;
        map.height = 12;
        tile_map *live = tilemap;
        // The map on the stack has nothing but its size filled in, which is all this call needs.
        // The real one must be back before anything else uses the pointer, so it is restored right
        // after the call.
        tilemap = &map;
        entities.player.x = c.px * 16;
        entities.player.y = 64 * 16;
        int cam_x, cam_y;
        camera_position(&cam_x, &cam_y);
        tilemap = live;
        EXPECT_EQ(cam_x, c.cam_x) << c.map_width << " " << c.px;
        // The map is 12 * 8 = 96 pixels high, and centring on 64 would give 64 - 45 = 19, so the
        // lower edge holds the camera at 6.
        EXPECT_EQ(cam_y, 96 - 90);
    }
}

TEST_F(Frame, FadeFramesVeilThePicture) {
    load_pack(zip_archive({{"kelo.png", png_solid(64, 64, 0)}}));
    // Without warps nothing in the level can start a fade, so the one below is the test's own.
    entities.warp_count = 0;
    ASSERT_EQ(frame_pass(), 0);
    uint32_t lit = read_pixel(framebuffer, 80, 80);
    game_state = GAME_FADING_OUT;
    fade_level = 0;
    ASSERT_EQ(frame_pass(), 0);
    // A pass adds 15, so going from 0 to 255 takes 17 passes, the count that the warp tests below
    // run.
    EXPECT_EQ(fade_level, 15);
    EXPECT_EQ(read_pixel(framebuffer, 80, 80), lit);  // the frozen picture itself is untouched
}

namespace {

// Tells the game of a change without the window really going through it. SDL keeps the kind of
// window event in a single byte, hence the cast.
void window_event(SDL_WindowEventID id) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = Uint8(id);
    SDL_PushEvent(&e);
}

// The window's own pixel, as the last picture left it.
uint32_t window_pixel(int x, int y) {
    // A null target selects the window itself rather than the game's framebuffer, so what is read
    // includes whatever was laid over the picture.
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_Rect r = {x, y, 1, 1};
    uint32_t pixel = 0;
    // The last argument is the length of a row in bytes, here one pixel of four. In this format
    // red is the top byte and alpha the lowest.
    SDL_RenderReadPixels(renderer, &r, SDL_PIXELFORMAT_RGBA8888, &pixel, 4);
    return pixel;
}

}  // namespace

TEST_F(Frame, PauseFreezesTheWorldUnderAHalfVeil) {
    load_pack(zip_archive({{"kelo.png", png_solid(64, 64, 0xFFFFFFFF)}}));
    entities.warp_count = 0;
    // This key is not released in the test. The player would walk in every tick that ran, which
    // gives the frozen position below its meaning.
    key(SDL_SCANCODE_RIGHT, true);
    ASSERT_EQ(frame_pass(), 0);
    const uint32_t lit = window_pixel(80, 80);
    struct {
        const char *how;
        SDL_Scancode pause, resume;
    } cases[] = {{"P", SDL_SCANCODE_P, SDL_SCANCODE_P}, {"Pause", SDL_SCANCODE_PAUSE, SDL_SCANCODE_PAUSE}};
    for (const auto &c : cases) {
        // Down and up arrive in the same pass, so the pause has to turn on the press and must not
        // be undone by the release.
        key(c.pause, true);
        key(c.pause, false);
        ASSERT_EQ(frame_pass(), 0);
        ASSERT_TRUE(game_paused) << c.how;
        // A copy and not a reference, since it has to keep the values from the moment the pause
        // began.
        const entity before = entities.player;
        key(SDL_SCANCODE_S, true);  // pressed while paused: never reaches the world
        for (int i = 0; i < 30; i++) ASSERT_EQ(frame_pass(), 0);
        EXPECT_EQ(entities.player.x, before.x) << c.how;
        EXPECT_EQ(entities.player.anim_time, before.anim_time) << c.how;
        EXPECT_EQ(entities.player.state, before.state) << c.how;
        const uint32_t veiled = window_pixel(80, 80);
        // The shifts pick red, green and blue and leave out alpha. A half veil keeps 127 parts in
        // 255, so a channel of 255 comes out near 127; the margin of 2 allows for rounding.
        for (int shift : {24, 16, 8})
            EXPECT_NEAR(double((veiled >> shift) & 255), ((lit >> shift) & 255) * 127.0 / 255, 2) << c.how;
        key(c.resume, true);
        key(c.resume, false);
        ASSERT_EQ(frame_pass(), 0);
        EXPECT_FALSE(game_paused) << c.how;
        EXPECT_GT(entities.player.x, before.x) << c.how;  // right is still held: the world goes on
        // S went down during the pause and is still down, but its press must not be handed to the
        // world late, when the game goes on.
        EXPECT_EQ(input_now.pressed & INPUT_ATTACK, 0u) << c.how;
        // Releases the key, so that S in the next case is a fresh press again.
        key(SDL_SCANCODE_S, false);
    }
}

TEST_F(Frame, LosingFocusPausesAndOnlyThePlayerResumes) {
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_TRUE(game_paused);
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_EQ(frame_pass(), 0);
    // The focus coming back does not undo the pause it caused; that takes a key, as below, or a
    // tap, as in the next test.
    EXPECT_TRUE(game_paused);
    key(SDL_SCANCODE_P, true);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_FALSE(game_paused);
}

TEST_F(Frame, ATapPlaysOnAfterAPauseAndTheTappingFingerActsOnlyWhenPressedAgain) {
    // A phone player who comes back to a paused game has only the screen.
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_EQ(frame_pass(), 0);
    ASSERT_TRUE(game_paused);
    // Finger events print lines, which are caught here to keep them out of the test's output.
    testing::internal::CaptureStdout();
    finger_event(SDL_FINGERDOWN, 0, 0.9f);  // the jump strip
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_FALSE(game_paused);
    // The finger lies on the jump strip in the very pass that ends the pause, so its touch has to
    // be used up by the resume.
    EXPECT_EQ(input_now.pressed & INPUT_JUMP, 0u);  // the tap is not a jump
    finger_event(SDL_FINGERUP, 0, 0.9f);
    ASSERT_EQ(frame_pass(), 0);
    // A new touch with a new id, after the first finger was lifted in a pass of its own, counts as
    // a press in the ordinary way.
    finger_event(SDL_FINGERDOWN, 1, 0.9f);
    ASSERT_EQ(frame_pass(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(input_now.pressed & INPUT_JUMP, 0u);  // the next one is
    EXPECT_FALSE(game_paused);                      // and a tap never pauses
}

TEST_F(Frame, QuittingWorksWhilePaused) {
    // Set directly, so the test depends on neither the pause key nor a change of focus.
    pause_set(true);
    key(SDL_SCANCODE_Q, true, KMOD_LCTRL);
    EXPECT_EQ(frame_pass(), 1);
    // The first quit may leave events in the queue, and they would mix with the close event pushed
    // next.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    testing::internal::CaptureStderr();
    EXPECT_EQ(frame_pass(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quitting...\n");
}

TEST_F(Frame, AKeyBoundToAnInputKeepsThatMeaning) {
    const uint32_t jump = controls_keys[4];
    // Entry 4 is the key for jump, as the last check shows. With P bound there, the lookup of
    // bound keys has to win over the pause shortcut.
    controls_keys[4] = SDL_SCANCODE_P;
    key(SDL_SCANCODE_P, true);
    ASSERT_EQ(frame_pass(), 0);
    // The table is shared by the whole program, so the old key goes back for the tests that
    // follow.
    controls_keys[4] = jump;
    EXPECT_FALSE(game_paused);
    EXPECT_EQ(input_now.held, uint32_t(INPUT_JUMP));
}

TEST_F(Frame, F11AndAltEnterToggleFullscreen) {
    // The starting mode is not assumed: the first toggle must differ from it and the second must
    // return to it, whichever it was.
    const uint32_t before = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    key(SDL_SCANCODE_F11, true);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, before);
    key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, before);
}

TEST_F(Frame, AWarpToALevelThatCannotBeEnteredSaysWhyAndWorksAgain) {
    map_spec good;
    good.tilesets = {{8, "flags"}};
    good.layers = {std::vector<uint8_t>(12, 1)};
    // Eight bytes follow the layer's 12 cells, so cutting 12 off the end leaves 20 - 12 = 8 from
    // where the layer starts: the "needs 12 bytes, 8 left" of the message.
    const std::string whole = map_bytes(good);
    map_spec rejecting = good;  // makes a walker, then refuses the next one's property
    rejecting.entities = entity_group("walker", {{"x", "1"}}) + entity_group("walker", {{"size", "big"}});
    struct {
        const char *what;
        const char *target;
        std::string map;  // empty: no pack holds the level
        const char *line;
    } cases[] = {
        {"missing", "absent", "", "error: level absent: no pack holds it\n"},
        {"cut in its layers", "cut", whole.substr(0, whole.size() - 12),
         "error: level cut: layer 1 runs past the end of the map (needs 12 bytes, 8 left)\n"},
        {"wrong magic", "magic", "TMv9" + whole.substr(4),
         "error: level magic: unsupported level format (got 'TMv9' expected 'TMv1')\n"},
        {"an entity refused", "refusing", map_bytes(rejecting),
         "error: level refusing: walker at (?, ?): property \"size\" is not known to walker\n"},
    };
    for (const auto &c : cases) {
        load_level(FLAT);
        // The table gets heap copies of the bytes and the name, so that it does not point into
        // strings that belong to the test.
        if (!c.map.empty())
            res_push_map({memcpy(malloc(c.map.size()), c.map.data(), c.map.size()), c.map.size()}, strdup(c.target));
        warp_around_player(c.target, "8", "8");
        entities.player.health = 2;  // hit once already: a failed warp gives nothing back
        const entity before = entities.player;
        // Comparing this pointer later shows that the old map stayed in place and was not replaced
        // by an equal one.
        const tile_map *live = tilemap;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        ASSERT_EQ(frame_pass(), 0) << c.what;  // the tick in which the warp fires
        EXPECT_EQ(game_state, int(GAME_FADING_OUT)) << c.what;
        // These 17 passes take the fade from 0 to 17 * 15 = 255. The new level is tried when the
        // picture is fully dark; as it fails, the state turns to fading in with the old level
        // still there.
        for (int i = 0; i < 17; i++) {
            if (i == 3) key(SDL_SCANCODE_S, true);  // pressed during the fade and held
            ASSERT_EQ(frame_pass(), 0) << c.what;
        }
        EXPECT_EQ(fade_level, 255) << c.what;
        EXPECT_EQ(game_state, int(GAME_FADING_IN)) << c.what;
        for (int i = 0; i < 17; i++) ASSERT_EQ(frame_pass(), 0) << c.what;
        testing::internal::GetCapturedStdout();
        // Both fades lie inside the capture, so the whole text being this one line also shows that
        // the load is tried and reported once, not again in each pass.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_EQ(game_state, int(GAME_PLAYING)) << c.what;
        EXPECT_EQ(fade_level, 0) << c.what;
        EXPECT_EQ(tilemap, live) << c.what;
        // Compared in whole pixels, so a shift smaller than one pixel does not count as a move.
        EXPECT_EQ(entities.player.x / 16, before.x / 16) << c.what << ": the player stays where it was";
        EXPECT_EQ(entities.player.health, before.health) << c.what;
        // A level's entities are made in this second set, apart from the live one, so a level that
        // is refused halfway leaves the running world as it was.
        EXPECT_EQ(next_entities.actor_count, 0u) << c.what << ": what the level made is released";
        EXPECT_EQ(next_entities.actors[0].ext, nullptr) << c.what;
        ASSERT_EQ(frame_pass(), 0);
        // The key is still down, but its press came during the fade and must not reach the first
        // tick after it.
        EXPECT_EQ(input_now.pressed, 0u) << c.what << ": the press fell in the fade";
        key(SDL_SCANCODE_S, false);
        // Standing in the warp fires it no more; leaving and coming back does.
        for (int i = 0; i < 5; i++) ASSERT_EQ(frame_pass(), 0);
        EXPECT_EQ(game_state, int(GAME_PLAYING)) << c.what;
        // Sixty pixels clear the warp, which is 20 wide. The pass spent outside is what lets it
        // fire again, so moving out and back without that pass would not do.
        entities.player.x += 60 * 16;
        ASSERT_EQ(frame_pass(), 0);
        entities.player.x -= 60 * 16;
        testing::internal::CaptureStderr();
        ASSERT_EQ(frame_pass(), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(game_state, int(GAME_FADING_OUT)) << c.what << ": the warp works again";
        // Ends the fade by hand, so that the next case starts in a playing game.
        game_state = GAME_PLAYING;
    }
}

TEST_F(Frame, AWarpMakesTheNewLevelLiveUnderItsOwnName) {
    map_spec next;
    next.tilesets = {{8, "flags"}};
    next.width = 30, next.height = 12;
    // One byte a cell: 30 * 12 = 360.
    next.layers = {std::vector<uint8_t>(360, 0)};
    const std::string bytes = map_bytes(next);
    res_push_map({memcpy(malloc(bytes.size()), bytes.data(), bytes.size()), bytes.size()}, strdup("cellar"));
    warp_around_player("cellar", "100", "16");
    entities.player.health = 2;
    // One pass fires the warp and 17 passes of 15 darken the picture to 255; the new level is live
    // at the end of the last one, before the fade in.
    for (int i = 0; i < 1 + 17; i++) ASSERT_EQ(frame_pass(), 0);
    EXPECT_STREQ(level_current(), "cellar");  // its tune is the one that plays
    EXPECT_EQ(tilemap->width, 30u);
    // The warp's target is given in pixels, so 100 becomes 1600 units.
    EXPECT_EQ(entities.player.x, 100 * 16);
    // The player's health is carried into the new level, neither refilled nor reset.
    EXPECT_EQ(entities.player.health, 2);
}

#include "fixture.h"
#include "loader.h"
#include "main.h"
#include "tilemap.h"
#include "warp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        load_level(FLAT);
    }
    static inline const std::vector<std::string> FLAT = {
        "....................", "....................", "....................", "....................",
        "....................", "....................", "....................", "....................",
        "####################", "####################", "####################", "####################"};
};

void key(SDL_Scancode code, bool down, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
}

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
    EXPECT_EQ(input_held, uint32_t(INPUT_ATTACK));
    EXPECT_EQ(input_pressed, uint32_t(INPUT_ATTACK));
    key(SDL_SCANCODE_S, true, 0, 1);  // a repeat changes nothing
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, uint32_t(INPUT_ATTACK));
    EXPECT_EQ(input_pressed, 0u);
    key(SDL_SCANCODE_A, true, KMOD_LCTRL);  // Ctrl does not stop a bound key
    key(SDL_SCANCODE_LEFT, true);
    key(SDL_SCANCODE_LEFT, false);          // down and up between frames: no trace
    key(SDL_SCANCODE_Z, true);              // unbound
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, uint32_t(INPUT_ATTACK | INPUT_JUMP));
    EXPECT_EQ(input_pressed, uint32_t(INPUT_JUMP));
    key(SDL_SCANCODE_S, false);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, uint32_t(INPUT_JUMP));
}

TEST_F(Frame, CtrlQQuitsSilentlyAndCloseSaysQuitting) {
    testing::internal::CaptureStderr();
    key(SDL_SCANCODE_Q, true, KMOD_RCTRL);
    EXPECT_EQ(frame_pass(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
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
    EXPECT_EQ(input_held, uint32_t(INPUT_LEFT | INPUT_JUMP));
    EXPECT_EQ(out, "1 0 0.100000 0.500000\n1 3 0.900000 0.500000\n");
    EXPECT_EQ(touch.count, 2u);  // two fingers, two slots, whatever their ids
    testing::internal::CaptureStdout();
    finger_event(SDL_FINGERMOTION, 0, 0.5f);  // the middle strip gives nothing
    finger_event(SDL_FINGERUP, 3, 0.9f);
    key(SDL_SCANCODE_A, true);
    ASSERT_EQ(frame_pass(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(input_held, uint32_t(INPUT_JUMP));  // only the key now
    testing::internal::CaptureStdout();
    finger_event(SDL_FINGERMOTION, 0, 1.0f);  // x = 1.0 is column 5: nothing
    finger_event(SDL_FINGERMOTION, 7, 0.1f);  // a finger that never went down: ignored
    finger_event(SDL_FINGERUP, 8, 0.1f);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 0 1.000000 0.500000\n");
    EXPECT_EQ(input_held, uint32_t(INPUT_JUMP));
}

TEST_F(Frame, TouchWorksWhateverIdsTheSystemHandsOut) {
    testing::internal::CaptureStdout();
    // Twenty taps, as an X server counts its touch ids up for its whole life.
    for (SDL_FingerID id = 0; id < 20; id++) {
        finger_event(SDL_FINGERDOWN, id, 0.1f);
        finger_event(SDL_FINGERUP, id, 0.1f);
    }
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, 0u);
    struct {
        SDL_FingerID id;
        float x;
        uint32_t bit;
    } fingers[] = {{20, 0.1f, INPUT_LEFT}, {1000, 0.9f, INPUT_JUMP}, {SDL_FingerID(1) << 40, 0.7f, INPUT_ATTACK}};
    uint32_t expected = 0;
    for (const auto &f : fingers) {
        finger_event(SDL_FINGERDOWN, f.id, f.x);
        ASSERT_EQ(frame_pass(), 0);
        expected |= f.bit;
        EXPECT_EQ(input_held, expected) << f.id;
    }
    // Lifting in another order than they went down frees exactly their bits.
    finger_event(SDL_FINGERUP, 1000, 0.9f);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, uint32_t(INPUT_LEFT | INPUT_ATTACK));
    finger_event(SDL_FINGERUP, 20, 0.1f);
    finger_event(SDL_FINGERMOTION, SDL_FingerID(1) << 40, 0.3f);  // moves into the right strip
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, uint32_t(INPUT_RIGHT));
    finger_event(SDL_FINGERUP, SDL_FingerID(1) << 40, 0.3f);
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, 0u);
    testing::internal::GetCapturedStdout();
}

TEST_F(Frame, ASeventeenthFingerWaitsForAFreeSlot) {
    testing::internal::CaptureStdout();
    for (SDL_FingerID id = 100; id < 100 + MAX_FINGERS; id++) finger_event(SDL_FINGERDOWN, id, 0.5f);
    finger_event(SDL_FINGERDOWN, 999, 0.9f);  // no slot left: ignored
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, 0u);
    finger_event(SDL_FINGERMOTION, 999, 0.9f);  // still ignored
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, 0u);
    finger_event(SDL_FINGERUP, 105, 0.5f);
    finger_event(SDL_FINGERDOWN, 999, 0.9f);  // now it takes the freed slot
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_held, uint32_t(INPUT_JUMP));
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
        tilemap = &map;
        entities.player.x = c.px * 16;
        entities.player.y = 64 * 16;
        int cam_x, cam_y;
        camera_position(&cam_x, &cam_y);
        tilemap = live;
        EXPECT_EQ(cam_x, c.cam_x) << c.map_width << " " << c.px;
        EXPECT_EQ(cam_y, 96 - 90);
    }
}

TEST_F(Frame, WarpToMissingMapFadesOutAndBackToTheSameLevel) {
    entities.player.x = 40 * 16;
    entities.player.y = 64 * 16;
    warp *w = warp_new(&entities);
    warp_property(w, "x", "30");
    warp_property(w, "y", "50");
    warp_property(w, "width", "20");
    warp_property(w, "height", "20");
    warp_property(w, "map", "nowhere");
    tile_map *before = tilemap;
    ASSERT_EQ(frame_pass(), 0);  // the tick in which the warp fires
    EXPECT_EQ(game_state, int(GAME_FADING_OUT));
    std::vector<int> veils;
    for (int i = 0; i < 17; i++) {
        if (i == 3) key(SDL_SCANCODE_S, true);  // pressed during the fade and held
        ASSERT_EQ(frame_pass(), 0);
        veils.push_back(fade_level);
    }
    EXPECT_EQ(veils.back(), 255);
    EXPECT_EQ(game_state, int(GAME_FADING_IN));
    EXPECT_EQ(tilemap, before);
    EXPECT_EQ(entities.player.x, 40 * 16);
    for (int i = 0; i < 17; i++) ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(fade_level, 0);
    EXPECT_EQ(game_state, int(GAME_PLAYING));
    EXPECT_EQ(entities.projectile_count, 0u);  // the attack press fell in the fade
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(input_pressed, 0u);
    EXPECT_EQ(entities.projectile_count, 0u);
}

TEST_F(Frame, FadeFramesVeilThePicture) {
    load_pack(zip_archive({{"kelo.png", png_solid(64, 64, 0)}}));
    entities.warp_count = 0;
    ASSERT_EQ(frame_pass(), 0);
    uint32_t lit = read_pixel(framebuffer, 80, 80);
    game_state = GAME_FADING_OUT;
    fade_level = 0;
    ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(fade_level, 15);
    EXPECT_EQ(read_pixel(framebuffer, 80, 80), lit);  // the frozen picture itself is untouched
}

namespace {

// A clock the test moves by hand.
uint64_t fake_clock;
std::vector<uint32_t> sleeps;
uint64_t fake_now() { return fake_clock; }
void fake_sleep(uint32_t ms) {
    sleeps.push_back(ms);
    fake_clock += uint64_t(ms) * 1000 + 1;  // a microsecond clock; sleeping also takes a little
}

}  // namespace

TEST(Pacer, NeverWaitsWithWorkingVsync) {
    fake_clock = 0;
    sleeps.clear();
    frame_pacer p = pacer_start(true, 1000000, fake_now, fake_sleep);
    for (int i = 0; i < 200; i++) {
        fake_clock += 16667;  // the display hands frames back at 60 Hz
        pacer_wait(&p);
    }
    EXPECT_FALSE(p.pacing);
    EXPECT_TRUE(sleeps.empty());
}

TEST(Pacer, PacesFramesThatComeBackTooFast) {
    for (bool vsync : {true, false}) {
        fake_clock = 0;
        sleeps.clear();
        frame_pacer p = pacer_start(vsync, 1000000, fake_now, fake_sleep);
        std::vector<uint64_t> presented;
        for (int i = 0; i < 200; i++) {
            fake_clock += 300;  // frames come back in 0.3 ms
            presented.push_back(fake_clock);
            pacer_wait(&p);
        }
        EXPECT_TRUE(p.pacing) << vsync;
        EXPECT_FALSE(sleeps.empty()) << vsync;
        // Once pacing, passes are a sixtieth of a second apart on average.
        double interval = double(presented.back() - presented[100]) / 99;
        EXPECT_NEAR(interval, 1e6 / 60, 50) << vsync;
    }
}

namespace {

// A clock that the presents move: each reading is 0.3 ms after the last,
// as a renderer without working vertical sync hands frames back; once a
// second has passed a close event ends the loop.
bool quit_sent;
uint64_t quick_present_clock() {
    fake_clock += 300;
    if (fake_clock >= 1000000 && !quit_sent) {
        quit_sent = true;
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    return fake_clock;
}

}  // namespace

TEST_F(Frame, TheLoopStartsPacingAfterThirtyQuickPresents) {
    fake_clock = 0;
    sleeps.clear();
    particle *ticks = particle_add(entities);  // its life counts the ticks down
    ticks->life = 1000000;
    quit_sent = false;
    frame_pacer p = pacer_start(true, 1000000, quick_present_clock, fake_sleep);
    testing::internal::CaptureStderr();
    game_loop(&p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quitting...\n");
    EXPECT_TRUE(p.pacing);
    // Thirty quick frames (9 ms) pass unpaced; then a second of fake time
    // holds about sixty more, where unpaced it would hold over 3000.
    int passes = 1000000 - entities.particles[0].life;
    EXPECT_NEAR(passes, 30 + 60, 3);
}

TEST_F(Frame, FailedLevelChangeKeepsTheLevelAndReleasesWhatItMade) {
    // The target level creates a walker, then rejects a property.
    map_spec layout;
    layout.tilesets = {{8, "flags"}};
    layout.layers = {std::vector<uint8_t>(12, 0)};
    layout.entities = entity_group("walker", {{"x", "1"}}) + entity_group("walker", {{"size", "big"}});
    static std::string level = map_bytes(layout);
    res_push_map({memcpy(malloc(level.size()), level.data(), level.size()), level.size()}, strdup("broken"));
    warp *w = warp_new(&entities);
    warp_property(w, "x", "0"), warp_property(w, "y", "0");
    warp_property(w, "width", "200"), warp_property(w, "height", "200");
    warp_property(w, "map", "broken");
    tile_map *before = tilemap;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1 + 17 + 17; i++) ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "size\nbig\n");
    EXPECT_EQ(game_state, int(GAME_PLAYING));
    EXPECT_EQ(tilemap, before);
    EXPECT_EQ(next_entities.actor_count, 0u);  // the half-built walkers were released
    EXPECT_EQ(next_entities.actors[0].ext, nullptr);
}

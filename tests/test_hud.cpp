// SPDX-License-Identifier: Zlib
// What the game draws over the world of its own accord: the health hearts
// that --hud asks for, and the sign over the paused picture; both from the
// pack, both nothing without it.
#include "display.h"
#include "fixture.h"
#include "hud.h"
#include "loader.h"
#include "main.h"
#include "pause.h"
#include "playthrough.h"
#include "timing.h"
#include "world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t HEART_RED = 0xC43A40FF, OUTLINE = 0x181425FF, SIGN_WHITE = 0xF4EEDEFF;

std::vector<uint32_t> picture() {
    int cam_x, cam_y;
    camera_position(&cam_x, &cam_y);
    game_render(framebuffer, cam_x, cam_y);
    std::vector<uint32_t> pixels(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
    SDL_SetRenderTarget(renderer, framebuffer);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, pixels.data(), SCREEN_WIDTH * 4);
    SDL_SetRenderTarget(renderer, nullptr);
    return pixels;
}

// Pixels of a colour within the 7x7 box of heart i (2 pixels from the
// corner, a pixel apart).
// The default pack's hearts: 9 pixels square (a light ring round the dark
// outline), a pixel apart, 2 pixels from the corner.
constexpr int HEART_SIDE = 9, HEART_STEP = HEART_SIDE + 1;

int heart_pixels(const std::vector<uint32_t> &p, int i, uint32_t colour) {
    int n = 0;
    for (int y = 2; y < 2 + HEART_SIDE; y++)
        for (int x = 2 + HEART_STEP * i; x < 2 + HEART_STEP * i + HEART_SIDE; x++) n += p[size_t(y) * SCREEN_WIDTH + x] == colour;
    return n;
}

}  // namespace

TEST(Hud, HeartsShowTheHealthOnlyWhenAskedFor) {
    start_default_game();
    hud_enabled = false;
    const std::vector<uint32_t> plain = picture();
    hud_enabled = true;
    struct {
        int health, full;
    } cases[] = {{3, 3}, {2, 2}, {1, 1}};
    for (const auto &c : cases) {
        entities.player.health = c.health;
        const std::vector<uint32_t> shown = picture();
        for (int i = 0; i < 3; i++) {
            const bool full = i < c.full;
            EXPECT_EQ(heart_pixels(shown, i, HEART_RED) > 0, full) << c.health << " health, heart " << i;
            EXPECT_GT(heart_pixels(shown, i, OUTLINE), 10) << c.health << " health, heart " << i;
        }
        // Nothing else of the picture changes.
        for (int y = 0; y < SCREEN_HEIGHT; y++) {
            for (int x = 0; x < SCREEN_WIDTH; x++) {
                if (y < 2 + HEART_SIDE && x < 2 + HEART_STEP * 3) continue;
                ASSERT_EQ(shown[size_t(y) * SCREEN_WIDTH + x], plain[size_t(y) * SCREEN_WIDTH + x]) << x << ", " << y;
            }
        }
    }
    // A pack without the texture shows no hearts.
    headless_start();
    load_level({"....", "....", "####"});
    hud_enabled = false;
    const std::vector<uint32_t> bare = picture();
    hud_enabled = true;
    EXPECT_EQ(picture(), bare);
    hud_enabled = false;
}

TEST(Hud, TheTimerShowsTheRunsTimeOnlyWhenAskedFor) {
    // The run's time in the top right corner, from the pack's digit glyphs
    // (12 of 5x7, "0123456789:."): the ticks the world has run, counted
    // without a recording too, shown as the split lines show them.
    start_default_game();
    int w = 0, h = 0;
    const std::vector<uint32_t> glyphs = texture_pixels("digits", &w, &h);
    ASSERT_EQ(w, 60);
    ASSERT_EQ(h, 7);
    for (int i = 0; i < 60; i++) ASSERT_EQ(frame_pass(), 0);
    EXPECT_EQ(timing_run_ticks, 60u);
    const std::vector<uint32_t> plain = picture();
    hud_timer_enabled = true;
    struct {
        uint64_t ticks;
        const char *shown;
    } cases[] = {{60, "0:01.00"}, {3723, "1:02.05"}, {216000, "60:00.00"}};
    for (const auto &c : cases) {
        timing_run_ticks = c.ticks;
        const std::vector<uint32_t> shown = picture();
        const int length = int(strlen(c.shown)), left = SCREEN_WIDTH - 2 - 5 * length;
        for (int i = 0; i < length; i++) {
            const int glyph = int(strchr("0123456789:.", c.shown[i]) - "0123456789:.");
            for (int y = 0; y < 7; y++)
                for (int x = 0; x < 5; x++) {
                    const uint32_t want = glyphs[size_t(y) * w + glyph * 5 + x];
                    if ((want & 0xFF) == 0xFF) {
                        ASSERT_EQ(shown[size_t(2 + y) * SCREEN_WIDTH + left + 5 * i + x], want)
                            << c.shown << ": glyph " << i << " at " << x << ", " << y;
                    }
                }
        }
        for (int y = 0; y < SCREEN_HEIGHT; y++)
            for (int x = 0; x < SCREEN_WIDTH; x++)
                if (y >= 9 || x < left) {
                    ASSERT_EQ(shown[size_t(y) * SCREEN_WIDTH + x], plain[size_t(y) * SCREEN_WIDTH + x]) << x << ", " << y;
                }
    }
    hud_timer_enabled = false;
    timing_run_ticks = 0;
}

TEST(Hud, ThePausedPictureShowsTheSignThatSaysHowToGoOn) {
    // The sign, 48x18, centred across: "PAUSED" in white from its second
    // column; near the top of the picture when the player stands in its
    // lower half, near the bottom when in its upper half, never over the
    // player (16 pixels tall over its feet).
    struct {
        int player_y, sign_top;
    } cases[] = {{120, 6}, {16, 66}};
    for (const auto &c : cases) {
        start_default_game();
        entities.player.y = c.player_y * 16;
        ASSERT_EQ(frame_pass(), 0);
        pause_set(true);
        picture_show();
        int cam_x, cam_y;
        camera_position(&cam_x, &cam_y);
        const int feet = entities.player.y / 16 - cam_y;
        SDL_SetRenderTarget(renderer, nullptr);
        std::vector<uint32_t> window(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, window.data(), SCREEN_WIDTH * 4);
        int white = 0;
        for (int y = c.sign_top; y < c.sign_top + 18; y++)
            for (int x = 56; x < 104; x++) white += window[size_t(y) * SCREEN_WIDTH + x] == SIGN_WHITE;
        EXPECT_GT(white, 150) << "player at " << c.player_y;  // the letters' pixels
        EXPECT_EQ(window[size_t(c.sign_top) * SCREEN_WIDTH + 57], SIGN_WHITE) << "player at " << c.player_y;  // the P's top left
        EXPECT_TRUE(c.sign_top + 18 <= feet - 16 || c.sign_top >= feet) << "the sign covers the player's feet at row " << feet;
        // Outside the sign, nothing of it.
        for (int y = 0; y < SCREEN_HEIGHT; y++) {
            for (int x = 0; x < SCREEN_WIDTH; x++) {
                if (y >= c.sign_top && y < c.sign_top + 18 && x >= 56 && x < 104) continue;
                ASSERT_NE(window[size_t(y) * SCREEN_WIDTH + x], SIGN_WHITE) << x << ", " << y;
            }
        }
        pause_set(false);
    }
}

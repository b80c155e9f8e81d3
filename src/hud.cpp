// SPDX-License-Identifier: Zlib
#include "hud.h"

#include "display.h"
#include "loader.h"
#include "timing.h"

#include <cstdio>
#include <cstring>

// Draws hearts and times over the picture and picks the place of the pause sign. Textures are
// looked up by name on each call, and one that is absent or too small draws nothing. The run timer
// and the level time share draw_time, which formats the text and asks a callback where each glyph
// goes. The two flags here gate only the hearts and the run timer.
bool hud_enabled;
bool hud_timer_enabled;

namespace {

constexpr int HUD_MARGIN = 2;   // pixels from the picture's corner
constexpr int HEART_GAP = 1;    // pixels between hearts

}  // namespace

void hud_draw_health(const entity &player) {
    if (!hud_enabled) return;
    SDL_Texture *hearts = static_cast<SDL_Texture *>(res_get_texture("hud").data);
    int w = 0, h = 0;
    // Narrower than 2 pixels, half the texture would be no width at all.
    if (!hearts || SDL_QueryTexture(hearts, nullptr, nullptr, &w, &h) != 0 || w < 2 || h < 1) return;
    const int heart_w = w / 2;
    for (int i = 0; i < PLAYER_START_HEALTH; i++) {
        // Health 2 gives two full hearts and an empty one; health above the starting value adds no
        // hearts.
        const SDL_Rect src = {i < player.health ? 0 : heart_w, 0, heart_w, h};
        const SDL_Rect dst = {HUD_MARGIN + i * (heart_w + HEART_GAP), HUD_MARGIN, heart_w, h};
        SDL_RenderCopy(renderer, hearts, &src, &dst);
    }
}

namespace {

// Draws M:SS.hh of a time in ticks, glyph i of length where place(i, length,
// glyph width, glyph height) puts it; nothing when the pack has no usable
// digits.
template <typename Place>
void draw_time(uint64_t ticks, Place &&place) {
    SDL_Texture *digits = static_cast<SDL_Texture *>(res_get_texture(TIME_TEXTURE).data);
    constexpr char GLYPHS[] = "0123456789:.";
    constexpr int GLYPH_COUNT = sizeof GLYPHS - 1;
    int w = 0, h = 0;
    if (!digits || SDL_QueryTexture(digits, nullptr, nullptr, &w, &h) != 0 || w < GLYPH_COUNT || h < 1) return;
    // Multiplying first keeps the fraction of a second. 12345 hundredths then print as 2:03.45.
    const uint64_t hundredths = ticks * 100 / TICKS_PER_SECOND;
    char text[32];
    snprintf(text, sizeof text, "%llu:%02llu.%02llu", (unsigned long long)(hundredths / 6000),
             (unsigned long long)(hundredths / 100 % 60), (unsigned long long)(hundredths % 100));
    const int glyph_w = w / GLYPH_COUNT, length = int(strlen(text));
    for (int i = 0; i < length; i++) {
        // The format yields only digits, a colon and a point, so strchr finds each character.
        const int glyph = int(strchr(GLYPHS, text[i]) - GLYPHS);
        const SDL_Rect src = {glyph * glyph_w, 0, glyph_w, h};
        const SDL_Rect dst = place(i, length, glyph_w, h);
        SDL_RenderCopy(renderer, digits, &src, &dst);
    }
}

}  // namespace

void hud_draw_timer() {
    if (!hud_timer_enabled) return;
    draw_time(timing_run_ticks - timing_run_began, [](int i, int length, int glyph_w, int h) {
        // Aligned right, so extra minute digits grow leftwards: seven glyphs of 4 pixels start at
        // 160 - 2 - 28 = 130.
        return SDL_Rect{SCREEN_WIDTH - HUD_MARGIN - (length - i) * glyph_w, HUD_MARGIN, glyph_w, h};
    });
}

void hud_draw_time_at(uint64_t ticks, int x, int bottom) {
    draw_time(ticks, [x, bottom](int i, int length, int glyph_w, int h) {
        return SDL_Rect{x - length * glyph_w / 2 + i * glyph_w, bottom - h, glyph_w, h};
    });
}

SDL_Texture *hud_pause_sign() { return static_cast<SDL_Texture *>(res_get_texture("paused").data); }

int hud_pause_sign_top(int player_y, int sign_height) {
    constexpr int SIGN_MARGIN = 6;  // pixels from the picture's edge, clear of the hearts' row
    // A sign 20 high goes at row 6 for a player at row 45 or below, otherwise at 90 - 6 - 20 = 64.
    return player_y >= SCREEN_HEIGHT / 2 ? SIGN_MARGIN : SCREEN_HEIGHT - SIGN_MARGIN - sign_height;
}

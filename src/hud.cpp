// SPDX-License-Identifier: Zlib
#include "hud.h"

#include "display.h"
#include "loader.h"

bool hud_enabled;

namespace {

constexpr int HUD_MARGIN = 2;   // pixels from the picture's corner
constexpr int HEART_GAP = 1;    // pixels between hearts

}  // namespace

void hud_draw_health(const entity &player) {
    if (!hud_enabled) return;
    SDL_Texture *hearts = static_cast<SDL_Texture *>(res_get_texture("hud").data);
    int w = 0, h = 0;
    if (!hearts || SDL_QueryTexture(hearts, nullptr, nullptr, &w, &h) != 0 || w < 2 || h < 1) return;
    const int heart_w = w / 2;
    for (int i = 0; i < PLAYER_START_HEALTH; i++) {
        const SDL_Rect src = {i < player.health ? 0 : heart_w, 0, heart_w, h};
        const SDL_Rect dst = {HUD_MARGIN + i * (heart_w + HEART_GAP), HUD_MARGIN, heart_w, h};
        SDL_RenderCopy(renderer, hearts, &src, &dst);
    }
}

SDL_Texture *hud_pause_sign() { return static_cast<SDL_Texture *>(res_get_texture("paused").data); }

int hud_pause_sign_top(int player_y, int sign_height) {
    constexpr int SIGN_MARGIN = 6;  // pixels from the picture's edge, clear of the hearts' row
    return player_y >= SCREEN_HEIGHT / 2 ? SIGN_MARGIN : SCREEN_HEIGHT - SIGN_MARGIN - sign_height;
}

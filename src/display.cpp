// SPDX-License-Identifier: Zlib
#include "display.h"

#include "image.h"
#include "incbin.h"
#include "platform.h"
#include "timing.h"
#include "util.h"

#include <cstdio>

SDL_Window *window;
SDL_Renderer *renderer;
SDL_Texture *framebuffer;

INCBIN(_game_icon, ZOBRIT_ICON_PATH);

namespace {

// The scale from desktop display 0; a desktop whose size cannot be read
// leaves the scale as it is and makes the window resizable.
int desktop_scale(int scale, Uint32 *window_flags) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        *window_flags |= SDL_WINDOW_RESIZABLE;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "couldnt get desktop size", SDL_GetError(), nullptr);
        util_say("info: couldnt get desktop size %s\n", SDL_GetError());
        return scale;
    }
    scale = mode.w / 320 < mode.h / 180 ? mode.w / 320 : mode.h / 180;
    if (scale == 0) scale = 1;
    if (platform_has_display_modes() && timing_rate_too_slow(mode.refresh_rate))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "refresh rate",
                                 "this game currently only runs well on 60Hz displays", nullptr);
    return scale;
}

// The largest scale whose window one of the displays shows whole; 0 when
// no display's size can be read.
int largest_display_scale() {
    int largest = 0;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(i, &mode) != 0) continue;
        const int fit = mode.w / SCREEN_WIDTH < mode.h / SCREEN_HEIGHT ? mode.w / SCREEN_WIDTH : mode.h / SCREEN_HEIGHT;
        if (fit > largest) largest = fit;
    }
    return largest;
}

// A scale asked for is lowered to what a display can show: a larger window
// only costs memory for pixels no one sees.
int shown_scale(int scale) {
    if (!platform_has_display_modes()) return scale;
    const int largest = largest_display_scale();
    if (largest < 1 || scale <= largest) return scale;
    util_say("warn: --scale=%d: no display shows a window that large; using %d, the largest that fits\n", scale,
             largest);
    return largest;
}

}  // namespace

int display_open(int scale, Uint32 window_flags, bool whole_pixels) {
    if (scale <= 0) scale = desktop_scale(scale, &window_flags);
    else scale = shown_scale(scale);
    window = SDL_CreateWindow(":3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, SCREEN_WIDTH * scale,
                              SCREEN_HEIGHT * scale, window_flags | SDL_WINDOW_HIDDEN | platform_window_flags());
    if (!window) {
        util_say("error: cannot create window: %s\n", SDL_GetError());
        return 1;
    }
    platform_window_made(window);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) {
        util_say("error: cannot create renderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RenderSetLogicalSize(renderer, SCREEN_WIDTH, SCREEN_HEIGHT);
    // Whole pixels: the picture grows by whole steps only, with black
    // borders, so no row or column of game pixels is wider than another.
    if (whole_pixels) SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    framebuffer = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!framebuffer) {
        util_say("error: cannot create render target: %s\n", SDL_GetError());
        return 1;
    }
    return 0;
}

void display_set_icon() {
    unsigned error = 0;
    plum_image *image = plum_load_image(_game_icon, size_t(_game_icon_end - _game_icon),
                                        PLUM_COLOR_32 | PLUM_ALPHA_INVERT, &error);
    if (!image) {
        util_say("error: libplum: %s\n", plum_get_error_text(error));
        return;
    }
    SDL_Surface *surface = SDL_CreateRGBSurfaceFrom(image->data, int(image->width), int(image->height), 32,
                                                    int(image->width * 4), 0x000000FF, 0x0000FF00, 0x00FF0000,
                                                    0xFF000000);
    if (!surface) {
        plum_destroy_image(image);
        util_say("error: SDL2: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
    plum_destroy_image(image);
}

void display_toggle_fullscreen() {
    if (platform_page_fullscreen()) return;  // the page itself answers F11 and Alt+Enter
    const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
    if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        util_say("warn: cannot toggle fullscreen: %s\n", SDL_GetError());
}

void display_present(SDL_Texture *picture, int veil, SDL_Texture *sign, int sign_top) {
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    SDL_Rect all = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    SDL_RenderCopy(renderer, picture, &all, &all);
    if (veil >= 0) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, Uint8(veil));
        SDL_RenderFillRect(renderer, &all);
    }
    int w = 0, h = 0;
    if (sign && SDL_QueryTexture(sign, nullptr, nullptr, &w, &h) == 0) {
        const SDL_Rect at = {(SCREEN_WIDTH - w) / 2, sign_top, w, h};
        SDL_RenderCopy(renderer, sign, nullptr, &at);
    }
    SDL_RenderPresent(renderer);
}

bool display_presents_wait() {
    SDL_RendererInfo info;
    const bool vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    return platform_present_waits(vsync);
}

void display_close() {
    // A tick that ended the game may have left the framebuffer as the
    // target; SDL leaks the target's state when destroyed with one set.
    if (renderer) SDL_SetRenderTarget(renderer, nullptr);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    renderer = nullptr;
    framebuffer = nullptr;
    window = nullptr;
}

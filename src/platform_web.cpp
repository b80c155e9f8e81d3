// SPDX-License-Identifier: Zlib
// The platform layer in a browser: files read into memory from the page's
// file system, SDL_mixer linked in, and the page's animation frames driving
// the loop; the page learns of the first picture, of the end and of a
// failed start.
#include "platform.h"

#include "util.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>

int platform_map_file(FILE *, uint64_t, platform_file_view *) { return 1; }  // files are read whole

void platform_view_done_with(const platform_file_view &, const void *, uint64_t) {}

void platform_view_close(platform_file_view *view) {
    free(const_cast<unsigned char *>(view->data));
    *view = {};
}

void platform_memory_init() {}
const platform_allocator *platform_sdl_allocator() { return nullptr; }

char *platform_default_pack_path(const char *argv0) { return platform_pack_in_program_folder(argv0); }

void *platform_mixer_function(const char *name) {
    static const struct {
        const char *name;
        void *function;
    } linked[] = {
        {"Mix_Init", reinterpret_cast<void *>(Mix_Init)},
        {"Mix_Quit", reinterpret_cast<void *>(Mix_Quit)},
        {"Mix_OpenAudio", reinterpret_cast<void *>(Mix_OpenAudio)},
        {"Mix_CloseAudio", reinterpret_cast<void *>(Mix_CloseAudio)},
        {"Mix_AllocateChannels", reinterpret_cast<void *>(Mix_AllocateChannels)},
        {"Mix_Volume", reinterpret_cast<void *>(Mix_Volume)},
        {"Mix_VolumeMusic", reinterpret_cast<void *>(Mix_VolumeMusic)},
        {"Mix_LoadWAV_RW", reinterpret_cast<void *>(Mix_LoadWAV_RW)},
        {"Mix_FreeChunk", reinterpret_cast<void *>(Mix_FreeChunk)},
        {"Mix_PlayChannelTimed", reinterpret_cast<void *>(Mix_PlayChannelTimed)},
        {"Mix_HaltChannel", reinterpret_cast<void *>(Mix_HaltChannel)},
        {"Mix_LoadMUSType_RW", reinterpret_cast<void *>(Mix_LoadMUSType_RW)},
        {"Mix_FreeMusic", reinterpret_cast<void *>(Mix_FreeMusic)},
        {"Mix_FadeInMusic", reinterpret_cast<void *>(Mix_FadeInMusic)},
        {"Mix_FadeOutMusic", reinterpret_cast<void *>(Mix_FadeOutMusic)},
        {"Mix_HaltMusic", reinterpret_cast<void *>(Mix_HaltMusic)},
        {"Mix_FadeOutChannel", reinterpret_cast<void *>(Mix_FadeOutChannel)},
    };
    for (const auto &f : linked)
        if (strcmp(f.name, name) == 0) return f.function;
    return nullptr;
}
void platform_mixer_close() {}

bool platform_has_display_modes() { return false; }
// The only renderer is OpenGL ES: the window is made for it at once rather
// than made again when the renderer is created.
uint32_t platform_window_flags() { return SDL_WINDOW_OPENGL; }

namespace {
SDL_Window *page_window;
}  // namespace

// The page's canvas fills its screen area and its drawing buffer is as many
// pixels as the device shows of it: the page hands that size here each time
// it changes (a resize, fullscreen, a new device pixel ratio), and the game
// draws at it, its picture scaled by whole steps with black borders, so every
// game pixel is the same number of device pixels at any ratio.
extern "C" EMSCRIPTEN_KEEPALIVE void zobrit_canvas_size(int width, int height) {
    // A drawing buffer past 8192 pixels a side is more than any screen
    // shows, and more than some devices can make.
    if (!page_window || width < 1 || height < 1 || width > 8192 || height > 8192) return;
    SDL_SetWindowSize(page_window, width, height);
}

void platform_window_made(SDL_Window *window) {
    page_window = window;
    EM_ASM(if (typeof zobritSizeCanvas === "function") zobritSizeCanvas(););
}
// The browser calls each pass at its animation frame, the display's beat.
bool platform_present_waits(bool) { return true; }

namespace {

timing_clock *browser_clock;
platform_pass_fn browser_run_pass;
platform_end_fn browser_end;
uint64_t browser_passes;

void browser_pass() {
    const uint64_t pass = browser_passes++;
    const int ended = browser_run_pass(browser_clock, pass);
    // The page learns when the first picture is drawn.
    if (pass == 0) EM_ASM(if (typeof zobritShown === "function") zobritShown(););
    if (!ended) return;
    emscripten_cancel_main_loop();
    browser_end();
    // The page shows how to play again; the game itself has ended.
    EM_ASM(if (typeof zobritEnded === "function") zobritEnded(););
}

}  // namespace

bool platform_run_loop(timing_clock *clock, platform_pass_fn pass, platform_end_fn end) {
    browser_clock = clock;
    browser_run_pass = pass;
    browser_end = end;
    emscripten_set_main_loop(browser_pass, 0, false);  // at the browser's animation frames
    return true;
}

// Blocking stops the page.
bool platform_may_block() { return false; }
void platform_console_open() {}
void platform_start_failed(const char *advice) {
    EM_ASM({ if (typeof zobritFailed === "function") zobritFailed($0 ? UTF8ToString($0) : ""); }, advice);
}
// Only the page's own key handler may ask for fullscreen.
bool platform_page_fullscreen() { return true; }
// A pad's press counts as a gesture: sound waiting for one may start.
void platform_pad_pressed() { EM_ASM(if (typeof resumeAudio === "function") resumeAudio();); }

int platform_keep_picture(const char *name, const std::string &png, std::string *where, why_buffer *) {
    // A download: the browser keeps it where the player keeps downloads.
    EM_ASM({
        const bytes = HEAPU8.slice($1, $1 + $2);
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob([bytes], {type: "image/png"}));
        link.download = UTF8ToString($0) + ".png";
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, name, png.data(), png.size());
    *where = std::string("a download, ") + name + ".png";
    return 0;
}

// The page's touch surface (the whole area under its bar, split in strips as
// the page draws them) hands its touches here, a finger's place as a
// fraction of that area, as SDL gives one of the window: kind 0 down, 1
// moved, 2 up.
//
// SDL's renderer maps each finger's place in the window into its picture
// (clamping places beside the picture to its edge), but the page's places
// are of its whole touch area: they go in mapped the other way, and come out
// of that mapping as the page gave them.
namespace {
void through_renderer(float *x, float *y) {
    SDL_Renderer *renderer = page_window ? SDL_GetRenderer(page_window) : nullptr;
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w < 1 || h < 1) return;
    SDL_Rect view;
    float scale_x = 1, scale_y = 1;
    SDL_RenderGetViewport(renderer, &view);
    SDL_RenderGetScale(renderer, &scale_x, &scale_y);
    *x = (float(view.x) + *x * float(view.w)) * scale_x / float(w);
    *y = (float(view.y) + *y * float(view.h)) * scale_y / float(h);
}
}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void zobrit_touch(int kind, double finger, float x, float y) {
    through_renderer(&x, &y);
    SDL_Event event = {};
    event.type = kind == 0 ? SDL_FINGERDOWN : kind == 1 ? SDL_FINGERMOTION : SDL_FINGERUP;
    event.tfinger.timestamp = SDL_GetTicks();
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = SDL_FingerID(finger);
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.pressure = kind == 2 ? 0.0f : 1.0f;
    SDL_PushEvent(&event);
}

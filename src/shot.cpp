// SPDX-License-Identifier: Zlib
#include "shot.h"

#include "display.h"
#include "image.h"
#include "platform.h"
#include "util.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The picture's pixels, red, green, blue and alpha bytes, read from the
// render target it is drawn into.
int read_picture(std::vector<uint8_t> *pixels) {
    // Four bytes a pixel: at 160x90 that is 57600, and the read below uses the matching row pitch
    // of SCREEN_WIDTH * 4.
    pixels->assign(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT * 4, 0);
    SDL_Texture *was = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, framebuffer);
    const int failed = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels->data(), SCREEN_WIDTH * 4);
    // Put back before the result is returned, so a failed read also leaves later drawing on the
    // target it had.
    SDL_SetRenderTarget(renderer, was);
    return failed;
}

// Repeats each pixel as a scale by scale block by dividing output coordinates: at scale 3, output
// column 7 takes source column 2. The scale must be at least 1.
std::vector<uint8_t> enlarged(const std::vector<uint8_t> &pixels, int scale) {
    const size_t width = size_t(SCREEN_WIDTH) * size_t(scale);
    std::vector<uint8_t> out(width * size_t(SCREEN_HEIGHT) * size_t(scale) * 4);
    for (size_t y = 0; y < size_t(SCREEN_HEIGHT) * size_t(scale); y++)
        for (size_t x = 0; x < width; x++)
            memcpy(&out[(y * width + x) * 4], &pixels[((y / size_t(scale)) * SCREEN_WIDTH + x / size_t(scale)) * 4], 4);
    return out;
}

// Encodes wholly in memory first, so a failed encoding hands nothing to the platform. Either
// failure prints its own line, and callers just return 1.
int keep(const std::vector<uint8_t> &pixels, int width, int height, const std::string &name, std::string *where) {
    std::string png;
    why_buffer why = {};
    if (plum_store_png(pixels.data(), uint32_t(width), uint32_t(height), &png)) {
        util_say("error: screenshot: the picture cannot be encoded\n");
        return 1;
    }
    if (platform_keep_picture(name.c_str(), png, where, &why)) {
        util_say("error: screenshot: %s\n", why.text);
        return 1;
    }
    return 0;
}

}  // namespace

int shot_take() {
    std::vector<uint8_t> pixels;
    if (read_picture(&pixels)) {
        util_say("error: screenshot: %s\n", SDL_GetError());
        return 1;
    }
    char name[64];
    const time_t now = time(nullptr);
    struct tm local = {};
#ifdef _WIN32
    // The two systems' functions take their arguments in opposite order.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    strftime(name, sizeof name, "zobrit-%Y%m%d-%H%M%S", &local);
    std::string where, where_large;
    if (keep(pixels, SCREEN_WIDTH, SCREEN_HEIGHT, name, &where)) return 1;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    // Whole division, and the tighter side decides: a 1000x720 output gives min(6, 8) = 6. An
    // output smaller than the picture gives 0, which skips the enlargement below.
    int scale = std::min(w / SCREEN_WIDTH, h / SCREEN_HEIGHT);
    scale = scale > SHOT_MAX_SCALE ? SHOT_MAX_SCALE : scale;
    // If this one fails, the plain picture is already kept, though the result is 1.
    if (scale > 1 && keep(enlarged(pixels, scale), SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale,
                          std::string(name) + "-x" + std::to_string(scale), &where_large))
        return 1;
    util_say("info: the picture is kept as %s%s%s\n", where.c_str(), where_large.empty() ? "" : " and ", where_large.c_str());
    return 0;
}

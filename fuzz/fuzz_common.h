// SPDX-License-Identifier: Zlib
// Shared set-up for the fuzzers: a software renderer on a surface, so that
// textures and maps are made exactly as in the game, without a display.
#pragma once

#include "display.h"
#include "loader.h"

#include <SDL2/SDL.h>

#include <cstdlib>

inline void fuzz_start_renderer() {
    if (renderer) return;
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 160, 90, 32, SDL_PIXELFORMAT_RGBA8888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) abort();
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

// SPDX-License-Identifier: Zlib
// One pass of the floor SDL sets: clear a 160x90 target, copy it to the
// window and present. The same code serves the frame and start-up figures.
// Its colour is its own, so that a watcher of the screen (the start-up
// figure under Wine) can tell its first picture from an empty window.
#pragma once

#include <SDL2/SDL.h>

constexpr Uint8 MINIMAL_RED = 0x28, MINIMAL_GREEN = 0x50, MINIMAL_BLUE = 0x78;

inline void minimal_frame(SDL_Renderer *renderer, SDL_Texture *target) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    static const SDL_Rect all = {0, 0, 160, 90};
    SDL_SetRenderTarget(renderer, target);
    SDL_SetRenderDrawColor(renderer, MINIMAL_RED, MINIMAL_GREEN, MINIMAL_BLUE, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, target, &all, &all);
    SDL_RenderPresent(renderer);
}

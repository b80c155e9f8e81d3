// SPDX-License-Identifier: Zlib
// One pass of the floor SDL sets: clear a 160x90 target, copy it to the
// window and present. The same code serves the frame and start-up figures.
#pragma once

#include <SDL2/SDL.h>

inline void minimal_frame(SDL_Renderer *renderer, SDL_Texture *target) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    static const SDL_Rect all = {0, 0, 160, 90};
    SDL_SetRenderTarget(renderer, target);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, target, &all, &all);
    SDL_RenderPresent(renderer);
}

// SPDX-License-Identifier: Zlib
// The floor SDL itself sets: a window, a renderer and a 160x90 target that is
// cleared, copied to the window and presented, and nothing else.
#include "minimal_frame.h"

#include <cstdlib>

int main(int argc, char **argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 1000000;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window *window = SDL_CreateWindow(":3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 160, 90, 0);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) return 1;
    SDL_RenderSetLogicalSize(renderer, 160, 90);
    SDL_Texture *target = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, 160, 90);
    for (int i = 0; i < frames; i++) minimal_frame(renderer, target);
    SDL_Quit();
    return 0;
}

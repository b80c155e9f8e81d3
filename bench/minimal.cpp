// SPDX-License-Identifier: Zlib
// The floor SDL itself sets: a window, a renderer and a 160x90 target that is
// cleared, copied to the window and presented, and nothing else.
#include "minimal_frame.h"

#include <cstdlib>

int main(int argc, char **argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 1000000;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    // Made hidden and shown once the renderer is there, as the game does: the
    // OpenGL renderer makes the window again, and on Windows a window made
    // again after it was shown costs seconds under Wine.
    SDL_Window *window =
        SDL_CreateWindow(":3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 160, 90, SDL_WINDOW_HIDDEN);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) return 1;
    SDL_RenderSetLogicalSize(renderer, 160, 90);
    SDL_Texture *target = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, 160, 90);
    SDL_ShowWindow(window);
    for (int i = 0; i < frames; i++) {
        minimal_frame(renderer, target);
        // Where vsync waits for nothing (an X server without a display), a
        // loop that presents flat out floods the server and slows whoever
        // watches the screen: pace it as a display would.
        SDL_Delay(16);
    }
    SDL_Quit();
    return 0;
}

// SPDX-License-Identifier: Zlib
// The window, the renderer and the 160x90 picture they show: opening at a
// whole multiple of the picture, the icon, fullscreen, presenting.
#pragma once

#include <SDL2/SDL.h>

// The picture the game draws, in its own pixels.
constexpr int SCREEN_WIDTH = 160;
constexpr int SCREEN_HEIGHT = 90;

extern SDL_Window *window;
extern SDL_Renderer *renderer;
extern SDL_Texture *framebuffer;  // the picture, a render target

// Chooses the scale (from the desktop when scale is 0 or less), creates the
// hidden window, the renderer and the render target `framebuffer`. SDL's
// video must be started. With whole_pixels, every game pixel is the same
// number of window pixels at any window size. 0 ok; 1 with one line on stderr.
int display_open(int scale, Uint32 window_flags, bool whole_pixels = false);

// Decodes the embedded icon and sets it on the window; a failure prints one
// line and the game goes on without an icon.
void display_set_icon();

// Fullscreen at desktop resolution, and back.
void display_toggle_fullscreen();

// Puts the picture on the window, under a black veil of the given alpha
// (none when negative) and a sign over that (when not null), centred
// across with its top at row sign_top, and presents it.
void display_present(SDL_Texture *picture, int veil, SDL_Texture *sign = nullptr, int sign_top = 0);

// Whether a present waits for the display's beat.
bool display_presents_wait();

// Destroys the renderer and the window.
void display_close();

// SPDX-License-Identifier: Zlib
// What the game draws over the world of its own accord: the player's health
// in a corner when asked for (--hud), and the sign over the paused picture.
// Both come from pack textures, so mods restyle them; a pack without them
// shows nothing.
#pragma once

#include "entity.h"

#include <SDL2/SDL.h>

// Draws the health in the top left corner of the current render target:
// one heart a point of the player's starting health, full or empty, from
// the texture "hud" (a full heart in its left half, an empty one in its
// right). Only when hud_enabled.
extern bool hud_enabled;
void hud_draw_health(const entity &player);

// Draws the run's time (timing_run_ticks, as the split lines count them,
// since the run the player sees began) in the top right corner, as M:SS.hh,
// from the texture TIME_TEXTURE: twelve glyphs of equal width side by side,
// "0123456789:.". Only when hud_timer_enabled.
constexpr char TIME_TEXTURE[] = "digits";
extern bool hud_timer_enabled;
void hud_draw_timer();
// Draws a time of that many ticks the same way, centred over (x, bottom).
void hud_draw_time_at(uint64_t ticks, int x, int bottom);

// The sign shown over the paused picture: the texture "paused", or null.
SDL_Texture *hud_pause_sign();
// The row the sign's top goes at, for a player whose feet are at row
// player_y of the picture: near the top when the player is in its lower
// half, else near the bottom, so that the sign never covers the player.
int hud_pause_sign_top(int player_y, int sign_height);

// SPDX-License-Identifier: Zlib
// The worlds: the live one that plays and is drawn, and the staging one a
// level is built into before it goes live; the tick's passes over the live
// world, its picture, and the camera that follows the player.
#pragma once

#include "entity.h"

#include <SDL2/SDL.h>

struct tile_map;

extern tile_map *tilemap;       // the live level's map
extern tile_map *next_tilemap;  // the map being built for the next level
extern world entities;          // the live world
extern world next_entities;     // the staging world
extern SDL_Texture *particle_tex;

// Releases every live actor of w and empties its actor and warp tables.
void entities_free(world *w);

// Advances the live world one tick; 1 when the player has died.
int game_update();
// Draws the live world into target as the camera at (cam_x, cam_y) sees it.
void game_render(SDL_Texture *target, int cam_x, int cam_y);
// Puts that picture on the window.
void game_render_flush(SDL_Texture *target);

// The camera for the live player and map: centred on the player and kept
// inside the map.
void camera_position(int *cam_x, int *cam_y);

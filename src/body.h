// SPDX-License-Identifier: Zlib
// Bodies that move through the tile map: the 4x4 collision box at the feet
// that the player and the enemies share, and walking under gravity.
#pragma once

#include "entity.h"

// OR of the flags of every tile the 4x4 box at subpixel (x, y) touches
// (x the middle of the feet, y their bottom).
uint32_t body_collide(int32_t x, int32_t y);
// The same box in a given map rather than the live one.
struct tile_map;
uint32_t body_collide_in(const tile_map *map, int32_t x, int32_t y);
// The hit box in pixels around the feet: x-2..x+2, y-4..y.
void body_hitbox(entity *e);
// Friction toward 0 by 2 a tick (when asked), then the clamp to +-max.
int32_t body_brake(int32_t v, bool friction, int32_t max);
// One tick of walking under gravity, shared by the player and the walker:
// push (-1, 0, +1) or friction, the speed held to +-max_speed, the step and
// the snap out of solid tiles, facing, the fall, hazards and the hit box.
// Returns 1 when the body stands on ground after the step.
int body_walk(entity *e, int push, int32_t max_speed);

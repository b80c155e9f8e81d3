// SPDX-License-Identifier: Zlib
// What walkers and fliers share: taking hits, drawing, the collision box,
// the animation tail, removal, map numbers, and their bullets.
#pragma once

#include "body.h"
#include "entity.h"
#include "mapfile.h"

#include <span>

constexpr int32_t ENEMY_INVULNERABLE_TICKS = 60;
constexpr int32_t BULLET_LIFETIME = 300;
constexpr int32_t BULLET_SPEED = 16;

// Takes a hit unless invulnerable: 60 ticks of invulnerability, the health
// loss and four particles.
int enemy_hurt(entity *e, int damage);
// 16x16 frame at the feet; left-facing frames lie 16 pixels lower; blinks
// while invulnerable.
int enemy_draw(entity *e, int cam_x, int cam_y);

// End of every update: invulnerability and animation count down.
void enemy_tail(entity *e, std::span<const anim_frame> anims);
// Releases the actor and lowers the live count; the update then returns 1.
int enemy_remove(entity *e);
// The same for an enemy killed in the world, with its sound.
int enemy_die(entity *e);

// Fires a bullet from 3 pixels above the shooter's feet.
void bullet_fire(const entity *shooter, int32_t vx, int32_t vy, int32_t facing);
int bullet_update(projectile *p);
int bullet_draw(projectile *p, int cam_x, int cam_y);
void bullet_free(projectile *p);

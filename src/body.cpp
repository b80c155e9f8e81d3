// SPDX-License-Identifier: Zlib
#include "body.h"

#include "loader.h"
#include "tilemap.h"
#include "world.h"

// Moves a body one tick through the tile map and answers what its box touches. Positions are in
// sixteenths of a pixel, so probes divide by 16 first. body_walk settles the sideways step before
// the fall, so the second probe uses the corrected x, and refreshes the hit box last.
uint32_t body_collide(int32_t x, int32_t y) { return body_collide_in(tilemap, x, y); }

uint32_t body_collide_in(const tile_map *map, int32_t x, int32_t y) {
    return tilemap_area(map, x / 16 - 2, y / 16 - 4, x / 16 + 2, y / 16);
}

void body_hitbox(entity *e) {
    e->hit_left = uint32_t(e->x / 16 - 2);
    e->hit_right = uint32_t(e->x / 16 + 2);
    e->hit_top = uint32_t(e->y / 16 - 4);
    e->hit_bottom = uint32_t(e->y / 16);
}

int32_t body_brake(int32_t v, bool friction, int32_t max) {
    if (friction) {
        if (v > 2) v -= 2;
        else if (v < -2) v += 2;
        else v = 0;
    }
    if (v > max) v = max;
    if (v < -max) v = -max;
    return v;
}

int body_walk(entity *e, int push, int32_t max_speed) {
    constexpr int32_t LANDED_FALL_SPEED = 16;  // keeps the feet pressed into the floor
    e->vx = body_brake(e->vx + push, push == 0, max_speed);
    e->x += e->vx;
    uint32_t h = body_collide(e->x, e->y);
    if (h & TILE_SOLID) {
        // Puts the box's leading side, 32 subpixels from x, on a 128-subpixel tile edge: moving
        // left at x 1000, the side at 968 is 72 past an edge, so x grows by 56 to 1056.
        if (e->vx < 0) e->x += 128 - ((e->x - 32) % 128);
        else if (e->vx > 0) e->x -= (e->x + 32) % 128;
        e->vx = 0;
    }
    if (e->vx < 0) e->facing = -1;
    if (e->vx > 0) e->facing = 1;

    if (e->vy < MAX_FALL_SPEED) e->vy += 1;
    // Far below every map a fall stops deepening, so y never overflows; rising
    // (a jump, a spring) still moves.
    if (e->vy < 0 || e->y < FALL_FLOOR_Y) e->y += e->vy;
    uint32_t v = body_collide(e->x, e->y);
    int grounded = 0;
    if (v & TILE_SOLID) {
        if (e->vy < 0) {
            e->y += 128 - ((e->y - 64) % 128);
            e->vy = 0;
        } else if (e->vy > 0) {
            e->y -= e->y % 128;
            e->vy = LANDED_FALL_SPEED;
            grounded = 1;
        }
    }
    // h was read before the wall snap, so a hazard touched only by the sideways step still hurts.
    if ((h | v) & TILE_HAZARD) e->hurt(e, 1);
    body_hitbox(e);
    return grounded;
}

// SPDX-License-Identifier: Zlib
// The flier: a flying enemy that loops along a path, chases the player and
// fires aimed shots.
#pragma once

#include "entity.h"

#include <cstddef>

enum flier_state : uint32_t {
    FLIER_IDLE = 1,
    FLIER_PATROL = 2,
    FLIER_ALERT = 3,
    FLIER_CHASE = 4,
    FLIER_AIM = 6,
};

struct path_point {
    int32_t x, y;
};

struct flier_data {
    int32_t idle_time;
    int32_t attack_delay;
    int32_t attack_delay2;
    int32_t attack_repeat;
    path_point *path;
    size_t path_index;
    size_t path_length;
    bool reached_x;
    bool reached_y;
};

// Claims the next actor slot of w; null when the table is full.
// The pack texture fliers are drawn from.
constexpr char FLIER_TEXTURE[] = "flier";

entity *flier_new(world *w);
// 0 for a known key, 1 for an unknown key or a malformed "path".
int flier_property(entity *e, const char *key, const char *value);
// The first update: removes a flier without a path, else hands over to
// flier_update for this same tick.
int flier_init(entity *e);
int flier_update(entity *e);
void flier_free(entity *e);

// The velocity of an aimed shot at a target dx, dy subpixels away.
void flier_aim(int32_t dx, int32_t dy, int32_t *vx, int32_t *vy);

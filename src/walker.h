// SPDX-License-Identifier: Zlib
// The walker: a ground enemy that patrols its platform, keeps its distance
// from the player and shoots at the player's height.
#pragma once

#include "entity.h"

enum walker_state : uint32_t {
    WALKER_FALL = 1,
    WALKER_IDLE = 2,
    WALKER_PATROL = 3,
    WALKER_ALERT = 4,
    WALKER_APPROACH = 5,
    WALKER_RETREAT = 6,
    WALKER_TURN = 7,
    WALKER_AIM = 8,
};

struct walker_data {
    int32_t idle_time;
    int32_t attack_delay;
    int32_t attack_delay2;
    int32_t attack_repeat;
    uint32_t detection_range;
    uint32_t give_up_range;
    int32_t direction;
};

// Claims the next actor slot of w; null when the table is full.
// The pack texture walkers are drawn from.
constexpr char WALKER_TEXTURE[] = "enemy";

entity *walker_new(world *w);
// 0 for a known key, 1 otherwise.
int walker_property(entity *e, const char *key, const char *value);
int walker_update(entity *e);
void walker_free(entity *e);

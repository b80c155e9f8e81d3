// SPDX-License-Identifier: Zlib
// The player and its sword slash.
#pragma once

#include "entity.h"

enum player_state : uint32_t {
    PLAYER_IDLE = 1,
    PLAYER_ATTACK_1 = 2,
    PLAYER_ATTACK_2 = 3,
    PLAYER_ATTACK_3 = 4,
    PLAYER_RUN = 5,
    PLAYER_JUMP = 6,
    PLAYER_FALL = 7,
};

constexpr char PLAYER_TEXTURE[] = "kelo";    // the pack texture the player is drawn from

// Sets up the record in place as a standing player with PLAYER_START_HEALTH.
entity *player_new(entity *e);
// "x" and "y" in pixels; 1 for any other key.
int player_property(entity *e, const char *key, const char *value);
// One tick; 1 when the player's health was used up.
int player_update(entity *e);
int player_hurt(entity *e, int damage);
int player_draw(entity *e, int cam_x, int cam_y);

int slash_update(projectile *p);
int slash_draw(projectile *p, int cam_x, int cam_y);
void slash_free(projectile *p);

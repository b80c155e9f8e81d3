// SPDX-License-Identifier: Zlib
#include "walker.h"

#include "enemy.h"
#include "loader.h"
#include "tilemap.h"
#include "world.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t MAX_WALK_SPEED = 16;
constexpr int32_t LOOK_AHEAD = 160;       // 10 pixels
constexpr int32_t APPROACH_BEYOND = 768;  // farther than 48 pixels: walk closer
constexpr int32_t RETREAT_WITHIN = 511;   // under 32 pixels: get away
constexpr int32_t CLOSE_ENOUGH = 639;
constexpr int32_t FAR_ENOUGH = 640;
constexpr int32_t SHOT_BAND = 63;         // the player's feet within 4 pixels below its own

constexpr anim_frame walker_anims[] = {
    // next   x   y   w   h  ticks
    {1, {0, 0, 16, 16}, 300},   // standing
    {0, {64, 0, 16, 16}, 2},    // standing, blink
    {3, {0, 0, 16, 16}, 6},     // walk 1
    {4, {16, 0, 16, 16}, 6},    // walk 2
    {5, {32, 0, 16, 16}, 6},    // walk 3
    {2, {48, 0, 16, 16}, 6},    // walk 4
    {6, {16, 0, 16, 16}, 300},  // unused
    {8, {32, 0, 16, 16}, 15},   // falling
    {8, {48, 0, 16, 16}, 15},   // falling, held
    {9, {80, 0, 16, 16}, 15},   // wind-up, held
};

enum anim_row { ANIM_STAND = 0, ANIM_WALK = 2, ANIM_FALL = 7, ANIM_WIND_UP = 9 };

walker_data *data_of(entity *e) { return static_cast<walker_data *>(e->ext); }

void anim(entity *e, unsigned row) { anim_set(e, walker_anims[row]); }

// Room at body height and solid, harmless ground just below the feet.
bool is_walkable(int32_t x, int32_t y) {
    uint32_t body = tilemap_tile(tilemap, x / 16, y / 16 - 4);
    uint32_t ground = tilemap_tile(tilemap, x / 16, y / 16 + 4);
    return !(body & TILE_SOLID) && (ground & TILE_SOLID) && !(ground & TILE_HAZARD);
}

int move(entity *e, int push) { return body_walk(e, push, MAX_WALK_SPEED); }

void attack(entity *e, int32_t facing) { bullet_fire(e, BULLET_SPEED * facing + e->vx, 0, facing); }

void go(entity *e, uint32_t state, unsigned row) {
    anim(e, row);
    e->state = state;
}

// True when the countdown reaches exactly 0 on this decrement. A countdown
// that starts at 0 or below never fires; it rests at the lowest value.
bool count_down(entity *e) {
    if (e->state_time == INT32_MIN) return false;
    return --e->state_time == 0;
}

void alert(entity *e, const walker_data *d, unsigned row) {
    go(e, WALKER_ALERT, row);
    e->state_time = d->attack_delay;
}

int32_t toward_player(const entity *e) { return e->x <= entities.player.x ? 1 : -1; }

}  // namespace

entity *walker_new(world *w) {
    walker_data *d = static_cast<walker_data *>(malloc(sizeof(walker_data)));
    if (!d) return nullptr;
    entity *e = actor_add(*w);
    if (!e) {
        free(d);
        return nullptr;
    }
    *d = {90, 120, 60, 60, 1024, 1536, 1};
    e->update = walker_update;
    e->hurt = enemy_hurt;
    e->draw = enemy_draw;
    e->free = walker_free;
    e->state = WALKER_FALL;
    e->health = 3;
    e->facing = 1;
    e->team = 1;
    e->ext = d;
    anim(e, ANIM_FALL);
    e->texture = static_cast<SDL_Texture *>(res_get_texture(WALKER_TEXTURE).data);
    return e;
}

int walker_property(entity *e, const char *key, const char *value) {
    walker_data *d = data_of(e);
    if (strcmp(key, "x") == 0) e->x = map_pixels(value);
    else if (strcmp(key, "y") == 0) e->y = map_pixels(value);
    else if (strcmp(key, "idle time") == 0) d->idle_time = map_int(value);
    else if (strcmp(key, "attack delay") == 0) d->attack_delay = map_int(value);
    else if (strcmp(key, "attack delay 2") == 0) d->attack_delay2 = map_int(value);
    else if (strcmp(key, "attack repeat") == 0) d->attack_repeat = map_int(value);
    else if (strcmp(key, "detection range") == 0) d->detection_range = uint32_t(map_int(value)) * 16u;
    else if (strcmp(key, "give up range") == 0) d->give_up_range = uint32_t(map_int(value)) * 16u;
    else return 1;
    return 0;
}

void walker_free(entity *e) {
    e->state = 0;
    free(e->ext);
    e->ext = nullptr;
}

namespace {

// Distances to the player after this tick's move (the states that move do
// so first): both axes, in subpixels, and the horizontal one alone.
uint32_t player_distance(const entity *e) {
    const entity &player = entities.player;
    const int64_t dx = int64_t(player.x) - e->x, dy = int64_t(player.y) - e->y;
    return uint32_t(llabs(dx) + llabs(dy));
}
int64_t player_horizontal(const entity *e) { return llabs(int64_t(entities.player.x) - e->x); }

// Alert: faces the player, closes in from afar or backs off from close by
// (where the ground allows), and winds up once the delay has run out.
void keep_distance(entity *e, walker_data *d) {
    move(e, 0);
    const int32_t f = toward_player(e);
    d->direction = f;
    e->facing = f;
    const int64_t h = player_horizontal(e);
    if (h > APPROACH_BEYOND) {
        if (is_walkable(e->x + LOOK_AHEAD * f, e->y)) go(e, WALKER_APPROACH, ANIM_WALK);
    } else if (h <= RETREAT_WITHIN) {
        if (is_walkable(e->x - LOOK_AHEAD * f, e->y)) {
            d->direction = -f;
            go(e, WALKER_RETREAT, ANIM_WALK);
        } else if (is_walkable(e->x + LOOK_AHEAD * f, e->y)) {
            go(e, WALKER_RETREAT, ANIM_WALK);
        }
    }
    if (player_distance(e) > d->give_up_range) e->state = WALKER_IDLE;
    if (count_down(e)) {
        go(e, WALKER_AIM, ANIM_WIND_UP);
        e->state_time = d->attack_delay2;
    }
}

// Aiming: faces the player and fires once wound up and the player stands
// within the shot's band; gives up when the player is far.
void aim(entity *e, walker_data *d) {
    const entity &player = entities.player;
    const int32_t f = toward_player(e);
    d->direction = f;
    e->facing = f;
    if (e->state_time > 0) e->state_time--;
    if (e->state_time == 0 && e->y <= player.y && int64_t(player.y) <= int64_t(e->y) + SHOT_BAND) {
        attack(e, f);
        alert(e, d, ANIM_STAND);
        e->state_time = d->attack_repeat;
    }
    if (player_distance(e) > d->give_up_range) {
        go(e, WALKER_IDLE, ANIM_STAND);
        e->state_time = d->idle_time;
    }
}

}  // namespace

int walker_update(entity *e) {
    if (e->health <= 0) return enemy_die(e);
    walker_data *d = data_of(e);
    switch (e->state) {
    case WALKER_FALL:
        if (move(e, 0)) go(e, WALKER_PATROL, ANIM_WALK);
        break;
    case WALKER_IDLE:
        if (!move(e, 0)) {
            e->vy = 0;
            go(e, WALKER_FALL, ANIM_FALL);
        }
        if (count_down(e)) {
            d->direction = -d->direction;
            go(e, WALKER_PATROL, ANIM_WALK);
        }
        if (player_distance(e) < d->detection_range) {
            e->state = WALKER_ALERT;
            e->state_time = d->attack_delay;
        }
        break;
    case WALKER_PATROL:
        if (!move(e, d->direction)) {
            e->vy = 0;
            go(e, WALKER_FALL, ANIM_FALL);
        }
        if (!is_walkable(e->x + LOOK_AHEAD * d->direction, e->y)) {
            go(e, WALKER_IDLE, ANIM_STAND);
            e->state_time = d->idle_time;
        }
        if (player_distance(e) < d->detection_range) alert(e, d, ANIM_STAND);
        break;
    case WALKER_ALERT: keep_distance(e, d); break;
    case WALKER_APPROACH:
        move(e, d->direction);
        if (player_horizontal(e) <= CLOSE_ENOUGH || !is_walkable(e->x + LOOK_AHEAD * d->direction, e->y))
            alert(e, d, ANIM_STAND);
        break;
    case WALKER_RETREAT:
        move(e, d->direction);
        if (player_horizontal(e) > FAR_ENOUGH) alert(e, d, ANIM_STAND);
        if (!is_walkable(e->x + LOOK_AHEAD * d->direction, e->y)) go(e, WALKER_TURN, ANIM_STAND);
        break;
    case WALKER_TURN:
        move(e, 0);
        if (e->vx == 0) {
            d->direction = -d->direction;
            go(e, WALKER_RETREAT, ANIM_WALK);
        }
        break;
    case WALKER_AIM: aim(e, d); break;
    default:
        break;
    }
    enemy_tail(e, walker_anims);
    return 0;
}

// SPDX-License-Identifier: Zlib
#include "flier.h"

#include "enemy.h"
#include "loader.h"
#include "world.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Drives a flying enemy as a state machine: it loops along its path with a pause at each point,
// stops to face a player who comes near, follows one who draws away, and winds up to shoot.
// flier_new makes the record and its flier_data, flier_property fills them from text, and the
// first update passes through flier_init to flier_update. The states share one countdown,
// state_time, so a change of state that needs a fresh delay must set it. Positions and speeds are
// in sixteenths of a pixel.
constexpr int32_t MAX_FLY_SPEED = 16;
constexpr int64_t NOTICE_WITHIN = 1023;  // under 64 pixels
// Distances are |dx| + |dy|. At exactly 1024 a flier is too far to notice the player yet not far
// enough to start a chase, so it keeps its state.
constexpr int64_t CHASE_BEYOND = 1024;
constexpr int64_t GIVE_UP_BEYOND = 1536;  // 96 pixels

constexpr anim_frame flier_anims[] = {
    // next   x   y   w   h  ticks
    {1, {0, 0, 16, 16}, 7},    // hover cycle
    {2, {16, 0, 16, 16}, 7},
    {3, {32, 0, 16, 16}, 7},
    {0, {16, 0, 16, 16}, 7},
    {5, {0, 32, 16, 16}, 5},   // flying cycle
    {6, {16, 32, 16, 16}, 5},
    {7, {32, 32, 16, 16}, 5},
    {4, {16, 32, 16, 16}, 5},
    {9, {48, 0, 16, 16}, 3},   // wind-up, alternating
    {8, {48, 32, 16, 16}, 3},
};

// Each value is the index of its cycle's first row in flier_anims. The table's next column uses
// the same indices, so inserting a row means renumbering both.
enum anim_row { ANIM_HOVER = 0, ANIM_FLY = 4, ANIM_WIND_UP = 8 };

flier_data *data_of(entity *e) { return static_cast<flier_data *>(e->ext); }

void anim(entity *e, unsigned row) { anim_set(e, flier_anims[row]); }

void go(entity *e, uint32_t state, unsigned row) {
    anim(e, row);
    e->state = state;
}

// True only on the call that reaches zero: 3 fires on the third call, while 0 steps to -1 and does
// not fire. The stop at INT32_MIN keeps the decrement from overflowing.
bool count_down(entity *e) {
    if (e->state_time == INT32_MIN) return false;
    return --e->state_time == 0;
}

// One axis of a move: push, friction, clamp, step, and a bounce off solid
// tiles after snapping back to the tile boundary. The offsets place that
// boundary at the box's edges: back_offset for a step backwards (left or
// up), ahead_offset for a step forwards.
uint32_t move_axis(entity *e, int32_t *pos, int32_t *vel, int push, bool friction, int32_t back_offset,
                   int32_t ahead_offset) {
    *vel = body_brake(*vel + push, push == 0 && friction, MAX_FLY_SPEED);
    *pos += *vel;
    uint32_t flags = body_collide(e->x, e->y);
    if (flags & TILE_SOLID) {
        // With both offsets 32, a step left ending at 1000 has remainder 968 % 128 = 72 and moves
        // to 1056, whose back edge is 1024, a tile boundary. A step right ending at 1000 has
        // remainder 1032 % 128 = 8 and moves to 992, whose front edge is 1024.
        if (*vel < 0) *pos += 128 - ((*pos - back_offset) % 128);
        else if (*vel > 0) *pos -= (*pos + ahead_offset) % 128;
        *vel = -*vel;
    }
    return flags;
}

void move(entity *e, int push_x, int push_y, bool friction) {
    uint32_t h = move_axis(e, &e->x, &e->vx, push_x, friction, 32, 32);
    uint32_t v = move_axis(e, &e->y, &e->vy, push_y, friction, 64, 0);
    // Flags from both axes count, even where the step was pushed back. With enemy_hurt's
    // invulnerability, staying in a hazard does not cost health every tick. The hitbox comes last,
    // once both coordinates are settled.
    if ((h | v) & TILE_HAZARD) e->hurt(e, 1);
    body_hitbox(e);
}

int sign_toward(int32_t target, int32_t from) { return target >= from ? 1 : -1; }

void move2(entity *e) {
    flier_data *d = data_of(e);
    const path_point &t = d->path[d->path_index];
    int px = d->reached_x ? 0 : sign_toward(t.x, e->x);
    int py = d->reached_y ? 0 : sign_toward(t.y, e->y);
    move(e, px, py, true);
    // An axis is done when the direction to the target flips, since a step may jump over the exact
    // coordinate: for target 800, going from 790 to 806 turns 1 into -1. A finished axis gets no
    // push and brakes while the other catches up.
    if (!d->reached_x && sign_toward(t.x, e->x) != px) d->reached_x = true;
    if (!d->reached_y && sign_toward(t.y, e->y) != py) d->reached_y = true;
}

void attack(entity *e, int32_t facing) {
    const entity &player = entities.player;
    int32_t vx, vy;
    flier_aim(player.x - e->x, player.y - e->y, &vx, &vy);
    bullet_fire(e, vx, vy, facing);
}

int32_t to_path_coordinate(int64_t v) {
    if (v > INT32_MAX / 2) return INT32_MAX / 2;
    if (v < INT32_MIN / 2) return INT32_MIN / 2;
    return int32_t(v);
}

// Reads "X,Y X,Y ..." into a new array of points offset from the flier's
// position; null on a malformed value.
path_point *parse_path(const entity *e, const char *value, size_t *length) {
    size_t spaces = 0, commas = 0;
    for (const char *c = value; *c; c++) {
        spaces += *c == ' ';
        commas += *c == ',';
    }
    // "0,0 32,0" has one space and two commas, so two points. An empty value or a trailing space
    // fails this test before anything is allocated.
    size_t n = spaces + 1;
    if (n != commas) return nullptr;
    path_point *path = static_cast<path_point *>(malloc(n * sizeof(path_point)));
    if (!path) return nullptr;
    const char *at = value;
    for (size_t i = 0; i < n; i++) {
        char *end;
        long long x = strtoll(at, &end, 0);
        if (*end != ',') break;
        long long y = strtoll(end + 1, &end, 0);
        if (*end != ' ' && *end != '\0') break;
        // Clamped before the multiplication by 16, as strtoll can return values near the 64-bit
        // limits.
        if (x > MAX_MAP_PIXELS) x = MAX_MAP_PIXELS;
        if (x < -MAX_MAP_PIXELS) x = -MAX_MAP_PIXELS;
        if (y > MAX_MAP_PIXELS) y = MAX_MAP_PIXELS;
        if (y < -MAX_MAP_PIXELS) y = -MAX_MAP_PIXELS;
        path[i] = {to_path_coordinate(int64_t(e->x) + 16 * x), to_path_coordinate(int64_t(e->y) + 16 * y)};
        at = *end ? end + 1 : end;
        if (i + 1 == n) {
            *length = n;
            return path;
        }
    }
    free(path);
    return nullptr;
}

}  // namespace

void flier_aim(int32_t dx, int32_t dy, int32_t *vx, int32_t *vy) {
    // The swapped arguments measure the angle from the downward axis, so sine gives x and cosine
    // gives y. An offset of (300, 400) gives 9.6 and 12.8, cut to (9, 12); (0, 0) gives (0, 16),
    // straight down.
    float theta = float(std::atan2(double(dx), double(dy)));
    *vx = int32_t(16.0 * std::sin(double(theta)));
    *vy = int32_t(16.0 * std::cos(double(theta)));
}

entity *flier_new(world *w) {
    // Allocated before the slot is claimed, so a failure leaves no half-built actor in the count.
    flier_data *d = static_cast<flier_data *>(calloc(1, sizeof(flier_data)));
    if (!d) return nullptr;
    entity *e = actor_add(*w);
    if (!e) {
        free(d);
        return nullptr;
    }
    d->idle_time = 90;
    d->attack_delay = 120;
    d->attack_delay2 = 60;
    d->attack_repeat = 60;
    e->update = flier_init;
    e->hurt = enemy_hurt;
    e->draw = enemy_draw;
    e->free = flier_free;
    e->state = FLIER_PATROL;
    e->health = 3;
    e->facing = 1;
    e->team = 1;
    e->ext = d;
    anim(e, ANIM_FLY);
    e->texture = static_cast<SDL_Texture *>(res_get_texture(FLIER_TEXTURE).data);
    return e;
}

int flier_property(entity *e, const char *key, const char *value) {
    flier_data *d = data_of(e);
    if (strcmp(key, "x") == 0) e->x = map_pixels(value);
    else if (strcmp(key, "y") == 0) e->y = map_pixels(value);
    else if (strcmp(key, "idle time") == 0) d->idle_time = map_int(value);
    else if (strcmp(key, "attack delay") == 0) d->attack_delay = map_int(value);
    else if (strcmp(key, "attack delay 2") == 0) d->attack_delay2 = map_int(value);
    else if (strcmp(key, "attack repeat") == 0) d->attack_repeat = map_int(value);
    else if (strcmp(key, "path") == 0) {
        size_t length = 0;
        path_point *path = parse_path(e, value, &length);
        // The old path is still in place here, so a malformed value changes nothing.
        if (!path) return PROPERTY_BAD_VALUE;
        free(d->path);  // a second path replaces the first
        d->path = path;
        d->path_length = length;
        d->path_index = 0;
        // Points are offset from the position held when the path is read, so "x" and "y" must come
        // before "path"; the flier then starts on the first point.
        e->x = path[0].x;
        e->y = path[0].y;
    } else
        return 1;
    return 0;
}

void flier_free(entity *e) {
    e->state = 0;
    flier_data *d = data_of(e);
    if (d) free(d->path);
    free(d);
    // With ext null, a second call finds nothing to free.
    e->ext = nullptr;
}

int flier_init(entity *e) {
    // move2 reads the path without checking it, so a flier lacking one must go before its first
    // move. enemy_remove does this without the death sound.
    if (!data_of(e)->path) return enemy_remove(e);
    e->update = flier_update;
    return flier_update(e);
}

int flier_update(entity *e) {
    if (e->health <= 0) return enemy_die(e);
    flier_data *d = data_of(e);
    const entity &player = entities.player;
    auto distance = [&] { return llabs(int64_t(player.x) - e->x) + llabs(int64_t(player.y) - e->y); };
    auto toward_player = [&] { return e->x <= player.x ? 1 : -1; };

    switch (e->state) {
    case FLIER_IDLE:
        move(e, 0, 0, true);
        if (count_down(e)) go(e, FLIER_PATROL, ANIM_FLY);
        if (distance() <= NOTICE_WITHIN) {
            // Only the state changes, so the running animation is not restarted.
            e->state = FLIER_ALERT;
            e->state_time = d->attack_delay;
        }
        break;
    case FLIER_PATROL:
        move2(e);
        if (d->reached_x && d->reached_y) {
            d->path_index = d->path_index + 1 == d->path_length ? 0 : d->path_index + 1;
            d->reached_x = d->reached_y = false;
            go(e, FLIER_IDLE, ANIM_HOVER);
            e->state_time = d->idle_time;
        }
        if (distance() <= NOTICE_WITHIN) {
            go(e, FLIER_ALERT, ANIM_HOVER);
            e->state_time = d->attack_delay;
        }
        break;
    case FLIER_ALERT:
        move(e, 0, 0, false);
        e->facing = toward_player();
        if (distance() > CHASE_BEYOND) {
            anim(e, ANIM_FLY);
            // state_time is left alone, and the countdown below still runs: if it ends on this
            // tick, aiming replaces the state chosen here.
            e->state = distance() > GIVE_UP_BEYOND ? FLIER_IDLE : FLIER_CHASE;
        }
        if (count_down(e)) {
            go(e, FLIER_AIM, ANIM_WIND_UP);
            e->state_time = d->attack_delay2;
        }
        break;
    case FLIER_CHASE: {
        int px = e->x <= player.x ? 1 : -1, py = e->y <= player.y ? 1 : -1;
        move(e, px, py, true);
        // Coming this close is the only way out of a chase for a living flier; GIVE_UP_BEYOND is
        // not tested here.
        if (distance() <= NOTICE_WITHIN) {
            go(e, FLIER_ALERT, ANIM_HOVER);
            e->state_time = d->attack_delay;
        }
        break;
    }
    case FLIER_AIM: {
        move(e, 0, 0, false);
        int32_t f = toward_player();
        e->facing = f;
        // Unlike count_down, a delay of 0 fires on the first tick. With the defaults the first
        // shot comes 120 + 60 = 180 ticks after the player is noticed, and later ones 60 + 60 =
        // 120 ticks apart.
        if (e->state_time > 0) e->state_time--;
        if (e->state_time == 0) {
            attack(e, f);
            go(e, FLIER_ALERT, ANIM_HOVER);
            e->state_time = d->attack_repeat;
        }
        if (distance() > GIVE_UP_BEYOND) {
            go(e, FLIER_IDLE, ANIM_HOVER);
            e->state_time = d->idle_time;
        }
        break;
    }
    default:
        break;
    }
    enemy_tail(e, flier_anims);
    return 0;
}

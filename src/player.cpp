// SPDX-License-Identifier: Zlib
#include "player.h"

#include "body.h"
#include "display.h"
#include "enemy.h"
#include "input.h"
#include "loader.h"
#include "sound.h"
#include "world.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the player as a state machine stepped once a tick, and the sword slashes it throws as
// projectiles with their own callbacks. player_update moves the body, changes state and picks the
// animation; an attack press there takes a projectile slot and points it at slash_update and
// slash_draw. Positions and speeds are in sixteenths of a pixel with y growing downwards, and only
// drawing and the slash's hit box turn them into whole pixels. Damage arrives through player_hurt,
// but death is noticed by the next player_update. Dust and sparks go through spawn and change
// nothing in play.
constexpr int32_t MAX_RUN_SPEED = 12;
constexpr int32_t JUMP_SPEED = -30;
// Counted down once per player_update; player_hurt ignores hits until it reaches 0.
constexpr int32_t INVULNERABLE_TICKS = 60;
// The ticks in which another attack press continues the combo, loaded into state_time and run down
// by countdown.
constexpr int32_t COMBO_WINDOW = 30;
constexpr int32_t LAST_COMBO_WINDOW = 60;

constexpr anim_frame player_anims[] = {
    // next   x   y   w   h  ticks
    {1, {0, 0, 16, 16}, 300},   // standing
    {0, {0, 32, 16, 16}, 2},    // standing, blink
    {3, {0, 0, 16, 16}, 6},     // running 1
    {4, {16, 0, 16, 16}, 6},    // running 2
    {5, {32, 0, 16, 16}, 6},    // running 3
    {2, {48, 0, 16, 16}, 6},    // running 4
    {6, {16, 0, 16, 16}, 300},  // jumping
    {8, {32, 0, 16, 16}, 15},   // falling 1
    {8, {48, 0, 16, 16}, 15},   // falling 2, repeats
};

// Row numbers in player_anims where each animation starts. They must follow the table when rows
// are added: running enters at row 2 and loops 2, 3, 4, 5, 2, which takes 24 ticks.
enum anim_row { ANIM_STAND = 0, ANIM_RUN = 2, ANIM_JUMP = 6, ANIM_FALL = 7 };

struct particle_recipe {
    int32_t dx, dy, vx, vy, ax, ay;
    SDL_Rect src;
    int32_t life;
};

constexpr particle_recipe hurt_particles[] = {
    // dx dy   vx   vy  ax ay  src            life
    {0, 0, -16, -24, 0, 1, {4, 0, 4, 4}, 30},
    {0, 0, -16, 8, 0, 1, {4, 0, 4, 4}, 30},
    {0, 0, 16, -24, 0, 1, {4, 0, 4, 4}, 30},
    {0, 0, 16, 8, 0, 1, {4, 0, 4, 4}, 30},
};

constexpr SDL_Rect DUST = {0, 0, 4, 4};
constexpr SDL_Rect SPARK = {8, 0, 4, 4};

void spawn(int32_t x, int32_t y, int32_t vx, int32_t vy, int32_t ax, int32_t ay, SDL_Rect src, int32_t life) {
    // With no free particle slot the particle is simply dropped.
    particle *p = particle_add(entities);
    if (!p) return;
    *p = {x, y, vx, vy, ax, ay, src, life};
}

void anim(entity *e, unsigned n) { anim_set(e, player_anims[n]); }

// For changes of state that also restart the animation. The attack states are set directly
// instead, so the picture on show carries on through a swing.
void go(entity *e, uint32_t state, unsigned row) {
    anim(e, row);
    e->state = state;
}

int held_direction() {
    bool left = input_now.held & INPUT_LEFT, right = input_now.held & INPUT_RIGHT;
    // Left and right held together cancel out and count as standing still.
    return right && !left ? 1 : left && !right ? -1 : 0;
}

// Callers read 0 as no ground underfoot.
int move(entity *e) { return body_walk(e, held_direction(), MAX_RUN_SPEED); }

void attack(entity *e, int upward) {
    if (!(input_now.pressed & INPUT_ATTACK)) return;
    projectile *p = projectile_add(entities);
    // With no free slot there is neither slash nor sound, yet player_update still moves the combo
    // on.
    if (!p) return;
    p->update = slash_update;
    p->draw = slash_draw;
    p->free = slash_free;
    p->x = e->x + 64 * e->facing;
    p->y = e->y - 48;
    p->vx = e->vx;
    p->vy = 0;
    p->active = 1;
    // The sign picks the swing, and both last eight updates: 8 counts down to 0, sweeping from
    // below to above, and -16 counts up to -8, sweeping from above and behind to below and ahead.
    p->timer = upward ? 8 : -16;
    p->facing = e->facing;
    // The player's own team, left at 0 by player_new; slash_update passes over actors of the same
    // team.
    p->team = 0;
    // The state before the combo step says which swing this is.
    sound_play(e->state == PLAYER_ATTACK_1 ? "sfx/slash2" : e->state == PLAYER_ATTACK_2 ? "sfx/slash3" : "sfx/slash1");
}

// The checks shared by standing and the attack states.
void ground_check(entity *e) {
    if (!move(e)) {
        // Walking off an edge starts the fall from rest.
        e->vy = 0;
        go(e, PLAYER_FALL, ANIM_FALL);
    }
}

void run_check(entity *e) {
    if (held_direction() != 0) go(e, PLAYER_RUN, ANIM_RUN);
}

bool jump_check(entity *e) {
    // Tests held, not pressed, so keeping jump down jumps again as soon as a grounded state is
    // reached.
    if (!(input_now.held & INPUT_JUMP)) return false;
    e->vy = JUMP_SPEED;
    go(e, PLAYER_JUMP, ANIM_JUMP);
    sound_play("sfx/jump");
    return true;
}

void countdown(entity *e) {
    // Compares the value before the decrement: a window of 2 runs through 2, 1, 0, and the third
    // call returns the player to idle.
    int32_t before = e->state_time--;
    if (before == 0) e->state = PLAYER_IDLE;
}

void combo_step(entity *e, uint32_t next_state, int32_t window) {
    if (input_now.pressed & INPUT_ATTACK) {
        e->state = next_state;
        e->state_time = window;
    }
}

// Tip of the blade on its ellipse at angle theta, before truncation.
double tip_x(int32_t centre_x, int facing, double theta) { return centre_x + 8.0 * facing * std::sin(theta); }
// Angle 0 is the top of the ellipse, 6 pixels above the centre, and angles are in radians.
double tip_y(int32_t centre_y, double theta) { return centre_y - 6.0 * std::cos(theta); }

}  // namespace

entity *player_new(entity *e) {
    *e = {};
    e->update = player_update;
    e->hurt = player_hurt;
    e->draw = player_draw;
    e->facing = 1;
    e->state = PLAYER_IDLE;
    e->health = PLAYER_START_HEALTH;
    anim(e, ANIM_STAND);
    e->texture = static_cast<SDL_Texture *>(res_get_texture(PLAYER_TEXTURE).data);
    return e;
}

int player_property(entity *e, const char *key, const char *value) {
    if (strcmp(key, "x") == 0) e->x = map_pixels(value);
    else if (strcmp(key, "y") == 0) e->y = map_pixels(value);
    else return 1;
    return 0;
}

int player_update(entity *e) {
    if (e->health <= 0) {
        // State 0 marks a record as not live, as the actor loop in slash_update reads it.
        e->state = 0;
        return 1;
    }
    switch (e->state) {
    case PLAYER_IDLE:
        ground_check(e);
        run_check(e);
        if (jump_check(e)) {
            spawn(e->x + 32, e->y - 2, 12, -8, 0, 1, DUST, 5);
            spawn(e->x - 64, e->y - 2, -12, -8, 0, 1, DUST, 5);
        }
        attack(e, 1);
        if (input_now.pressed & INPUT_ATTACK) {
            e->state = PLAYER_ATTACK_1;
            e->state_time = COMBO_WINDOW;
        }
        break;
    case PLAYER_ATTACK_1:
        ground_check(e);
        run_check(e);
        jump_check(e);
        attack(e, 0);
        combo_step(e, PLAYER_ATTACK_2, COMBO_WINDOW);
        countdown(e);
        break;
    case PLAYER_ATTACK_2:
        ground_check(e);
        run_check(e);
        jump_check(e);
        attack(e, 1);
        combo_step(e, PLAYER_ATTACK_3, LAST_COMBO_WINDOW);
        countdown(e);
        break;
    case PLAYER_ATTACK_3:
        ground_check(e);
        run_check(e);
        jump_check(e);
        countdown(e);
        break;
    case PLAYER_RUN:
        spawn(e->x - 16 - 48 * e->facing, e->y - 2, -e->vx, -8, 0, 1, DUST, 5);
        if (!move(e)) {
            e->vy = 0;
            go(e, PLAYER_FALL, ANIM_FALL);
        }
        if (held_direction() == 0) go(e, PLAYER_IDLE, ANIM_STAND);
        jump_check(e);
        attack(e, 1);
        break;
    case PLAYER_JUMP:
        if (!(input_now.held & INPUT_JUMP)) {
            // Letting go early cuts the climb: released at -20, the player rises on at -10,
            // already in the falling state.
            e->vy /= 2;
            go(e, PLAYER_FALL, ANIM_FALL);
        }
        if (e->vy > 0) go(e, PLAYER_FALL, ANIM_FALL);
        if (move(e)) go(e, PLAYER_IDLE, ANIM_STAND);
        break;
    case PLAYER_FALL: {
        // Read before move so that the dust matches the speed of the fall: at 40 it flies up at
        // -18 and lives 20 ticks.
        int32_t v = e->vy;
        if (move(e)) {
            go(e, PLAYER_IDLE, ANIM_STAND);
            sound_play("sfx/land");
            static constexpr int32_t spread[] = {-10, -5, 0, 5, 10};
            for (int32_t vx : spread) spawn(e->x, e->y, vx, -(v / 4) - 8, 0, 1, DUST, v / 2);
        }
        break;
    }
    default:
        break;
    }
    if (e->invuln > 0) e->invuln--;
    if (--e->anim_time == 0) anim(e, unsigned(e->anim_next));
    return 0;
}

int player_hurt(entity *e, int damage) {
    // A hit during this time costs nothing and does not lengthen it.
    if (e->invuln != 0) return 0;
    e->invuln = INVULNERABLE_TICKS;
    e->health -= damage;
    sound_play("sfx/hurt");
    for (const particle_recipe &r : hurt_particles)
        spawn(e->x + r.dx, e->y + r.dy, r.vx, r.vy, r.ax, r.ay, r.src, r.life);
    return 0;
}

int player_draw(entity *e, int cam_x, int cam_y) {
    // Blinks while invulnerable, four ticks hidden and four shown: 55 to 52 have this bit set, 51
    // to 48 do not.
    if (e->invuln & 4) return 0;
    SDL_Rect src = e->src;
    // The pictures facing left lie 16 pixels below those facing right.
    if (e->facing == -1) src.y += 16;
    SDL_Rect dst = {e->x / 16 - cam_x - 8, e->y / 16 - cam_y - 12, 16, 16};
    SDL_RenderCopy(renderer, e->texture, &src, &dst);
    return 0;
}

int slash_update(projectile *p) {
    p->x += p->vx;
    p->y += p->vy;
    if (p->timer < 0) p->timer++;
    else p->timer--;
    // Integer division holds each angle for two ticks: timers 7 and 6 both give 3 radians.
    const int a = p->timer / 2;
    const int32_t cx = p->x / 16, cy = p->y / 16;
    const int tx = int(tip_x(cx, p->facing, a)), ty = int(tip_y(cy, a));
    const int nx = int(tip_x(cx, p->facing, a + 1)), ny = int(tip_y(cy, a + 1));
    p->hit_left = uint32_t(tx - 2);
    p->hit_right = uint32_t(tx + 2);
    p->hit_top = uint32_t(ty - 2);
    p->hit_bottom = uint32_t(ty + 2);

    world &w = entities;
    uint32_t seen = 0;
    // Live actors may sit in any slot, so the loop ends once it has seen as many as are counted.
    for (unsigned i = 0; i < MAX_ACTORS && seen < w.actor_count; i++) {
        entity *e = &w.actors[i];
        if (!e->state) continue;
        seen++;
        if (e->team == p->team) continue;
        // Tested on each update, so a slash resting on an actor calls its hurt each time.
        if (hitbox_overlap(p->hit_left, p->hit_right, p->hit_top, p->hit_bottom, e->hit_left, e->hit_right,
                           e->hit_top, e->hit_bottom))
            e->hurt(e, 1);
    }
    // The life grows through either swing from 3 to 10 ticks: timer 7 or -15 gives 3, timer 0 or
    // -8 gives 10.
    spawn((tx - 1) * 16, (ty - 1) * 16, tx - nx + p->vx, ty - ny + p->vy, 0, 0, SPARK,
          p->timer >= 0 ? 10 - p->timer : p->timer + 18);
    return p->timer == 0 || p->timer == -8;
}

int slash_draw(projectile *p, int cam_x, int cam_y) {
    const int x0 = p->x / 16 - cam_x, y0 = p->y / 16 - cam_y;
    const int d1 = p->vx / 16, d2 = p->vx / 8;
    const int a = p->timer / 2;
    const int s = p->timer >= 0 ? 1 : -1;  // the direction the swing turns
    // One corner runs a radian ahead of the blade and the last trails two behind with alpha 0, so
    // the tail fades out. At timer 6 the angles are 2, 3, 4 and 5.
    struct corner {
        int theta, base;
        SDL_Color colour;
    } corners[4] = {
        {a - s, x0 + s * d1, {255, 191, 63, 255}},
        {a, x0, {255, 127, 0, 255}},
        {a + s, x0 - s * d1, {255, 127, 0, 255}},
        {a + 2 * s, x0 - s * d2, {255, 127, 0, 0}},
    };
    SDL_Vertex vertices[4];
    for (int i = 0; i < 4; i++) {
        vertices[i].position.x = float(tip_x(corners[i].base, p->facing, corners[i].theta));
        vertices[i].position.y = float(tip_y(y0, corners[i].theta));
        vertices[i].color = corners[i].colour;
        vertices[i].tex_coord = {0, 0};
    }
    static constexpr int indices[] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer, nullptr, vertices, 4, indices, 6);
    return 0;
}

// A slash owns nothing, but attack gives each projectile a free callback.
void slash_free(projectile *) {}

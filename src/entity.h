// SPDX-License-Identifier: Zlib
// The records that live in a world: actors, projectiles, warps and particles,
// with their capacities named once here.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr unsigned MAX_ACTORS = 64;       // a full table drops new actors
constexpr unsigned MAX_PROJECTILES = 64;  // a full table drops new shots and slashes
constexpr unsigned MAX_WARPS = 16;        // a full table drops new warps
constexpr unsigned MAX_PARTICLES = 64;    // a full table drops new particles

// What the player can ask of the world each tick: the keyboard, the touch
// strips and the pads all give these bits.
enum input_bit : uint32_t {
    INPUT_UP = 1,
    INPUT_DOWN = 2,
    INPUT_LEFT = 4,
    INPUT_RIGHT = 8,
    INPUT_JUMP = 16,
    INPUT_ATTACK = 32,
};
// How many input bits there are: the keys bound to them, and the bits a
// replay stores of each tick.
constexpr unsigned INPUT_BIT_COUNT = 6;
static_assert(INPUT_ATTACK == 1u << (INPUT_BIT_COUNT - 1), "every input bit is counted");

// A tick's input: the bits held during it, and those pressed since the last
// tick.
struct tick_input {
    uint32_t held;
    uint32_t pressed;
};

// Hits the player can take in a whole game: the player's health, and the
// hearts that show it.
constexpr int32_t PLAYER_START_HEALTH = 3;

// Where the player begins a game (pixels, the feet) when neither the
// player nor the level says where.
constexpr int DEFAULT_START_X = 40, DEFAULT_START_Y = 64;

// The pack texture particles and bullets are cut from.
constexpr char PARTICLE_TEXTURE[] = "particles";

// Gravity stops adding speed here and positions stop sinking there, so an
// endless fall is defined; no level is deep enough to reach either.
constexpr int32_t MAX_FALL_SPEED = 4096;  // subpixels per tick
constexpr int32_t FALL_FLOOR_Y = 1 << 28; // subpixels, far below any map

struct entity;
struct projectile;
struct world;

struct anim_frame {
    int32_t next;
    SDL_Rect src;
    int32_t duration;
};

struct entity {
    int (*update)(entity *e);
    int (*hurt)(entity *e, int damage);
    int (*draw)(entity *e, int cam_x, int cam_y);
    void (*free)(entity *e);
    int32_t x, y;
    int32_t vx, vy;
    uint32_t hit_left, hit_right, hit_top, hit_bottom;
    int32_t anim_next;
    SDL_Rect src;
    int32_t anim_time;
    uint32_t state;
    int32_t health;
    int32_t state_time;
    int32_t invuln;
    int32_t facing;
    int32_t team;
    SDL_Texture *texture;
    void *ext;
};

struct projectile {
    int (*update)(projectile *p);
    int (*draw)(projectile *p, int cam_x, int cam_y);
    void (*free)(projectile *p);
    int32_t x, y, vx, vy;
    uint32_t hit_left, hit_right, hit_top, hit_bottom;
    uint32_t active;
    int32_t timer;
    int32_t facing;
    int32_t team;
    SDL_Texture *texture;
    SDL_Rect picture;  // its cell of the texture
};

struct particle {
    int32_t x, y;
    int32_t vx, vy;
    int32_t ax, ay;
    SDL_Rect src;
    int32_t life;
};

struct warp {
    int (*update)(warp *w);
    int32_t x, y, width, height;
    int32_t tox, toy;
    uint32_t hit_left, hit_right, hit_top, hit_bottom;
    const char *map;
    // The player overlapped the zone at its last update: a warp fires as the
    // player enters, so one whose level could not be loaded fires again
    // only once the player has left and come back.
    uint32_t player_inside;
    int32_t facing;  // the way the player faces on arrival: -1 left, 1 right, 0 as they came
    uint32_t new_run;  // the player arrives as a new run: full health, the time shown at nothing
};

// Where the player begins when the game starts in the level (pixels, the
// feet), if the level marks it.
struct level_start {
    int32_t x, y;
    uint32_t marked;
};

// A clock a level shows: the time of the run when the level was entered,
// drawn centred over (x, y) in the level.
struct level_clock {
    int32_t x, y;
    uint32_t marked;
    uint64_t ticks;
};

struct world {
    entity player;
    entity actors[MAX_ACTORS];
    uint32_t actor_count;
    projectile projectiles[MAX_PROJECTILES];
    uint32_t projectile_count;
    warp warps[MAX_WARPS];
    uint32_t warp_count;
    particle particles[MAX_PARTICLES];
    uint32_t particle_count;
    level_start start;
    level_clock clock;
};

// The animation step copies a table row straight into these three fields.
static_assert(offsetof(entity, src) == offsetof(entity, anim_next) + sizeof(int32_t));
static_assert(offsetof(entity, anim_time) == offsetof(entity, src) + sizeof(SDL_Rect));
static_assert(sizeof(particle) == 11 * sizeof(int32_t));
static_assert(std::is_trivially_copyable_v<world>);  // the world is copied whole at a level change

// Inclusive box test: touching edges overlap. Compared unsigned, so a box
// with a negative edge wraps far away and overlaps nothing near the origin.
inline bool hitbox_overlap(uint32_t a_left, uint32_t a_right, uint32_t a_top, uint32_t a_bottom,
                           uint32_t b_left, uint32_t b_right, uint32_t b_top, uint32_t b_bottom) {
    return a_right >= b_left && b_right >= a_left && a_bottom >= b_top && b_bottom >= a_top;
}

// Appending to the world's tables: each returns a zeroed record and counts it,
// or null when the table is full (the new record is then dropped).
inline particle *particle_add(world &w) {
    if (w.particle_count >= MAX_PARTICLES) return nullptr;
    particle *p = &w.particles[w.particle_count++];
    *p = {};
    return p;
}

inline projectile *projectile_add(world &w) {
    if (w.projectile_count >= MAX_PROJECTILES) return nullptr;
    projectile *p = &w.projectiles[w.projectile_count++];
    *p = {};
    return p;
}

// Actors are only created while a level loads, before any can end, so the
// next free slot is at the live count.
inline entity *actor_add(world &w) {
    if (w.actor_count >= MAX_ACTORS) return nullptr;
    entity *e = &w.actors[w.actor_count++];
    *e = {};
    return e;
}

inline warp *warp_add(world &w) {
    if (w.warp_count >= MAX_WARPS) return nullptr;
    warp *p = &w.warps[w.warp_count++];
    *p = {};
    return p;
}

// Copies row n of a kind's animation table into the entity.
inline void anim_set(entity *e, const anim_frame &f) {
    e->anim_next = f.next;
    e->src = f.src;
    e->anim_time = f.duration;
}

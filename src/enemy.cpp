// SPDX-License-Identifier: Zlib
#include "enemy.h"

#include "display.h"
#include "loader.h"
#include "sound.h"
#include "tilemap.h"
#include "world.h"

#include <cctype>
#include <cstdlib>

namespace {

// A bullet's own picture, the particles' fourth cell, where the pack draws
// one; particles laid out before bullets had one keep them as the hit spark.
constexpr SDL_Rect BULLET_PICTURE = {12, 0, 4, 4};
constexpr SDL_Rect HIT_PICTURE = {4, 0, 4, 4};

struct hit_particle {
    int32_t vx, vy;
};
constexpr hit_particle hit_particles[] = {{-16, -24}, {-16, 8}, {16, -24}, {16, 8}};

}  // namespace

// Invulnerability gates the whole hit, so an enemy touched on many ticks pays only once until the
// countdown ends. Health may reach zero or less here without removing the enemy; its own update
// must look for that, as flier_update does at its start.
int enemy_hurt(entity *e, int damage) {
    if (e->invuln != 0) return 0;
    e->invuln = ENEMY_INVULNERABLE_TICKS;
    e->health -= damage;
    sound_play("sfx/hit");
    for (const hit_particle &h : hit_particles) {
        particle *p = particle_add(entities);
        // The table is full, so the remaining sparks would be refused too.
        if (!p) break;
        *p = {e->x, e->y, h.vx, h.vy, 0, 1, {4, 0, 4, 4}, 30};
    }
    return 0;
}

int enemy_draw(entity *e, int cam_x, int cam_y) {
    // Bit 2 of the countdown changes every four ticks: 60 hides the frame, 59 to 56 show it, 55 to
    // 52 hide it, and the last values, 3 to 0, show it.
    if (e->invuln & 4) return 0;
    SDL_Rect src = e->src;
    if (e->facing == -1) src.y += 16;
    SDL_Rect dst = {e->x / 16 - cam_x - 8, e->y / 16 - cam_y - 12, 16, 16};
    SDL_RenderCopy(renderer, e->texture, &src, &dst);
    return 0;
}

void enemy_tail(entity *e, std::span<const anim_frame> anims) {
    if (e->invuln > 0) e->invuln--;
    if (--e->anim_time == 0 && e->anim_next >= 0 && size_t(e->anim_next) < anims.size())
        anim_set(e, anims[size_t(e->anim_next)]);
}

int enemy_die(entity *e) {
    sound_play("sfx/enemy-die");
    return enemy_remove(e);
}

int enemy_remove(entity *e) {
    // The slot is not closed up afterwards, so once an actor has ended actor_count no longer
    // points at a free slot.
    e->free(e);
    entities.actor_count--;
    return 1;
}

void bullet_fire(const entity *shooter, int32_t vx, int32_t vy, int32_t facing) {
    projectile *p = projectile_add(entities);
    if (!p) return;  // every slot in flight: the shot is dropped
    p->update = bullet_update;
    p->draw = bullet_draw;
    p->free = bullet_free;
    p->x = shooter->x;
    p->y = shooter->y - 48;
    p->vx = vx;
    p->vy = vy;
    p->active = 1;
    p->timer = BULLET_LIFETIME;
    p->facing = facing;
    p->team = 1;
    p->texture = static_cast<SDL_Texture *>(res_get_texture(PARTICLE_TEXTURE).data);
    const texture_coverage *drawn = res_texture_coverage(p->texture);
    // Falls back to the hit spark when there is no coverage data or the bullet's cell is empty.
    p->picture = drawn && res_coverage_any(drawn, 12, 16, 0, 4) ? BULLET_PICTURE : HIT_PICTURE;
    sound_play("sfx/shoot");
}

int bullet_update(projectile *p) {
    p->x += p->vx;
    // Each axis moves and bounces on its own, so a wall reverses only vx and a floor only vy. The
    // blocked step is undone before the sign flips, which keeps the bullet out of the tile.
    if (tilemap_tile(tilemap, p->x / 16, p->y / 16) & TILE_SOLID) {
        p->x -= p->vx;
        p->vx = -p->vx;
    }
    p->y += p->vy;
    if (tilemap_tile(tilemap, p->x / 16, p->y / 16) & TILE_SOLID) {
        p->y -= p->vy;
        p->vy = -p->vy;
    }
    p->timer--;
    p->hit_left = p->hit_right = uint32_t(p->x / 16);
    p->hit_top = p->hit_bottom = uint32_t(p->y / 16);
    entity &player = entities.player;
    if (hitbox_overlap(p->hit_left, p->hit_right, p->hit_top, p->hit_bottom, player.hit_left, player.hit_right,
                       player.hit_top, player.hit_bottom)) {
        // The bullet ends on contact, whatever the player's hurt makes of the damage.
        player.hurt(&player, 1);
        return 1;
    }
    return p->timer == 0;
}

int bullet_draw(projectile *p, int cam_x, int cam_y) {
    SDL_Rect here = {p->x / 16 - cam_x - 1, p->y / 16 - cam_y - 1, 4, 4};
    SDL_Rect trail = {(p->x - p->vx) / 16 - cam_x - 1, (p->y - p->vy) / 16 - cam_y - 1, 4, 4};
    SDL_RenderCopy(renderer, p->texture, &p->picture, &here);
    SDL_RenderCopy(renderer, p->texture, &p->picture, &trail);
    return 0;
}

// A bullet allocates nothing, and its texture comes from the loader.
void bullet_free(projectile *) {}

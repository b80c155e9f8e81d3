// SPDX-License-Identifier: Zlib
#include "world.h"

#include "display.h"
#include "hud.h"
#include "tilemap.h"

// Holds the live and staging worlds and runs, draws and frees their records through the function
// pointers each record carries. game_update moves the player first, then actors, warps,
// projectiles and particles, so the later passes see the player's new position. game_render draws
// the same tables into a texture, shifted by the camera that camera_position works out, and
// game_render_flush hands that texture to the display. Record positions are in sixteenths of a
// pixel, the camera in whole pixels.
tile_map *tilemap;
tile_map *next_tilemap;
world entities;
world next_entities;
SDL_Texture *particle_tex;

void entities_free(world *w) {
    uint32_t seen = 0;
    for (unsigned i = 0; i < MAX_ACTORS && seen < w->actor_count; i++) {
        entity *e = &w->actors[i];
        if (!e->state) continue;
        seen++;
        if (e->free) e->free(e);
    }
    // Zeroed only after the loop, which compares seen with actor_count to know when to stop.
    w->actor_count = 0;
    w->warp_count = 0;
}

int game_update() {
    world &w = entities;
    // A dying player ends the tick here, before anything else moves.
    if (w.player.update(&w.player)) return 1;

    // Every actor live when the pass begins is updated once, even when an
    // earlier one ends during its own update and lowers the count.
    uint32_t live = w.actor_count, seen = 0;
    // Free slots do not count towards seen. If one actor ends another further on, seen stays short
    // of live and the scan runs to MAX_ACTORS.
    for (unsigned i = 0; i < MAX_ACTORS && seen < live; i++) {
        entity *e = &w.actors[i];
        if (!e->state) continue;
        seen++;
        e->update(e);
    }

    for (uint32_t i = 0; i < w.warp_count; i++) w.warps[i].update(&w.warps[i]);

    uint32_t visited = 0;
    for (unsigned i = 0; i < MAX_PROJECTILES && visited < w.projectile_count; i++) {
        projectile *p = &w.projectiles[i];
        if (!p->active) continue;
        visited++;
        if (p->update(p)) {
            // The last record fills the hole and is next updated in the following tick.
            w.projectile_count--;
            if (i != w.projectile_count) *p = w.projectiles[w.projectile_count];
            else p->active = 0;
        }
    }

    for (uint32_t i = 0; i < w.particle_count; i++) {
        particle *p = &w.particles[i];
        int32_t old = p->life;
        p->life = old - 1;
        // A particle with life 2 moves on two ticks and is removed on the third.
        if (old != 0) {
            p->vx += p->ax;
            p->x += p->vx;
            p->vy += p->ay;
            p->y += p->vy;
            continue;
        }
        w.particle_count--;
        // The particle moved into the hole is skipped this tick, since i goes on past it.
        if (i != w.particle_count) *p = w.particles[w.particle_count];
    }
    return 0;
}

void game_render(SDL_Texture *target, int cam_x, int cam_y) {
    world &w = entities;
    // The order of the calls is the stacking order: what is drawn later covers what came before.
    SDL_SetRenderTarget(renderer, target);
    tilemap_background(tilemap, cam_x, cam_y, SCREEN_WIDTH, SCREEN_HEIGHT);
    w.player.draw(&w.player, cam_x, cam_y);
    uint32_t seen = 0;
    for (unsigned i = 0; i < MAX_ACTORS && seen < w.actor_count; i++) {
        entity *e = &w.actors[i];
        if (!e->state) continue;
        seen++;
        e->draw(e, cam_x, cam_y);
    }
    uint32_t drawn = 0;
    for (unsigned i = 0; i < MAX_PROJECTILES && drawn < w.projectile_count; i++) {
        projectile *p = &w.projectiles[i];
        if (!p->active) continue;
        drawn++;
        p->draw(p, cam_x, cam_y);
    }
    for (uint32_t i = 0; i < w.particle_count; i++) {
        const particle &p = w.particles[i];
        SDL_Rect dst = {p.x / 16 - cam_x, p.y / 16 - cam_y, p.src.w, p.src.h};
        if (particle_tex) SDL_RenderCopy(renderer, particle_tex, &p.src, &dst);
    }
    tilemap_foreground(tilemap, cam_x, cam_y, SCREEN_WIDTH, SCREEN_HEIGHT);
    // The clock's mark is already in pixels, so it is not divided by 16.
    if (w.clock.marked) hud_draw_time_at(w.clock.ticks, w.clock.x - cam_x, w.clock.y - cam_y);
    hud_draw_health(w.player);
    hud_draw_timer();
}

void game_render_flush(SDL_Texture *target) { display_present(target, -1); }

void camera_position(int *cam_x, int *cam_y) {
    int px = entities.player.x / 16, py = entities.player.y / 16;
    // Tiles are 8 pixels wide: 100 tiles make 800 pixels. With the player at pixel 750, x stops at
    // 800 - SCREEN_WIDTH once 750 plus half a screen passes 800.
    int map_w = int(tilemap->width * 8), map_h = int(tilemap->height * 8);
    int x = px - SCREEN_WIDTH / 2, y = py - SCREEN_HEIGHT / 2;
    if (x < 0) x = 0;
    else if (map_w < px + SCREEN_WIDTH / 2) x = map_w - SCREEN_WIDTH;
    if (y < 0) y = 0;
    else if (map_h < py + SCREEN_HEIGHT / 2) y = map_h - SCREEN_HEIGHT;
    *cam_x = x;
    *cam_y = y;
}

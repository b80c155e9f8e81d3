// SPDX-License-Identifier: Zlib
#include "level.h"

#include "body.h"
#include "enemy.h"
#include "loader.h"
#include "main.h"
#include "player.h"
#include "tilemap.h"
#include "util.h"

#include <cstdio>
#include <cstring>

namespace {

char live_name[256];
int destination_x, destination_y;  // pixels, of the requested level

// Places the staging world's player, creating it when no warp put one there.
void place_player(int x, int y) {
    entity &p = next_entities.player;
    if (!p.update) player_new(&p);
    char text[16];
    snprintf(text, sizeof text, "%d", x);
    player_property(&p, "x", text);
    snprintf(text, sizeof text, "%d", y);
    player_property(&p, "y", text);
}

}  // namespace

int level_load(const void *data, size_t size, tile_map **map, world *w, why_buffer *why) {
    *map = tilemap_load_why(data, size, why);
    if (!*map) return 1;
    if (entities_load_why(w, static_cast<const char *>(data), size, size_t((*map)->entities_offset), why) != 0) {
        entities_free(w);  // the kind blocks of the entities made before the failure
        tilemap_free(*map);
        *map = nullptr;
        return 1;
    }
    return 0;
}

int level_enter_bytes(const void *data, size_t size, const char *name, int x, int y, why_buffer *why) {
    const int failed = level_load(data, size, &next_tilemap, &next_entities, why);
    if (!failed) {
        if (tilemap) tilemap_free(tilemap);
        tilemap = next_tilemap;
        entities_free(&entities);
        place_player(x, y);
        entities = next_entities;
        snprintf(live_name, sizeof live_name, "%s", name);
    }
    next_tilemap = nullptr;
    // The staging world is scratch: the next start makes a new player.
    next_entities.player = {};
    return failed;
}

int level_enter(const char *name, int x, int y, why_buffer *why) {
    const blob map = res_get_map(name);
    if (!map.data) {
        util_why(why, "no pack holds it");
        next_entities.player = {};
        return 1;
    }
    return level_enter_bytes(map.data, size_t(map.size), name, x, y, why);
}

void level_request(const char *name, int x, int y) {
    auto clamped = [](int px) { return px > MAX_MAP_PIXELS ? MAX_MAP_PIXELS : px < -MAX_MAP_PIXELS ? -MAX_MAP_PIXELS : px; };
    destination_x = clamped(x);
    destination_y = clamped(y);
    game_next_level = name;
    next_entities.player = entities.player;
    next_entities.player.x = destination_x * 16;
    next_entities.player.y = destination_y * 16;
    game_state = GAME_FADING_OUT;
}

int level_switch() {
    const char *name = game_next_level ? game_next_level : "";
    why_buffer why = {};
    if (level_enter(name, destination_x, destination_y, &why) == 0) return 0;
    fprintf(stderr, "error: level %s: %s\n", util_printable(name).text, why.text);
    return 1;
}

const char *level_current() { return live_name; }

uint32_t level_stuck_actors(const tile_map *map, const world &w, const entity **stuck, uint32_t max) {
    uint32_t found = 0, seen = 0;
    for (unsigned i = 0; i < MAX_ACTORS && seen < w.actor_count; i++) {
        const entity &a = w.actors[i];
        if (!a.state) continue;
        seen++;
        if (!(body_collide_in(map, a.x, a.y) & TILE_SOLID)) continue;
        if (found < max) stuck[found] = &a;
        found++;
    }
    return found;
}

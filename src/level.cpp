// SPDX-License-Identifier: Zlib
#include "level.h"

#include "body.h"
#include "loader.h"
#include "mapfile.h"
#include "player.h"
#include "tilemap.h"
#include "timing.h"
#include "util.h"
#include "world.h"

#include <cstdio>
#include <cstring>

int game_state;
const char *game_next_level;
int fade_level;

namespace {

char live_name[256];
int destination_x, destination_y;  // pixels, of the requested level
bool run_begins_anew;               // the request begins the run anew
int arrival_x, arrival_y;          // pixels, where the player stood on entering the live level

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

int entities_load(world *w, const char *data, size_t size, size_t offset) {
    return entities_load_why(w, data, size, offset, nullptr);
}

namespace {

// Why the entity being read (kind, at the reader) refuses a property.
void refused_why(why_buffer *why, int refused, const map_entity_reader &r, const char *kind, const char *key,
                 const char *value) {
    if (!why) return;
    const char *x, *y;
    mapfile_entity_position(r, &x, &y);
    const printable name = util_printable(kind), where_x = util_printable(x), where_y = util_printable(y),
                    k = util_printable(key), v = util_printable(value);
    if (refused == PROPERTY_BAD_VALUE)
        util_why(why, "%s at (%s, %s): property \"%s\" cannot use the value \"%s\"", name.text, where_x.text,
                 where_y.text, k.text, v.text);
    else
        util_why(why, "%s at (%s, %s): property \"%s\" is not known to %s", name.text, where_x.text, where_y.text,
                 k.text, name.text);
}

// Gives the entity its properties, up to the empty key. 0 ok; 1 when the
// section is cut or the kind refuses one (record null: read and dropped).
int entity_properties(map_entity_reader *r, const char *kind, void *record, kind_property_fn property,
                      why_buffer *why) {
    for (;;) {
        const char *key, *value;
        switch (mapfile_next_property(r, &key, &value)) {
        case MAP_ENTITY_DONE: return 0;
        case MAP_ENTITY_CUT_KIND:
        case MAP_ENTITY_CUT_KEY:
            util_why(why, "the entity section ends inside the properties of %s", util_printable(kind).text);
            return 1;
        case MAP_ENTITY_CUT_VALUE:
            util_why(why, "the entity section ends inside the value of %s's property \"%s\"", util_printable(kind).text,
                     util_printable(key).text);
            return 1;
        case MAP_ENTITY_NEXT: break;
        }
        const int refused = record ? property(record, key, value) : 0;
        if (!refused) continue;
        printf("%s\n%s\n", util_printable(key).text, util_printable(value).text);
        refused_why(why, refused, *r, kind, key, value);
        return 1;
    }
}

}  // namespace

int entities_load_why(world *w, const char *data, size_t size, size_t offset, why_buffer *why) {
    w->actor_count = w->warp_count = w->projectile_count = w->particle_count = 0;
    w->start = {};
    w->clock = {};
    if (offset > size) return 1;
    map_entity_reader r = mapfile_entities(data, size, offset);
    bool warned_full = false;
    warn_limit unknown = {};
    for (;;) {
        const char *kind;
        const map_entity_step step = mapfile_next_entity(&r, &kind);
        if (step == MAP_ENTITY_DONE) break;
        if (step != MAP_ENTITY_NEXT) {
            util_why(why, "the entity section ends inside a kind name");
            return 1;
        }
        kind_ops ops = res_get_fun(kind);
        void *record = ops.new_ ? ops.new_(w) : nullptr;
        if (ops.new_ && !record && !warned_full) {
            util_say("warn: too many entities: %s and later ones of a full table are dropped\n",
                    util_printable(kind).text);
            warned_full = true;
        }
        if (!ops.new_ && util_warn_allowed(&unknown))
            util_say("warn: unknown entity %s\n", util_printable(kind).text);
        if (entity_properties(&r, kind, record, ops.property, why)) return 1;
    }
    util_warn_end(&unknown, "unknown entity");
    return 0;
}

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

namespace {

// Loads the level into the staging world and makes it live, the player at
// (*x, *y), or at the level's own start when it marks one and own_start is
// set; the place used is written back.
int enter(const void *data, size_t size, const char *name, int *x, int *y, bool own_start, why_buffer *why) {
    const int failed = level_load(data, size, &next_tilemap, &next_entities, why);
    if (!failed) {
        if (tilemap) tilemap_free(tilemap);
        tilemap = next_tilemap;
        entities_free(&entities);
        if (own_start && next_entities.start.marked) *x = next_entities.start.x, *y = next_entities.start.y;
        place_player(*x, *y);
        arrival_x = *x;
        arrival_y = *y;
        entities = next_entities;
        snprintf(live_name, sizeof live_name, "%s", name);
    }
    next_tilemap = nullptr;
    // The staging world is scratch: the next start makes a new player.
    next_entities.player = {};
    return failed;
}

int enter_named(const char *name, int *x, int *y, bool own_start, why_buffer *why) {
    const blob map = res_get_map(name);
    if (!map.data) {
        util_why(why, "no pack holds it");
        next_entities.player = {};
        return 1;
    }
    return enter(map.data, size_t(map.size), name, x, y, own_start, why);
}

}  // namespace

int level_enter_bytes(const void *data, size_t size, const char *name, int x, int y, why_buffer *why) {
    return enter(data, size, name, &x, &y, false, why);
}

int level_enter(const char *name, int x, int y, why_buffer *why) { return enter_named(name, &x, &y, false, why); }

int level_enter_first(const char *name, int *x, int *y, bool place_given, why_buffer *why) {
    return enter_named(name, x, y, !place_given, why);
}

int level_enter_again(const entity &player, why_buffer *why) {
    char name[sizeof live_name];
    snprintf(name, sizeof name, "%s", live_name);
    next_entities.player = player;
    const int x = arrival_x, y = arrival_y;  // the level was entered where it was, not where the player stands
    if (level_enter(name, player.x / 16, player.y / 16, why)) return 1;
    arrival_x = x;
    arrival_y = y;
    entities.player.x = player.x;  // to the subpixel
    entities.player.y = player.y;
    // The texture it was drawn from went with the old tables.
    entities.player.texture = static_cast<SDL_Texture *>(res_get_texture(PLAYER_TEXTURE).data);
    return 0;
}

void level_request(const char *name, int x, int y, int facing, bool new_run) {
    auto clamped = [](int px) { return px > MAX_MAP_PIXELS ? MAX_MAP_PIXELS : px < -MAX_MAP_PIXELS ? -MAX_MAP_PIXELS : px; };
    destination_x = clamped(x);
    destination_y = clamped(y);
    game_next_level = name;
    next_entities.player = entities.player;
    next_entities.player.x = destination_x * 16;
    next_entities.player.y = destination_y * 16;
    if (facing) next_entities.player.facing = facing;  // else as the player came
    if (new_run) next_entities.player.health = PLAYER_START_HEALTH;
    run_begins_anew = new_run;
    game_state = GAME_FADING_OUT;
}

int level_switch() {
    const char *name = game_next_level ? game_next_level : "";
    why_buffer why = {};
    const uint64_t began = timing_run_began;
    if (run_begins_anew) timing_run_began = timing_run_ticks;  // before the level's clocks read the time
    run_begins_anew = false;
    if (level_enter(name, destination_x, destination_y, &why) == 0) return 0;
    timing_run_began = began;
    util_say("error: level %s: %s\n", util_printable(name).text, why.text);
    return 1;
}

const char *level_current() { return live_name; }

void level_arrival(int *x, int *y) {
    *x = arrival_x;
    *y = arrival_y;
}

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

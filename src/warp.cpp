// SPDX-License-Identifier: Zlib
#include "warp.h"

#include "enemy.h"
#include "level.h"
#include "loader.h"
#include "sound.h"
#include "world.h"

#include <cstring>

// Trigger zones that ask for a level change when the player steps into one. warp_property fills a
// zone from key and value text and derives its hit box, and warp_update, installed here, compares
// that box with the live player's. player_inside carries the last result from tick to tick, so
// standing in a zone asks only once.
warp *warp_new(world *w) {
    warp *p = warp_add(*w);
    if (p) p->update = warp_update;
    return p;
}

// map keeps the pointer it is given, so the text behind value must outlive the warp.
int warp_property(warp *w, const char *key, const char *value) {
    if (strcmp(key, "x") == 0) w->x = map_int(value);
    else if (strcmp(key, "y") == 0) w->y = map_int(value);
    else if (strcmp(key, "width") == 0) w->width = map_int(value);
    else if (strcmp(key, "height") == 0) w->height = map_int(value);
    else if (strcmp(key, "tox") == 0) w->tox = map_int(value);
    else if (strcmp(key, "toy") == 0) w->toy = map_int(value);
    else if (strcmp(key, "map") == 0) w->map = value;
    else if (strcmp(key, "new run") == 0) {
        if (strcmp(value, "true") == 0) w->new_run = 1;
        else if (strcmp(value, "false") == 0) w->new_run = 0;
        else return PROPERTY_BAD_VALUE;
    } else if (strcmp(key, "facing") == 0) {
        if (strcmp(value, "left") == 0) w->facing = -1;
        else if (strcmp(value, "right") == 0) w->facing = 1;
        else return PROPERTY_BAD_VALUE;
    } else return 1;
    // Unsigned sums: a zone at the edge of the range wraps instead of overflowing.
    w->hit_left = uint32_t(w->x);
    // Recomputed after each accepted key, so x and width may come in either order. x = 32 with
    // width = 16 gives edges 32 and 48; a player whose hit_left is 48 is still outside.
    w->hit_right = uint32_t(w->x) + uint32_t(w->width);
    w->hit_top = uint32_t(w->y);
    w->hit_bottom = uint32_t(w->y) + uint32_t(w->height);
    return 0;
}

int warp_update(warp *w) {
    const entity &p = entities.player;
    // Strict overlap: edges that only touch do not fire the warp.
    const bool inside = w->hit_left < p.hit_right && p.hit_left < w->hit_right && w->hit_top < p.hit_bottom &&
                        p.hit_top < w->hit_bottom;
    const bool entering = inside && !w->player_inside;
    w->player_inside = inside;
    if (!entering || !w->map) return 0;
    level_request(w->map, w->tox, w->toy, w->facing, w->new_run);
    sound_play("sfx/warp");
    sound_music_fade_out();
    return 0;
}

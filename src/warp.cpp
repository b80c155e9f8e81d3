#include "warp.h"

#include "enemy.h"
#include "main.h"
#include "sound.h"

#include <cstring>

warp *warp_new(world *w) {
    warp *p = warp_add(*w);
    if (p) p->update = warp_update;
    return p;
}

int warp_property(warp *w, const char *key, const char *value) {
    if (strcmp(key, "x") == 0) w->x = map_int(value);
    else if (strcmp(key, "y") == 0) w->y = map_int(value);
    else if (strcmp(key, "width") == 0) w->width = map_int(value);
    else if (strcmp(key, "height") == 0) w->height = map_int(value);
    else if (strcmp(key, "tox") == 0) w->tox = map_int(value);
    else if (strcmp(key, "toy") == 0) w->toy = map_int(value);
    else if (strcmp(key, "map") == 0) w->map = value;
    else return 1;
    // Unsigned sums: a zone at the edge of the range wraps instead of overflowing.
    w->hit_left = uint32_t(w->x);
    w->hit_right = uint32_t(w->x) + uint32_t(w->width);
    w->hit_top = uint32_t(w->y);
    w->hit_bottom = uint32_t(w->y) + uint32_t(w->height);
    return 0;
}

int warp_update(warp *w) {
    const entity &p = entities.player;
    // Strict overlap: edges that only touch do not fire the warp.
    bool inside = w->hit_left < p.hit_right && p.hit_left < w->hit_right && w->hit_top < p.hit_bottom &&
                  p.hit_top < w->hit_bottom;
    if (!inside || !w->map) return 0;
    game_next_level = w->map;
    next_entities.player = p;
    auto to_units = [](int32_t px) {
        if (px > MAX_MAP_PIXELS) px = MAX_MAP_PIXELS;
        if (px < -MAX_MAP_PIXELS) px = -MAX_MAP_PIXELS;
        return px * 16;
    };
    next_entities.player.x = to_units(w->tox);
    next_entities.player.y = to_units(w->toy);
    game_state = GAME_FADING_OUT;
    w->map = nullptr;
    sound_play("sfx/warp");
    sound_music_fade_out();
    return 0;
}

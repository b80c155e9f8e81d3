// SPDX-License-Identifier: Zlib
#include "clock.h"

#include "mapfile.h"
#include "timing.h"

#include <cstring>

namespace {
level_clock spare;  // a second clock of a level: read and checked, not shown
}

level_clock *clock_new(world *w) {
    level_clock *c = w->clock.marked ? &spare : &w->clock;
    *c = {};
    c->marked = 1;
    c->ticks = timing_run_ticks - timing_run_began;
    return c;
}

int clock_property(level_clock *c, const char *key, const char *value) {
    if (strcmp(key, "x") == 0) c->x = map_int(value);
    else if (strcmp(key, "y") == 0) c->y = map_int(value);
    else return 1;
    return 0;
}

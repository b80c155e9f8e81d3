// SPDX-License-Identifier: Zlib
#include "start.h"

#include "mapfile.h"

#include <cstring>

namespace {
level_start spare;  // a second start of a level: read and checked, not used
}

level_start *start_new(world *w) {
    level_start *s = w->start.marked ? &spare : &w->start;
    *s = {};
    s->marked = 1;
    return s;
}

int start_property(level_start *s, const char *key, const char *value) {
    if (strcmp(key, "x") == 0) s->x = map_int(value);
    else if (strcmp(key, "y") == 0) s->y = map_int(value);
    else return 1;
    return 0;
}

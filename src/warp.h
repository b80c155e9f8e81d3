// SPDX-License-Identifier: Zlib
// Warps: invisible zones that carry the player to another level.
#pragma once

#include "entity.h"

// Claims the next warp slot of w; null when the table is full.
warp *warp_new(world *w);
// "x", "y", "width", "height", "tox", "toy" (pixels) and "map"; 1 otherwise.
int warp_property(warp *w, const char *key, const char *value);
int warp_update(warp *w);

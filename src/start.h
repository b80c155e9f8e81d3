// SPDX-License-Identifier: Zlib
// Starts: the place a level marks for the player when the game begins in it
// and nobody asked for another (--at, a replay). Warps carry the player to
// their own "tox", "toy" as before.
#pragma once

#include "entity.h"

// The world's start record; the first start of a level is the one kept, so
// later ones read their properties into a scratch record.
level_start *start_new(world *w);
// "x" and "y": pixels, where the player's feet go; 1 otherwise.
int start_property(level_start *s, const char *key, const char *value);

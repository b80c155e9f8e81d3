// SPDX-License-Identifier: Zlib
// The entity kinds that maps may place: one table, one row a kind. The game
// registers them from it, and the tools list, place and check kinds from it.
// A new kind is its own module (KIND.h, KIND.cpp) and one row in funsinit.cpp.
#pragma once

#include "entity.h"
#include "loader.h"

#include <cstddef>
#include <string>

// How a map places a kind: an actor stands on the middle of its box's
// bottom edge; a zone is the box itself.
enum kind_placement { KIND_STANDS, KIND_ZONE };

struct kind_def {
    const char *name;           // as maps name it
    kind_new_fn new_;           // a new record in the world, null when its table is full
    kind_property_fn property;  // takes one of the map's key/value pairs
    const char *texture;        // the pack texture it draws, null for none
    kind_placement placement;
    bool leads_to_level;        // its "map", "tox" and "toy" say where it leads
};

extern const kind_def KINDS[];
extern const size_t KIND_COUNT;

// The kind of that name, or null.
const kind_def *kind_find(const char *name);

// "walker, flier or warp" (with the given last joiner).
std::string kinds_listed(const char *last_joiner);

// Textures the game draws whatever a map places: the player's and the
// particles' (each kind names its own). Null-terminated.
extern const char *const GAME_TEXTURES[];

// Registers every kind of the table in the resource registry.
void funs_init();

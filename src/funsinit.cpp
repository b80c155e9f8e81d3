// SPDX-License-Identifier: Zlib
#include "kinds.h"

#include "clock.h"
#include "flier.h"
#include "player.h"
#include "start.h"
#include "walker.h"
#include "warp.h"

#include <cstring>

namespace {

// A kind module's own functions, in the registry's untyped form.
template <typename T, T *(*make)(world *)>
void *new_record(world *w) {
    // The constructor is a template argument, so each kind gets its own plain function, and all of
    // them fit one pointer type.
    return make(w);
}
template <typename T, int (*take)(T *, const char *, const char *)>
int set_property(void *record, const char *key, const char *value) {
    // The cast holds only if the record came from a constructor of the same T, so both entries of
    // a KINDS row must name the same type.
    return take(static_cast<T *>(record), key, value);
}

}  // namespace

// Lookup, listing and registration all read this table, and its order is the order of the listing.
constexpr kind_def KINDS[] = {
    // name     constructor                        properties                                texture          placed        leads
    {"walker", new_record<entity, walker_new>, set_property<entity, walker_property>, WALKER_TEXTURE, KIND_STANDS, false},
    {"flier", new_record<entity, flier_new>, set_property<entity, flier_property>, FLIER_TEXTURE, KIND_STANDS, false},
    {"warp", new_record<warp, warp_new>, set_property<warp, warp_property>, nullptr, KIND_ZONE, true},
    {"start", new_record<level_start, start_new>, set_property<level_start, start_property>, nullptr, KIND_STANDS, false},
    // A clock draws the timer's digits, which a pack need not hold: none shows no time.
    {"clock", new_record<level_clock, clock_new>, set_property<level_clock, clock_property>, nullptr, KIND_STANDS, false},
};
constexpr size_t KIND_COUNT = sizeof KINDS / sizeof KINDS[0];

// The null entry marks the end of the list.
const char *const GAME_TEXTURES[] = {PLAYER_TEXTURE, PARTICLE_TEXTURE, nullptr};

// Compares names exactly, case included; null when no row matches.
const kind_def *kind_find(const char *name) {
    for (const kind_def &k : KINDS)
        if (strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

std::string kinds_listed(const char *last_joiner) {
    std::string out;
    for (size_t i = 0; i < KIND_COUNT; i++) {
        // The joiner replaces the last comma: "or" gives "walker, flier, warp, start or clock".
        if (i) out += i + 1 == KIND_COUNT ? std::string(" ") + last_joiner + " " : ", ";
        out += KINDS[i].name;
    }
    return out;
}

void funs_init() {
    for (const kind_def &k : KINDS) res_push_fun(k.new_, k.property, k.name);
}

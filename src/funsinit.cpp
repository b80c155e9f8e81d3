// SPDX-License-Identifier: Zlib
// The entity kinds that maps may place, by name.
#include "flier.h"
#include "kinds.h"
#include "loader.h"
#include "main.h"
#include "walker.h"
#include "warp.h"

void funs_init() {
    res_push_fun([](world *w) -> void * { return walker_new(w); },
                 [](void *r, const char *k, const char *v) { return walker_property(static_cast<entity *>(r), k, v); },
                 KIND_NAMES[0]);
    res_push_fun([](world *w) -> void * { return flier_new(w); },
                 [](void *r, const char *k, const char *v) { return flier_property(static_cast<entity *>(r), k, v); },
                 KIND_NAMES[1]);
    res_push_fun([](world *w) -> void * { return warp_new(w); },
                 [](void *r, const char *k, const char *v) { return warp_property(static_cast<warp *>(r), k, v); },
                 KIND_NAMES[2]);
    static_assert(sizeof KIND_NAMES / sizeof KIND_NAMES[0] == 3, "every named kind is registered here");
}

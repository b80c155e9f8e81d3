// SPDX-License-Identifier: Zlib
// The names of the entity kinds that maps may place, in the order the game
// registers them; tools that name the kinds list them from here.
#pragma once

#include <string>

constexpr const char *KIND_NAMES[] = {"walker", "flier", "warp"};

// "walker, flier or warp" (with the given last joiner).
inline std::string kinds_listed(const char *last_joiner) {
    std::string out;
    constexpr size_t count = sizeof KIND_NAMES / sizeof KIND_NAMES[0];
    for (size_t i = 0; i < count; i++) {
        if (i) out += i + 1 == count ? std::string(" ") + last_joiner + " " : ", ";
        out += KIND_NAMES[i];
    }
    return out;
}

// SPDX-License-Identifier: Zlib
// The property parsers of the kinds: the input is a kind byte, then
// NUL-separated key/value pairs.
#include "flier.h"
#include "fuzz_common.h"
#include "walker.h"
#include "warp.h"
#include "world.h"

#include <cstdint>
#include <string>
#include <vector>

// Feeds arbitrary key and value text to one kind's property parser, on a record in a fresh world
// that is freed after each run. The first byte modulo 3 picks the kind, and zero bytes split the
// rest into parts taken in pairs. So 4, "x", 0, "5" sets x to 5 on a flier, and a last key without
// a value is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0) parts.emplace_back();
        else parts.back().push_back(char(data[i]));
    }
    world *w = new world();
    int kind = data[0] % 3;
    void *record = kind == 0 ? static_cast<void *>(walker_new(w))
                 : kind == 1 ? static_cast<void *>(flier_new(w))
                             : static_cast<void *>(warp_new(w));
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const char *k = parts[i].c_str(), *v = parts[i + 1].c_str();
        if (kind == 0) walker_property(static_cast<entity *>(record), k, v);
        else if (kind == 1) flier_property(static_cast<entity *>(record), k, v);
        else warp_property(static_cast<warp *>(record), k, v);
    }
    entities_free(w);
    delete w;
    return 0;
}

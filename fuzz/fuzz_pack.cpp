// SPDX-License-Identifier: Zlib
#include "fuzz_common.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_start_renderer();
    loadResourcesFromMemory(data, size);
    // Each run starts from empty tables, so memory stays flat and every
    // run has the whole budget.
    res_free_texture();
    res_free_map();
    res_free_collision();
    res_free_sound();
    res_free_pad_mappings();
    res_warn_end();
    return 0;
}

// SPDX-License-Identifier: Zlib
#include "zip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int error = 0;
    zip_index_block *index = zip_index(data, size, &error);
    if (index) {
        // Touch everything the index points at: it must all lie in the buffer.
        volatile unsigned sum = 0;
        for (uint64_t i = 0; i < index->count; i++) {
            const zip_entry &e = index->entries[i];
            for (uint64_t n = 0; n < e.name_length; n++) sum = sum + uint8_t(e.name[n]);
            if (e.data < data || e.data > data + size) abort();
        }
        free(index);
    } else if (!zip_error(error)) {
        abort();
    }
    return 0;
}

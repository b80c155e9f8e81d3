// SPDX-License-Identifier: Zlib
// Index of a ZIP archive held whole in memory: one disk, no ZIP64, no
// encryption, no data descriptors. Nothing here decompresses.
#pragma once

#include <cstddef>
#include <cstdint>

enum zip_error_code {
    ZIP_OK = 0,
    ZIP_TOO_BIG = 1,
    ZIP_TOO_SMALL = 2,
    ZIP_SPLIT = 3,
    ZIP_NO_FOOTER = 4,
    ZIP_BAD_SIGNATURE = 5,
    ZIP_UNSUPPORTED = 6,
    ZIP_SIZE_MISMATCH = 7,
    ZIP_HEADER_MISMATCH = 8,
    ZIP_ZIP64 = 9,
    ZIP_OUT_OF_MEMORY = 10,
};

struct zip_entry {
    const unsigned char *central;
    const unsigned char *local;
    const unsigned char *data;
    const char *name;  // not NUL-terminated
    uint64_t name_length;
    uint16_t flags;
    uint16_t method;
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
};

struct zip_index_block {
    uint64_t count;
    zip_entry entries[];  // count records, in central-directory order
};

// Indexes the archive; the result points into data, which must outlive it.
// Release with free(). On failure returns null and stores the code in *error.
zip_index_block *zip_index(const void *data, size_t size, int *error);

// Static text for codes 0 to 10.
const char *zip_error(int code);

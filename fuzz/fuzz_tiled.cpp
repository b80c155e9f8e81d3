// SPDX-License-Identifier: Zlib
// A map file as Tiled might save it, or as anything might: read and
// compiled by the map tool's own reader.
#include "tiled.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/zobrit-fuzz-tiled-" + std::to_string(getpid()) + ".tmx";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    tiled_map map;
    std::string level, error;
    if (tiled_read(path, &map, &error) == 0) tiled_compile(map, &level, &error);
    for (const tiled_tileset &set : map.tilesets) tiled_collision(set);
    return 0;
}

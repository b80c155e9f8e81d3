// SPDX-License-Identifier: Zlib
// Writes the map fuzzer's hand-made seeds through the game's own map
// writer. Usage: make_map_seeds OUT_DIR
#include "mapfile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void write(const std::string &dir, const char *name, const std::string &data) {
    std::ofstream(dir + "/" + name, std::ios::binary) << data;
}

map_layout small(uint32_t width, uint32_t height) {
    map_layout layout;
    layout.tilesets = {{8, "t"}};
    layout.bg = 0xFF804020;
    layout.width = width, layout.height = height;
    return layout;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: make_map_seeds OUT_DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];

    map_layout tiny = small(10, 4);
    tiny.tilesets = {{16, "t"}};
    tiny.has_edges = true;
    tiny.edge = {16, "e"};
    std::vector<uint8_t> flat(40, 0);
    for (size_t i = 20; i < 40; i++) flat[i] = 1;
    tiny.layers = {flat, std::vector<uint8_t>(40, 240)};
    tiny.entities = mapfile_entity("walker", {{"x", "20"}}) + mapfile_entity("flier", {{"path", "0,0 8,8"}}) +
                    mapfile_entity("warp", {{"map", "x"}});
    write(dir, "tiny.map", mapfile_write(tiny));

    // The wide format: a second atlas page, an edge cell and a value past
    // every tileset.
    map_layout wide = small(4, 2);
    wide.format = &TMV2;
    wide.tilesets = {{2048, "t"}, {8, "u"}};
    wide.has_edges = true;
    wide.edge = {8, "e"};
    wide.layers = {mapfile_wide_cells({4096, 4097, 0, 65520, 60000, 1, 2, 3})};
    wide.entities = mapfile_entity("walker", {{"x", "4"}});
    write(dir, "wide.map", mapfile_write(wide));

    // No layers, then the layer count patched to claim four billion.
    map_layout overflow = small(2, 2);
    overflow.middle = 0;
    std::string bytes = mapfile_write(overflow);
    const size_t layer_count_at = bytes.size() - 8;
    const uint32_t claimed[2] = {0xFFFFFFFFu, 1};
    memcpy(&bytes[layer_count_at], claimed, sizeof claimed);
    write(dir, "overflow-layers.map", bytes);

    map_layout odd = small(3, 3);
    odd.tilesets = {{13, "t"}, {5, "t"}};
    odd.layers = {{0, 17, 34, 0, 17, 34, 0, 17, 34}};
    write(dir, "odd-height.map", mapfile_write(odd));

    map_layout zero = small(0, 5);
    zero.layers = {{}};
    write(dir, "zero-width.map", mapfile_write(zero));
    return 0;
}

// SPDX-License-Identifier: Zlib
// The level formats, "TMv1" and "TMv2": the one writer (the Tiled compiler,
// the tests, the benchmarks and the fuzz seeds write maps through it) and
// the one reader of their headers (the game and the pack checker read maps
// through it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct why_buffer;

extern const char MAGIC[4];

// A cell holds a tile value: 0-239 index the tilesets stacked in one
// 128x128 atlas, two values a pixel row; 240-255 are the edge types.
constexpr uint32_t TILE_VALUES = 256;
constexpr uint32_t FIRST_EDGE_VALUE = 240;
constexpr uint32_t EDGE_TYPES = TILE_VALUES - FIRST_EDGE_VALUE;
// The two formats differ only in a cell's width and what its values reach.
// "TMv1": a byte a cell, 240 tile values on one 128x128 atlas. "TMv2": two
// bytes a cell (little-endian), 65520 tile values on atlas pages of 128x2048
// (every renderer makes textures that tall), for levels whose art has more
// distinct pieces; 65520-65535 are its edge types. In both, the tilesets
// stack down one 128-pixel-wide strip, two tile values a pixel row.
struct map_format {
    char magic[4];
    uint32_t cell_bytes;
    uint32_t value_count;       // values a cell can hold
    uint32_t first_edge_value;  // the first of the 16 edge types
    uint32_t page_height;       // pixels of one atlas page
    uint32_t strip_height;      // pixels of the strip the tilesets may fill
};
inline constexpr map_format MAP_FORMATS[] = {
    {{'T', 'M', 'v', '1'}, 1, TILE_VALUES, FIRST_EDGE_VALUE, 128, FIRST_EDGE_VALUE / 2},
    {{'T', 'M', 'v', '2'}, 2, 65536, 65536 - EDGE_TYPES, 2048, (65536 - EDGE_TYPES) / 2},
};
inline constexpr const map_format &TMV1 = MAP_FORMATS[0];
inline constexpr const map_format &TMV2 = MAP_FORMATS[1];
static_assert(TMV2.strip_height % 8 == 0 && TMV2.page_height % 8 == 0, "atlas pages hold whole cells");

// Every layer is drawn every picture and every tileset is pasted at load,
// so their counts bound the work; real levels use a handful of each.
constexpr uint32_t MAX_LAYERS = 64;
constexpr uint32_t MAX_TILESETS = 64;
// Each layer is rendered once into a texture of 8x8 pixels a cell, four
// bytes a pixel; the layers of a map together have a budget.
constexpr uint64_t LAYER_BYTES_PER_CELL = 8 * 8 * 4;
constexpr uint64_t MAX_LAYER_BYTES = uint64_t(256) << 20;
constexpr uint64_t MAX_CELLS = uint64_t(1) << 24;  // bounds the grid of a map without layers

// A level as its writer describes it.
struct map_layout {
    struct tileset {
        uint32_t height;  // pixels
        std::string name;
    };
    std::vector<tileset> tilesets;
    bool has_edges = false;
    tileset edge = {0, ""};
    uint32_t bg = 0xFF000000;  // bytes red, green, blue, alpha from the low end
    uint32_t width = 4, height = 3;
    const map_format *format = &TMV1;
    std::vector<std::vector<uint8_t>> layers;  // width*height cells each, cell_bytes a cell
    uint32_t middle = 1;                       // 1-based; 0 for none
    std::vector<std::pair<float, float>> parallax;  // per layer; (1, 1) where missing
    std::string entities;                           // the entity section, as mapfile_entity writes it
};

// The map's bytes. Writes what it is given: a layout that breaks the
// format's rules (too many layers, cut layers) is written as it stands, so
// that tests can make damaged maps too.
std::string mapfile_write(const map_layout &layout);

// A layer of "TMv2" cells as the layout holds them: two bytes a cell.
std::vector<uint8_t> mapfile_wide_cells(const std::vector<uint16_t> &cells);

// One entity group of the entity section: the kind, its key/value pairs,
// then the empty key that ends it.
std::string mapfile_entity(const std::string &kind, const std::vector<std::pair<std::string, std::string>> &pairs);

struct map_tileset_entry {
    uint32_t height;
    const char *name;  // points into the map's bytes
};

// What a map's bytes hold, checked to be whole: every block lies within the
// bytes and the counts keep the format's limits.
struct map_header {
    const map_format *format;
    uint32_t tileset_count;  // the edge tileset not included
    map_tileset_entry tilesets[MAX_TILESETS];
    bool has_edges;
    map_tileset_entry edge;
    uint8_t bg[4];  // red, green, blue, alpha
    uint32_t width, height, layer_count, middle;
    const unsigned char *tiles;     // layer_count blocks of width*height cells, cell_bytes each
    const unsigned char *parallax;  // layer_count pairs of little-endian floats
    uint64_t entities_offset;
};

// 0 when the map reads through to its entity section; otherwise 1, with the
// cause in why. Causes that the map loader prints as a short line of its own
// ("error: too many tiles") are marked so (see util_why_loud).
int mapfile_read(const void *data, size_t size, map_header *header, why_buffer *why);

// The value of cell i (from the first layer's first cell) of a header that read.
inline uint32_t mapfile_cell(const map_header &header, size_t i) {
    if (header.format->cell_bytes == 1) return header.tiles[i];
    return uint32_t(header.tiles[2 * i]) | uint32_t(header.tiles[2 * i + 1]) << 8;
}

// The parallax factors of layer l of a header that read.
std::pair<float, float> mapfile_parallax(const map_header &header, uint32_t l);

// ---------------------------------------------------------------- entities

// Map coordinates beyond this many pixels are pulled back to it, so that
// positions in subpixels and the sums made of them stay far from overflow.
constexpr int32_t MAX_MAP_PIXELS = 1 << 26;

// A decimal integer as atoi reads it (leading white space, sign, digits),
// held to the 32-bit range.
int32_t map_int(const char *value);
// A pixel coordinate from a map, in subpixels.
int32_t map_pixels(const char *value);

// Walks an entity section one entity at a time: its kind, then its
// key/value pairs up to the empty key. Every string it hands out ends
// inside the bytes.
struct map_entity_reader {
    const char *data;
    size_t size, at;
    size_t group;  // where the current entity's pairs begin
};
enum map_entity_step {
    MAP_ENTITY_NEXT,         // a kind, or a pair
    MAP_ENTITY_DONE,         // the section's end, or the entity's
    MAP_ENTITY_CUT_KIND,     // the section ends inside a kind name
    MAP_ENTITY_CUT_KEY,      // ... inside a key (the entity's end included)
    MAP_ENTITY_CUT_VALUE,    // ... inside a value
};

// A reader of the section that runs from offset to the end of data (an
// offset past the end reads as cut).
map_entity_reader mapfile_entities(const void *data, size_t size, uint64_t offset);
// The next entity's kind.
map_entity_step mapfile_next_entity(map_entity_reader *r, const char **kind);
// The current entity's next key and value.
map_entity_step mapfile_next_property(map_entity_reader *r, const char **key, const char **value);
// The x and y of the current entity as its pairs write them ("?" where
// absent), to say where a failing entity stands.
void mapfile_entity_position(const map_entity_reader &r, const char **x, const char **y);

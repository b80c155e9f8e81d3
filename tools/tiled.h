// SPDX-License-Identifier: Zlib
// Maps saved by the Tiled editor, as it saves them by default or not: TMX
// (XML) or JSON maps, tilesets embedded or in their own .tsx/.tsj files,
// layer data as CSV or base64, raw or compressed (zlib, gzip, zstd). Read
// into one plain form, then compiled into the game's level format: "TMv1",
// or "TMv2" for a level whose art has more distinct pieces than it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A rectangle of a tile's collision shapes, drawn in Tiled's tileset
// collision editor, in the tile's pixels (an ellipse or polygon by its bounds).
struct tile_shape {
    double x0, y0, x1, y1;
};

struct tiled_tileset {
    std::string name;
    uint32_t first_gid;
    uint32_t height;  // pixels of its image
    uint32_t tile_w, tile_h;  // pixels of its tiles: 8, or a multiple the level cuts into 8x8 cells
    bool edge;        // the custom property edge=true
    uint32_t key;     // a colour shown transparent (the image's "trans"): 0x01RRGGBB, 0 for none
    int64_t offset_x, offset_y;  // pixels its tiles are drawn moved by (its tile offset)
    std::filesystem::path image;  // as the tileset file names it, resolved
    uint32_t image_w;             // pixels; 0 for an image collection
    uint32_t columns, margin, spacing;
    // An image collection: each tile's own image, by local id ("" for none).
    std::vector<std::filesystem::path> tile_images;
    // The image is what a level uses as it is: 128 pixels wide, tiles packed
    // from its corner. Other tilesets are baked into an atlas of the level.
    bool fits;
    // Per tile (local id, of tiles tile_w by tile_h), the collision keywords
    // its boolean custom properties solid, hazard and semisolid give, "" for
    // none.
    std::vector<std::string> collision;
    // Per tile, its collision shapes: the 8x8 pieces they cover are solid.
    std::vector<std::vector<tile_shape>> shapes;
    // Per tile, the tile the level shows: itself, or an animation's first frame.
    std::vector<uint32_t> shown;
    uint32_t animated;  // how many of its tiles are animated
};

struct tiled_property {
    std::string name, value;  // the value as text, whatever its type
};

struct tiled_object {
    int64_t id;
    std::string name, kind;  // kind: its class, or its type in older files
    double x, y, width, height;
    bool tile;  // a tile object, anchored at its bottom
    std::vector<tiled_property> properties;
};

// A piece of an infinite map's tile layer, at (x, y) in tiles.
struct tiled_chunk {
    int64_t x, y;
    uint32_t width, height;
    std::vector<uint32_t> gids;
};

struct tiled_layer {
    std::string name;
    bool objects;                  // an object layer
    bool hidden;                   // a hidden object layer of collision shapes, kept for them alone
    bool marked_middle;            // the boolean custom property middle=true
    std::vector<uint32_t> gids;    // tile layers: width * height global ids
    float parallax_x, parallax_y;
    float opacity;                 // its own and its groups', multiplied
    float tint[4] = {1, 1, 1, 1};  // red, green, blue, alpha from 0 to 1: its own and its groups', multiplied
    int64_t shift_x, shift_y;      // pixels the layer is moved by (its offset and its groups')
    std::vector<tiled_object> things;  // object layers
    std::vector<tiled_chunk> chunks;   // tile layers of an infinite map, until they are put together
    std::filesystem::path picture;     // image layers: the image, cut into pieces when baked
    bool repeat_x, repeat_y;           // image layers: the image repeats across the map
    uint32_t key;                      // image layers: the colour shown transparent, as a tileset's
};

struct tiled_map {
    std::filesystem::path path;
    uint32_t width, height;   // in the map's tiles
    uint32_t tile_w, tile_h;  // pixels: multiples of 8, each tile cut into 8x8 cells of the level
    bool infinite;            // read as chunks, then cropped to those that hold tiles
    uint64_t chunk_tiles;     // tiles of the chunks read so far
    std::string background;  // "#rrggbb" or "#aarrggbb", or empty
    double origin_x, origin_y;  // pixels: the point parallax layers move about
    std::vector<tiled_tileset> tilesets;
    std::vector<tiled_layer> layers;  // in the file's order; hidden ones left out
};

// What a .json file holds as Tiled saved it: "map", "tileset", or "" for
// anything else (Tiled up to 1.8 saved both as .json).
std::string tiled_json_kind(const std::filesystem::path &path);

// Reads a map (.tmx or .tmj, told apart by content) with its external
// tilesets. 0 ok; 1 with one line in *error that names the file and the
// place (the layer, the object, the tile) and what is wrong.
int tiled_read(const std::filesystem::path &path, tiled_map *map, std::string *error);

// What the level shows otherwise than Tiled does, one info line each
// (without "info: " and the map's path), for the tools to print.
std::vector<std::string> tiled_notes(const tiled_map &map);

// A level as the tools build it. A map whose tilesets the level can use as
// they are names them; any other (flipped or faded tiles, empty cells over
// a first tile that is not blank, tilesets of another width, margins or
// spacing, image collections, more tiles than the level's values) gets an
// atlas of its own: the distinct 8x8 pieces its layers show, each with the
// collision of its tile.
struct baked_page {
    std::string name;  // the texture the level names: "baked/STEM", then "baked/STEM-2" on
    std::string png;   // its image
    std::string col;   // its collision table, "" when no piece of the level has any
};
struct tiled_level {
    std::string map;                // the level's bytes
    std::vector<baked_page> pages;  // empty unless baked: the atlas, a page each 4096 pieces
    // Collision tables (NAME.col by tileset name) that a level naming its
    // tilesets as they are needs where no tile carries collision: the
    // tiles its ground shows are solid. Empty otherwise.
    std::map<std::string, std::string> tables;
    // What the build chose for the map where the map did not say (the
    // ground layer, objects left out), one info line each, as tiled_notes.
    std::vector<std::string> notes;
};
// Builds the level of a map read by tiled_read. 0 ok; 1 with *error.
int tiled_build(const tiled_map &map, tiled_level *out, std::string *error);
// The level bytes alone.
int tiled_compile(const tiled_map &map, std::string *level, std::string *error);

// The ".col" text of a tileset from its tiles' collision properties: one
// line a tile, or for the edge tileset one line an edge type (its row).
// Empty when no tile carries any.
std::string tiled_collision(const tiled_tileset &set);

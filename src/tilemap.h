// SPDX-License-Identifier: Zlib
// Level maps: loading the "TMv1" format into pre-rendered layers and a grid
// of tile flags, tile queries, and drawing the layers with parallax.
#pragma once

#include "mapfile.h"

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>


struct tile_map {
    SDL_Texture *tile_atlas;
    SDL_Texture *edge_atlas;
    uint8_t bg_color[4];
    uint32_t width;
    uint32_t height;
    uint32_t layer_count;
    uint32_t middle;
    float (*parallax)[2];
    uint32_t *props;
    SDL_Texture **layers;
    uint64_t entities_offset;
    // Which 16x16 chunks of each layer hold any pixel: layer_count masks of
    // chunk_rows x chunk_columns bytes. Drawing copies only those chunks.
    uint32_t chunk_columns;
    uint32_t chunk_rows;
    uint8_t *chunk_filled;
};

// Builds a map on the global renderer; null on failure, printing a short
// line for the causes that have one ("error: too many tiles"). The default
// render target is current on return.
tile_map *tilemap_load(const void *data, size_t size);
// The same, silent about a failure: its cause goes into why (when not null)
// for the caller to print. Warnings about a map that loads still print.
struct why_buffer;
tile_map *tilemap_load_why(const void *data, size_t size, why_buffer *why);
void tilemap_free(tile_map *map);

uint32_t tilemap_tile_raw(const tile_map *map, unsigned x, unsigned y);
// Flags of the tile under a pixel; pixels outside read the nearest edge tile.
uint32_t tilemap_tile(const tile_map *map, int px, int py);
uint32_t tilemap_area_raw(const tile_map *map, int x0, int y0, int x1, int y1);
// OR of the flags of every tile the pixel rectangle touches; the right and
// bottom edges are exclusive.
uint32_t tilemap_area(const tile_map *map, int left, int top, int right, int bottom);

void tilemap_background(const tile_map *map, int cam_x, int cam_y, int w, int h);
void tilemap_foreground(const tile_map *map, int cam_x, int cam_y, int w, int h);

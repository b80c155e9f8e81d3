// SPDX-License-Identifier: Zlib
#include "tilemap.h"

#include "display.h"
#include "loader.h"
#include "util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int ATLAS_SIZE = 128;
// Types past 255 match no cell and only draw their row's first column at
// every corner; each atlas row is drawn at most 16 times over, which bounds
// the load time of a map that claims a huge edge tileset.
constexpr uint32_t MAX_EDGE_TYPES = 16 * 16;
constexpr int CHUNK = 16;                 // pixels a side of a drawing chunk
// Cells and edge corners drawn into a map's layers at load: each is one copy
// (a few seconds' worth in the software renderer at this count). Real levels
// use a small part of it; a huge map under many opaque edge types would not.
constexpr uint64_t MAX_TILE_DRAWS = uint64_t(8) << 20;
// SDL may queue copies until the target changes; flushing every so many
// keeps the queue small whatever the layer's size.
constexpr unsigned DRAWS_PER_FLUSH = 4096;

// Which quarters (4x4 pixels) of each 8x8 cell of an atlas hold pixels, 16
// cells a row down its pages: bit 0 the top left, 1 the top right, 2 the
// bottom left, 3 the bottom right. Copying a wholly transparent cell onto a
// fresh layer, or blending it over one, changes nothing, so those copies are
// skipped; and a copy marks only the layer's chunks its filled quarters land
// in (an edge piece sits half a cell off the grid, across chunks, and is
// often drawn in one corner only). Worked out from the pasted textures'
// coverage as they are pasted: reading the atlas back from the GPU would
// wait for all its queued work, which in a browser is most of the time to
// the first picture.
constexpr int ATLAS_CELLS = ATLAS_SIZE / 8;
struct cell_pixels {
    std::vector<uint8_t> quarters;
    bool blank(size_t cell) const { return cell >= quarters.size() || !quarters[cell]; }
};

// Marks the quarters of the cells of an atlas page (cell_rows rows of 16
// cells, from page_quarters) that the copy of the texture's (0, src_y,
// src_w, src_h) to (0, dest_y, dst_w, dst_h) puts pixels in. Where the copy
// stretches, each quarter takes a source pixel more on each side than it
// covers, since the renderer may round a sample to either neighbour; a
// texture without coverage marks every quarter it lands on.
void mark_pasted(uint8_t *page_quarters, uint32_t cell_rows, SDL_Texture *texture, uint32_t src_y, uint32_t src_w,
                 uint32_t src_h, uint32_t dst_w, int dest_y, uint32_t dst_h) {
    const texture_coverage *coverage = res_texture_coverage(texture);
    const bool stretched = src_w != dst_w || src_h != dst_h;
    const uint32_t slack = stretched ? 1 : 0;
    // The page as a grid of quarters, two a cell each way.
    const uint64_t end_y = uint64_t(dest_y) + dst_h;
    const uint32_t quarter_rows = uint32_t(std::min<uint64_t>((end_y + 3) / 4, 2 * uint64_t(cell_rows)));
    const uint32_t quarter_columns = 2 * std::min<uint32_t>((dst_w + 7) / 8, ATLAS_CELLS);
    for (uint32_t qy = uint32_t(dest_y) / 4; qy < quarter_rows; qy++) {
        // The quarter's rows that the copy covers, from the copy's top.
        const uint64_t top = std::max<uint64_t>(4 * qy, uint64_t(dest_y)) - uint64_t(dest_y);
        const uint64_t bottom = std::min<uint64_t>(4 * qy + 4, end_y) - uint64_t(dest_y);
        const uint64_t y0 = src_y + top * src_h / dst_h, y1 = src_y + (bottom * src_h + dst_h - 1) / dst_h;
        for (uint32_t qx = 0; qx < quarter_columns; qx++) {
            uint8_t &quarters = page_quarters[qy / 2 * ATLAS_CELLS + qx / 2];
            const uint8_t bit = uint8_t(1u << (2 * (qy % 2) + qx % 2));
            if (quarters & bit) continue;
            const uint32_t x0 = 4 * qx * src_w / dst_w, x1 = ((4 * qx + 4) * src_w + dst_w - 1) / dst_w;
            if (!coverage || res_coverage_any(coverage, x0 > slack ? x0 - slack : 0, x1 + slack,
                                              uint32_t(y0 > slack ? y0 - slack : 0), uint32_t(y1 + slack)))
                quarters |= bit;
        }
    }
}

// Copies the tileset's rectangle (0, 0, 128, height) to (0, dest_y) of the
// current 128x128 atlas and marks the cells it draws in; a missing texture
// copies nothing. A texture shorter than the height is stretched over it,
// which SDL does through a temporary as large as the whole destination, so
// only the rows that land in the atlas are copied, at the same scale.
void copy_tileset(cell_pixels *filled, SDL_Texture *texture, uint32_t height, int dest_y) {
    if (!texture) return;
    int texture_w = 0, texture_h = 0;
    const int visible = ATLAS_SIZE - dest_y;
    if (visible <= 0 || SDL_QueryTexture(texture, nullptr, nullptr, &texture_w, &texture_h) != 0 || texture_h <= 0 ||
        texture_w <= 0)
        return;
    uint64_t src_rows = height, dst_rows = height;
    if (height > uint32_t(texture_h) && height > uint32_t(2 * ATLAS_SIZE)) {
        // Past twice the atlas, one source row covers all the rows in view.
        src_rows = (uint64_t(visible) * uint64_t(texture_h) + height - 1) / height;
        dst_rows = std::min<uint64_t>(src_rows * height / uint64_t(texture_h), 2 * ATLAS_SIZE);
    }
    src_rows = std::min<uint64_t>(src_rows, uint64_t(texture_h));  // SDL clips the source to the texture
    if (height <= uint32_t(texture_h)) dst_rows = src_rows;
    if (src_rows == 0 || dst_rows == 0) return;
    SDL_Rect src = {0, 0, ATLAS_SIZE, int(src_rows)}, dst = {0, dest_y, ATLAS_SIZE, int(dst_rows)};
    SDL_RenderCopy(renderer, texture, &src, &dst);
    // SDL also clips the source's width to the texture and stretches that.
    mark_pasted(filled->quarters.data(), ATLAS_CELLS, texture, 0, std::min<uint32_t>(uint32_t(texture_w), ATLAS_SIZE),
                uint32_t(src_rows), ATLAS_SIZE, dest_y, uint32_t(dst_rows));
}

// The wide format's atlas: pages of the strip, 128 pixels wide. A tileset
// is copied as it is, never stretched: rows past its texture stay clear.
// Its pixels are copied, not blended onto the clear page, so a translucent
// pixel keeps its own colour and is blended once, onto the picture.
struct atlas_pages {
    std::vector<SDL_Texture *> page;
    ~atlas_pages() {
        for (size_t p = 1; p < page.size(); p++)
            if (page[p]) SDL_DestroyTexture(page[p]);  // the first is the map's tile atlas
    }
};

void copy_tileset_paged(const atlas_pages &pages, const map_format &format, cell_pixels *filled, SDL_Texture *texture,
                        uint32_t height, uint64_t dest_y) {
    int texture_w = 0, texture_h = 0;
    if (!texture || SDL_QueryTexture(texture, nullptr, nullptr, &texture_w, &texture_h) != 0 || texture_h <= 0 ||
        texture_w <= 0)
        return;
    const uint32_t w = std::min<uint32_t>(uint32_t(texture_w), ATLAS_SIZE);
    const uint64_t rows = std::min<uint64_t>(height, uint64_t(texture_h));
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetTextureBlendMode(texture, &mode);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    for (uint64_t done = 0; done < rows;) {
        const uint64_t at = dest_y + done, p = at / format.page_height, page_y = at % format.page_height;
        if (p >= pages.page.size()) break;
        const uint64_t n = std::min<uint64_t>(rows - done, format.page_height - page_y);
        SDL_SetRenderTarget(renderer, pages.page[p]);
        SDL_Rect src = {0, int(done), int(w), int(n)}, dst = {0, int(page_y), int(w), int(n)};
        SDL_RenderCopy(renderer, texture, &src, &dst);
        const uint32_t cell_rows = format.page_height / 8;
        mark_pasted(filled->quarters.data() + p * cell_rows * ATLAS_CELLS, cell_rows, texture, uint32_t(done), w,
                    uint32_t(n), w, int(page_y), uint32_t(n));
        done += n;
    }
    SDL_SetTextureBlendMode(texture, mode);
}

SDL_Texture *create_target(int w, int h) {
    return SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, w, h);
}

void clear_target(SDL_Texture *texture) {
    SDL_SetRenderTarget(renderer, texture);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
}

// A cleared atlas: every cell of its cell_count blank.
void clear_atlas(SDL_Texture *atlas, cell_pixels *filled, size_t cell_count) {
    clear_target(atlas);
    filled->quarters.assign(cell_count, 0);
}

// How often each tile value occurs in one layer.
struct value_counts {
    std::vector<uint64_t> count;
};

// The cells of one layer as the format stores them.
template <typename Cell>
uint32_t cell_at(const unsigned char *cells, size_t i) {
    if constexpr (sizeof(Cell) == 1) return cells[i];
    return uint32_t(cells[2 * i]) | uint32_t(cells[2 * i + 1]) << 8;
}

template <typename Cell>
void count_values(const unsigned char *cells, size_t n, value_counts *counts) {
    counts->count.assign(sizeof(Cell) == 1 ? TMV1.value_count : TMV2.value_count, 0);
    for (size_t i = 0; i < n; i++) counts->count[cell_at<Cell>(cells, i)]++;
}

// What drawing the layers of one map needs to know.
struct layer_art {
    const map_format *format;
    SDL_Texture *const *pages;  // the tile atlas's pages
    uint32_t edge_types;
    const cell_pixels *tiles, *edges;
};

// Which edge types a layer's cells hold: bit k for the first edge value + k
// (types past the 16 a cell can hold match no cell).
uint16_t edges_present(const value_counts &counts, uint32_t first_edge) {
    uint16_t present = 0;
    for (uint32_t k = 0; k < EDGE_TYPES; k++)
        if (counts.count[first_edge + k]) present |= uint16_t(1u << k);
    return present;
}

// Whether edge type t can draw anything: a corner draws only when one of its
// four cells holds the type, unless the type's no-neighbour overlay (column
// 0) has pixels, which then falls on every other corner.
bool edge_type_draws(uint32_t t, uint16_t present, const layer_art &art) {
    const uint32_t k = t - art.format->first_edge_value;
    return (k < EDGE_TYPES && (present >> k & 1)) || !art.edges->blank(16 * (t % 16));
}

// At most how many copies drawing one layer makes.
uint64_t layer_draws(uint32_t w, uint32_t h, const value_counts &counts, const layer_art &art) {
    uint64_t draws = 0;
    for (size_t v = 0; v < counts.count.size(); v++)
        if (v >= art.tiles->quarters.size() || !art.tiles->blank(v)) draws += counts.count[v];
    const uint64_t corners = uint64_t(w ? w - 1 : 0) * (h ? h - 1 : 0);
    const uint32_t first_edge = art.format->first_edge_value;
    const uint16_t present = edges_present(counts, first_edge);
    for (uint32_t t = first_edge; t < first_edge + art.edge_types; t++) {
        if (!edge_type_draws(t, present, art)) continue;
        const uint64_t touched = t < counts.count.size() ? 4 * counts.count[t] : 0;
        draws += art.edges->blank(16 * (t % 16)) ? std::min(touched, corners) : corners;
    }
    return draws;
}

// Queues a layer's copies of 8x8 cells, and marks the chunks that the
// copied cell's filled quarters land in: a chunk no filled quarter touches
// holds no pixel. (A quarter with a pixel in only part of it marks its
// chunk; drawing a transparent chunk changes nothing.)
struct copy_batch {
    const tile_map *map;
    uint8_t *chunks;
    unsigned queued = 0;
    void copy(SDL_Texture *atlas, const SDL_Rect &src, const SDL_Rect &dst, uint8_t quarters) {
        SDL_RenderCopy(renderer, atlas, &src, &dst);
        // A quarter lies within one chunk: both are whole multiples of 4.
        static_assert(CHUNK % 4 == 0);
        for (uint32_t q = 0; q < 4; q++) {
            if (!(quarters >> q & 1)) continue;
            const uint32_t column = uint32_t(dst.x + 4 * int(q & 1)) / CHUNK;
            const uint32_t row = uint32_t(dst.y + 4 * int(q >> 1)) / CHUNK;
            if (column < map->chunk_columns && row < map->chunk_rows)
                chunks[size_t(row) * map->chunk_columns + column] = 1;
        }
        if (++queued == DRAWS_PER_FLUSH) {
            SDL_RenderFlush(renderer);
            queued = 0;
        }
    }
};

// Draws every cell of one layer, then the corner overlays of each edge type,
// marking the layer's chunks that hold pixels. A value's cell lies on the
// page its row falls in; values past the tilesets read clear cells.
template <typename Cell>
void draw_layer(const tile_map *map, uint32_t layer, const unsigned char *cells, uint16_t edges_held,
                const layer_art &art) {
    const uint32_t w = map->width, h = map->height;
    const uint32_t page_rows = art.format->page_height / 8;
    copy_batch batch = {map, map->chunk_filled + size_t(layer) * map->chunk_rows * map->chunk_columns};
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            const uint32_t v = cell_at<Cell>(cells, size_t(y) * w + x);
            if (art.tiles->blank(v)) continue;
            const uint32_t row = v / 16;
            SDL_Rect src = {int(8 * (v % 16)), int(8 * (row % page_rows)), 8, 8};
            SDL_Rect dst = {int(8 * x), int(8 * y), 8, 8};
            batch.copy(art.pages[row / page_rows], src, dst, art.tiles->quarters[v]);
        }
    }
    const uint32_t first_edge = art.format->first_edge_value;
    for (uint32_t t = first_edge; t < first_edge + art.edge_types; t++) {
        if (!edge_type_draws(t, edges_held, art)) continue;
        for (uint32_t y = 0; y + 1 < h; y++) {
            for (uint32_t x = 0; x + 1 < w; x++) {
                const size_t at = size_t(y) * w + x;
                int mask = int(cell_at<Cell>(cells, at) == t) | int(cell_at<Cell>(cells, at + 1) == t) << 1 |
                           int(cell_at<Cell>(cells, at + w) == t) << 2 | int(cell_at<Cell>(cells, at + w + 1) == t) << 3;
                const size_t piece = 16 * (t % 16) + unsigned(mask);
                if (art.edges->blank(piece)) continue;
                SDL_Rect src = {8 * mask, int(8 * (t % 16)), 8, 8};
                SDL_Rect dst = {int(8 * x + 4), int(8 * y + 4), 8, 8};
                batch.copy(map->edge_atlas, src, dst, art.edges->quarters[piece]);
            }
        }
    }
}

// The camera scaled by a layer's factor in single precision, truncated. A
// factor from a damaged map (huge, infinite or not a number) must still give
// a whole number: the product is held within the int range first.
int parallax_offset(int cam, float factor) {
    float v = float(cam) * factor;
    if (std::isnan(v)) return 0;
    constexpr float limit = 1 << 30;
    if (v > limit) return 1 << 30;
    if (v < -limit) return -(1 << 30);
    return int(v);
}

// Copies the view's rectangle of a layer to (0, 0, w, h), at the layer's
// true size: only the part of the view that lies on the layer is drawn (a
// level smaller than the picture leaves the background colour around it),
// and of that only the chunks holding pixels, runs of them in one copy:
// blending transparent pixels costs as much as blending drawn ones, and
// skipping them changes nothing.
void draw_layer_view(const tile_map *map, uint32_t layer, int src_x, int src_y, int w, int h) {
    const uint8_t *mask = map->chunk_filled + size_t(layer) * map->chunk_rows * map->chunk_columns;
    const int64_t layer_w = int64_t(map->width) * 8, layer_h = int64_t(map->height) * 8;
    const int64_t x0 = std::max<int64_t>(src_x, 0), x1 = std::min(int64_t(src_x) + w, layer_w);
    const int64_t y0 = std::max<int64_t>(src_y, 0), y1 = std::min(int64_t(src_y) + h, layer_h);
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t row = y0 / CHUNK; row * CHUNK < y1; row++) {
        const int64_t top = std::max(y0, row * CHUNK), bottom = std::min(y1, (row + 1) * CHUNK);
        int64_t column = x0 / CHUNK;
        while (column * CHUNK < x1) {
            if (!mask[size_t(row) * map->chunk_columns + size_t(column)]) {
                column++;
                continue;
            }
            int64_t last = column;
            while ((last + 1) * CHUNK < x1 && mask[size_t(row) * map->chunk_columns + size_t(last + 1)]) last++;
            const int64_t left = std::max(x0, column * CHUNK), right = std::min(x1, (last + 1) * CHUNK);
            SDL_Rect src = {int(left), int(top), int(right - left), int(bottom - top)};
            SDL_Rect dst = {int(left - src_x), int(top - src_y), src.w, src.h};
            SDL_RenderCopy(renderer, map->layers[layer], &src, &dst);
            column = last + 1;
        }
    }
}

void draw_layers(const tile_map *map, int first, int last, int cam_x, int cam_y, int w, int h) {
    for (int l = first; l < last; l++) {
        const float *factor = map->parallax[l];
        draw_layer_view(map, uint32_t(l), parallax_offset(cam_x, factor[0]), parallax_offset(cam_y, factor[1]), w, h);
    }
}

}  // namespace

void tilemap_free(tile_map *map) {
    if (!map) return;
    if (map->tile_atlas) SDL_DestroyTexture(map->tile_atlas);
    if (map->edge_atlas) SDL_DestroyTexture(map->edge_atlas);
    if (map->layers)
        for (uint32_t l = 0; l < map->layer_count; l++)
            if (map->layers[l]) SDL_DestroyTexture(map->layers[l]);
    free(map->parallax);
    free(map->props);
    free(map->layers);
    free(map->chunk_filled);
    free(map);
}

namespace {

// Pastes the tilesets down the tile atlas and gathers their collision
// tables into the property table, a word a tile value.
int paste_tilesets(tile_map *map, const map_header &header, atlas_pages *pages, uint32_t *props, cell_pixels *filled,
                   why_buffer *why) {
    const map_format &format = *header.format;
    uint64_t strip = 0;
    for (uint32_t i = 0; i < header.tileset_count; i++) strip += header.tilesets[i].height;
    const uint64_t page_count = &format == &TMV1 ? 1 : std::max<uint64_t>((strip + format.page_height - 1) / format.page_height, 1);
    pages->page.assign(page_count, nullptr);
    pages->page[0] = map->tile_atlas;
    for (uint64_t p = 1; p < page_count; p++)
        if (!(pages->page[p] = create_target(ATLAS_SIZE, int(format.page_height)))) {
            util_why_loud(why, SIZE_MAX, "cannot create tile atlas page %llu: %s", (unsigned long long)p + 1,
                          SDL_GetError());
            return 1;
        }
    const size_t page_cells = size_t(format.page_height / 8) * ATLAS_CELLS;
    filled->quarters.assign(page_count * page_cells, 0);
    for (SDL_Texture *page : pages->page) clear_target(page);
    const uint64_t first_edge = format.first_edge_value;
    uint64_t y_total = 0;
    for (uint32_t i = 0; i < header.tileset_count; i++) {
        const map_tileset_entry &t = header.tilesets[i];
        SDL_Texture *texture = static_cast<SDL_Texture *>(res_get_texture(t.name).data);
        if (&format == &TMV1) {
            SDL_SetRenderTarget(renderer, map->tile_atlas);
            copy_tileset(filled, texture, t.height, int(y_total));
        } else {
            copy_tileset_paged(*pages, format, filled, texture, t.height, y_total);
        }
        blob table = res_get_collision(t.name);
        if (table.data) {
            uint64_t first = 2 * y_total, n = table.size;
            if (first + n > first_edge) {
                util_say("warn: '%s' overflows tile properties\n", util_printable(t.name).text);
                n = first >= first_edge ? 0 : first_edge - first;
            }
            if (n) memcpy(props + first, table.data, size_t(n) * sizeof(uint32_t));
        }
        y_total += t.height;
    }
    return 0;
}

// Pastes the edge tileset into the edge atlas and its table into the words
// of the edge types; returns the number of edge types drawn.
uint32_t paste_edges(tile_map *map, const map_header &header, uint32_t *props, cell_pixels *filled) {
    clear_atlas(map->edge_atlas, filled, ATLAS_CELLS * ATLAS_CELLS);
    if (!header.has_edges) return 0;
    const map_tileset_entry &e = header.edge;
    uint32_t edge_types = e.height / 8;
    if (edge_types > MAX_EDGE_TYPES) {
        util_say("warn: '%s': %u edge types, only the first %u are drawn\n", util_printable(e.name).text,
                edge_types, MAX_EDGE_TYPES);
        edge_types = MAX_EDGE_TYPES;
    }
    copy_tileset(filled, static_cast<SDL_Texture *>(res_get_texture(e.name).data), e.height, 0);
    blob table = res_get_collision(e.name);
    if (table.data) {
        uint64_t n = table.size;
        if (n > EDGE_TYPES) {
            util_say("warn: '%s' overflows tile properties\n", util_printable(e.name).text);
            n = EDGE_TYPES;
        }
        memcpy(props + header.format->first_edge_value, table.data, size_t(n) * sizeof(uint32_t));
    }
    return edge_types;
}

// Whether the renderer and the memory budget can hold the map's layers.
int check_layer_room(const map_header &header, why_buffer *why) {
    const uint64_t cells = uint64_t(header.width) * header.height;
    // Layers are textures: hold them to what the renderer can make (a
    // reported 0 sets no limit) and to the memory budget of one map.
    SDL_RendererInfo info = {};
    SDL_GetRendererInfo(renderer, &info);
    const bool wider = info.max_texture_width > 0 && uint64_t(header.width) * 8 > uint64_t(info.max_texture_width);
    const bool taller = info.max_texture_height > 0 && uint64_t(header.height) * 8 > uint64_t(info.max_texture_height);
    if (cells > MAX_CELLS || (header.layer_count && (wider || taller))) {
        util_why_loud(why, SIZE_MAX, "map too large (%ux%u tiles)", header.width, header.height);
        return 1;
    }
    const uint64_t layer_bytes = cells * LAYER_BYTES_PER_CELL * header.layer_count;
    if (layer_bytes > MAX_LAYER_BYTES) {
        util_why_loud(why, SIZE_MAX, "map layers need %llu MiB, more than the budget of %llu MiB",
                      (unsigned long long)((layer_bytes + (1 << 20) - 1) >> 20),
                      (unsigned long long)(MAX_LAYER_BYTES >> 20));
        return 1;
    }
    return 0;
}

// Allocates the grid, the parallax pairs, the layer handles and the chunk
// masks.
int allocate_tables(tile_map *map, const map_header &header, why_buffer *why) {
    const uint64_t cells = uint64_t(header.width) * header.height;
    const size_t layers = header.layer_count ? header.layer_count : 1;
    map->chunk_columns = (header.width * 8 + CHUNK - 1) / CHUNK;
    map->chunk_rows = (header.height * 8 + CHUNK - 1) / CHUNK;
    map->chunk_filled = static_cast<uint8_t *>(calloc(layers * map->chunk_rows, map->chunk_columns));
    map->props = static_cast<uint32_t *>(malloc(size_t(cells) * sizeof(uint32_t)));
    map->parallax = static_cast<float(*)[2]>(malloc(layers * sizeof(float[2])));
    map->layers = static_cast<SDL_Texture **>(calloc(layers, sizeof(SDL_Texture *)));
    if (!map->props || !map->parallax || !map->layers || !map->chunk_filled) {
        perror("malloc");
        util_why(why, "out of memory for the map's tables");
        return 1;
    }
    map->layer_count = header.layer_count;
    return 0;
}

// The grid of tile flags: each cell's word for its tile in the middle layer.
void build_grid(tile_map *map, const map_header &header, const uint32_t *props) {
    const size_t cells = size_t(header.width) * header.height;
    if (header.middle == 0) {
        util_say("warn: map has no middle ground\n");
        memset(map->props, 0, cells * sizeof(uint32_t));
        return;
    }
    const size_t ground = size_t(header.middle - 1) * cells;
    for (size_t c = 0; c < cells; c++) map->props[c] = props[mapfile_cell(header, ground + c)];
}

// Draws every layer once into a texture of its own and marks its chunks,
// unless the copies that takes pass their budget.
template <typename Cell>
int draw_layers_once(tile_map *map, const map_header &header, const layer_art &art, why_buffer *why) {
    const size_t cells = size_t(header.width) * header.height;
    const unsigned char *tiles = header.tiles;
    value_counts counts;
    std::vector<uint16_t> edges_held(header.layer_count);
    uint64_t draws = 0;
    for (uint32_t l = 0; l < header.layer_count; l++) {
        count_values<Cell>(tiles + size_t(l) * cells * sizeof(Cell), cells, &counts);
        draws += layer_draws(header.width, header.height, counts, art);
        edges_held[l] = edges_present(counts, art.format->first_edge_value);
    }
    if (draws > MAX_TILE_DRAWS) {
        util_why_loud(why, SIZE_MAX, "map layers need %llu tile draws, more than the budget of %llu Mi",
                      (unsigned long long)draws, (unsigned long long)(MAX_TILE_DRAWS >> 20));
        return 1;
    }
    for (uint32_t l = 0; l < header.layer_count; l++) {
        SDL_Texture *layer = create_target(int(header.width * 8), int(header.height * 8));
        if (!layer) {
            util_why_loud(why, SIZE_MAX, "cannot create layer texture (%ux%u pixels): %s", header.width * 8,
                          header.height * 8, SDL_GetError());
            return 1;
        }
        map->layers[l] = layer;
        SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_BLEND);
        clear_target(layer);
        draw_layer<Cell>(map, l, tiles + size_t(l) * cells * sizeof(Cell), edges_held[l], art);
    }
    return 0;
}

}  // namespace

tile_map *tilemap_load(const void *data, size_t size) {
    why_buffer why = {};
    tile_map *map = tilemap_load_why(data, size, &why);
    if (!map) util_why_print_loud(why);
    return map;
}

tile_map *tilemap_load_why(const void *data, size_t size, why_buffer *why) {
    map_header header;
    if (mapfile_read(data, size, &header, why) || check_layer_room(header, why)) return nullptr;

    struct release_on_failure {
        tile_map *map;
        ~release_on_failure() {
            tilemap_free(map);
            SDL_SetRenderTarget(renderer, nullptr);
        }
    } guard = {static_cast<tile_map *>(calloc(1, sizeof(tile_map)))};
    tile_map *map = guard.map;
    if (!map) {
        perror("malloc");
        util_why(why, "out of memory for the map");
        return nullptr;
    }
    const map_format &format = *header.format;
    map->tile_atlas = create_target(ATLAS_SIZE, int(format.page_height));
    map->edge_atlas = create_target(ATLAS_SIZE, ATLAS_SIZE);
    if (!map->tile_atlas || !map->edge_atlas) {
        util_why_loud(why, SIZE_MAX, "cannot create tile atlas: %s", SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(map->edge_atlas, SDL_BLENDMODE_BLEND);
    memcpy(map->bg_color, header.bg, 4);
    map->width = header.width;
    map->height = header.height;
    map->middle = header.middle;

    std::vector<uint32_t> props(format.value_count, 0);
    cell_pixels tile_pixels, edge_pixels;
    atlas_pages pages;  // the pages past the first go when the layers are drawn
    if (paste_tilesets(map, header, &pages, props.data(), &tile_pixels, why)) return nullptr;
    const uint32_t edge_types = paste_edges(map, header, props.data(), &edge_pixels);
    if (allocate_tables(map, header, why)) return nullptr;
    build_grid(map, header, props.data());
    const layer_art art = {&format, pages.page.data(), edge_types, &tile_pixels, &edge_pixels};
    if (format.cell_bytes == 1 ? draw_layers_once<uint8_t>(map, header, art, why)
                               : draw_layers_once<uint16_t>(map, header, art, why))
        return nullptr;
    for (uint32_t l = 0; l < header.layer_count; l++) {
        const auto factor = mapfile_parallax(header, l);
        map->parallax[l][0] = factor.first;
        map->parallax[l][1] = factor.second;
    }
    map->entities_offset = header.entities_offset;
    guard.map = nullptr;
    SDL_SetRenderTarget(renderer, nullptr);
    return map;
}

uint32_t tilemap_tile_raw(const tile_map *map, unsigned x, unsigned y) {
    return map->props[size_t(x) + size_t(y) * map->width];
}

uint32_t tilemap_tile(const tile_map *map, int px, int py) {
    int64_t column = px < 0 ? 0 : px / 8, row = py < 0 ? 0 : py / 8;
    if (column >= int64_t(map->width)) column = int64_t(map->width) - 1;
    if (row >= int64_t(map->height)) row = int64_t(map->height) - 1;
    return tilemap_tile_raw(map, unsigned(column), unsigned(row));
}

uint32_t tilemap_area_raw(const tile_map *map, int x0, int y0, int x1, int y1) {
    uint32_t flags = 0;
    for (int x = x0; x <= x1; x++)
        for (int y = y0; y <= y1; y++) flags |= map->props[size_t(x) + size_t(y) * map->width];
    return flags;
}

uint32_t tilemap_area(const tile_map *map, int left, int top, int right, int bottom) {
    const int64_t width = map->width, height = map->height;
    int64_t x0 = left < 0 ? 0 : left / 8, y0 = top < 0 ? 0 : top / 8;
    int64_t x1 = right <= 0 ? 0 : (int64_t(right) - 1) / 8, y1 = bottom <= 0 ? 0 : (int64_t(bottom) - 1) / 8;
    if (x1 >= width) x1 = width - 1;
    if (y1 >= height) y1 = height - 1;
    // A start at or past the far edge gives an empty range.
    if (x0 > x1 || y0 > y1) return 0;
    return tilemap_area_raw(map, int(x0), int(y0), int(x1), int(y1));
}

void tilemap_background(const tile_map *map, int cam_x, int cam_y, int w, int h) {
    SDL_Rect all = {0, 0, w, h};
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    SDL_GetRenderDrawBlendMode(renderer, &mode);
    // An opaque colour blends to itself: fill it without the per-pixel blend.
    // A translucent one blends over opaque black, never over the last
    // picture, which would otherwise show through and leave trails.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    if (map->bg_color[3] != 255) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderFillRect(renderer, &all);
        SDL_SetRenderDrawBlendMode(renderer, mode);
    }
    SDL_SetRenderDrawColor(renderer, map->bg_color[0], map->bg_color[1], map->bg_color[2], map->bg_color[3]);
    SDL_RenderFillRect(renderer, &all);
    SDL_SetRenderDrawBlendMode(renderer, mode);
    draw_layers(map, 0, int(map->middle), cam_x, cam_y, w, h);
}

void tilemap_foreground(const tile_map *map, int cam_x, int cam_y, int w, int h) {
    draw_layers(map, int(map->middle), int(map->layer_count), cam_x, cam_y, w, h);
}

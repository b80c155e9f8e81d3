// SPDX-License-Identifier: Zlib
#include "display.h"
#include "fixture.h"
#include "loader.h"
#include "tilemap.h"
#include "util.h"
#include "world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

struct map_deleter {
    void operator()(tile_map *m) const { tilemap_free(m); }
};
using map_ptr = std::unique_ptr<tile_map, map_deleter>;

class TileMap : public ::testing::Test {
protected:
    void SetUp() override { headless_start(); }

    map_ptr load(const map_spec &layout) {
        data = map_bytes(layout);
        return map_ptr(tilemap_load(data.data(), data.size()));
    }
    std::string data;
};

std::string lines(int n, const char *line) {
    std::string s;
    for (int i = 0; i < n; i++) s += std::string(line) + "\n";
    return s;
}

// A 4x3 map whose middle layer holds tile values 0..11 in reading order.
map_spec counting_map() {
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    std::vector<uint8_t> cells(12);
    for (int i = 0; i < 12; i++) cells[size_t(i)] = uint8_t(i);
    layout.layers = {cells};
    return layout;
}

// The tileset "t": tile 0 red, tile 1 green, each 8x8; the rest transparent.
void load_red_green_tileset() {
    std::vector<uint32_t> pixels(128 * 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) pixels[size_t(y * 128 + x)] = x < 8 ? 0xFF0000FF : 0x00FF00FF;
    load_pack(zip_archive({{"t.png", png_pixels(128, 8, pixels)}}));
}

}  // namespace

TEST_F(TileMap, PropertyGridComesFromTheTilesetsCollisionTables) {
    std::string col;
    for (int i = 0; i < 12; i++) col += i % 3 == 0 ? "solid\n" : i % 3 == 1 ? "hazard\n" : "\n";
    load_pack(zip_archive({{"t.col", col}}));
    map_ptr map = load(counting_map());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 4u);
    EXPECT_EQ(map->entities_offset, data.size());
    for (unsigned y = 0; y < 3; y++)
        for (unsigned x = 0; x < 4; x++) {
            unsigned v = x + 4 * y;
            uint32_t expected = v % 3 == 0 ? 5 : v % 3 == 1 ? 2 : 0;
            EXPECT_EQ(tilemap_tile_raw(map.get(), x, y), expected) << x << "," << y;
        }
}

TEST_F(TileMap, SecondTilesetStartsAtTwiceTheHeightAbove) {
    load_pack(zip_archive({{"b.col", "hazard\n"}}));
    map_spec layout;
    layout.tilesets = {{64, "a"}, {32, "b"}};
    layout.width = 1, layout.height = 1;
    layout.layers = {{128}};
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(tilemap_tile_raw(map.get(), 0, 0), TILE_HAZARD);
}

TEST_F(TileMap, TilesetLimits) {
    struct {
        const char *what;
        std::vector<map_spec::tileset> tilesets;
        int col_lines;
        bool loads;
        const char *message;
    } cases[] = {
        {"120 high, 240 lines", {{120, "t"}}, 240, true, ""},
        {"128 high", {{128, "t"}}, 0, false, "error: too many tiles\n"},
        {"overflowing lines", {{8, "t"}}, 250, true, "warn: 't' overflows tile properties\n"},
        {"64 then 32", {{64, "t"}, {32, "u"}}, 0, true, ""},
        {"64 then 90", {{64, "t"}, {90, "u"}}, 0, false, "error: too many tiles\n"},
    };
    for (const auto &c : cases) {
        res_free_collision();
        if (c.col_lines) load_pack(zip_archive({{"t.col", lines(c.col_lines, "solid")}}));
        map_spec layout;
        layout.tilesets = c.tilesets;
        layout.width = 1, layout.height = 1;
        layout.layers = {{0}};
        testing::internal::CaptureStderr();
        map_ptr map = load(layout);
        EXPECT_EQ(map != nullptr, c.loads) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    }
}

TEST_F(TileMap, MalformedMapsFail) {
    std::string good = map_bytes(counting_map());
    map_spec zero = counting_map();
    zero.width = 0;
    zero.layers = {{}};
    map_spec middle_past = counting_map();
    middle_past.middle = 2;
    map_spec huge = counting_map();
    huge.width = 0x10000, huge.height = 0x10000;
    huge.layers = {};
    huge.middle = 0;
    struct {
        const char *what;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"11 bytes", good.substr(0, 11), ""},
        {"wrong magic", "TMv9" + good.substr(4), "error: unsupported level format (got 'TMv9' expected 'TMv1')\n"},
        {"name without NUL", good.substr(0, 17), ""},
        {"cut in the tiles", good.substr(0, good.size() - 10), ""},
        {"cut in the parallax", good.substr(0, good.size() - 1), ""},
        {"middle past the layers", map_bytes(middle_past), ""},
        {"no tiles", map_bytes(zero), "error: map has no tiles (0x3)\n"},
        {"too many cells", map_bytes(huge), "error: map too large (65536x65536 tiles)\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(tilemap_load(c.bytes.data(), c.bytes.size()), nullptr) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    }
    EXPECT_EQ(tilemap_load(nullptr, 0), nullptr);
}

TEST_F(TileMap, NoMiddleGroundMeansNothingIsSolid) {
    load_pack(zip_archive({{"t.col", lines(12, "solid")}}));
    map_spec layout = counting_map();
    layout.middle = 0;
    testing::internal::CaptureStderr();
    map_ptr map = load(layout);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warn: map has no middle ground\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(tilemap_area(map.get(), 0, 0, 32, 24), 0u);
}

TEST_F(TileMap, QueriesClampToTheMap) {
    // Give every cell its own bit: tile value v has flag 1 << v (v < 12).
    std::string col;
    for (int v = 0; v < 12; v++) col += std::string(v == 0 ? "solid" : v == 3 ? "hazard" : v == 11 ? "semisolid" : "") + "\n";
    load_pack(zip_archive({{"t.col", col}}));
    map_ptr map = load(counting_map());
    ASSERT_NE(map, nullptr);
    const tile_map *m = map.get();
    const uint32_t cell00 = 5, cell30 = 2, cell32 = 4;
    EXPECT_EQ(tilemap_tile(m, -100, -100), cell00);
    EXPECT_EQ(tilemap_tile(m, 32 + 50, 5), cell30);
    EXPECT_EQ(tilemap_tile(m, -7, 3), cell00);
    EXPECT_EQ(tilemap_tile(m, 7, 3), cell00);
    EXPECT_EQ(tilemap_tile(m, 1000, 1000), cell32);
    struct {
        int l, t, r, b;
        uint32_t flags;
    } areas[] = {
        {0, 0, 8, 8, cell00},
        {0, 0, 9, 8, cell00},          // cell (1, 0) has no flags
        {-20, -20, -10, -10, cell00},
        {28, 0, 36, 8, cell30},        // reaches past the right edge: the last column
        {32, 0, 36, 8, 0},             // starts at the right edge: nothing
        {0, 24, 8, 30, 0},             // starts at the bottom edge: nothing
        {24, 16, 40, 40, cell32},
        {0, 0, 32, 24, cell00 | cell30 | cell32},
        {8, 0, 8, 8, 0},               // empty: the last pixel's tile comes first
    };
    for (const auto &a : areas)
        EXPECT_EQ(tilemap_area(m, a.l, a.t, a.r, a.b), a.flags) << a.l << "," << a.t << "," << a.r << "," << a.b;
    EXPECT_EQ(tilemap_area_raw(m, 2, 0, 1, 0), 0u);
}

TEST_F(TileMap, EdgeOverlayDrawsCornersBetweenEdgeCells) {
    // Edge tileset: column m of row 0 is a solid colour that encodes m.
    std::vector<uint32_t> edge(128 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 128; x++) edge[size_t(y * 128 + x)] = x < 8 ? 0 : uint32_t(x / 8) << 24 | 0xFF;
    load_pack(zip_archive({{"e.png", png_pixels(128, 8, edge)}, {"e.col", "solid\n"}, {"t.png", png_solid(128, 8, 0)}}));
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.has_edges = true;
    layout.edge = {8, "e"};
    layout.width = 3, layout.height = 3;
    // One edge cell in the middle of the map.
    layout.layers = {{0, 0, 0, 0, 240, 0, 0, 0, 0}};
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(tilemap_tile_raw(map.get(), 1, 1), TILE_SOLID | TILE_SEMISOLID);
    // The four corners around cell (1, 1) see it as lower right (8), lower
    // left (4), upper right (2) and upper left (1).
    EXPECT_EQ(read_pixel(map->layers[0], 6, 6) >> 24, 8u);
    EXPECT_EQ(read_pixel(map->layers[0], 13, 6) >> 24, 4u);
    EXPECT_EQ(read_pixel(map->layers[0], 6, 13) >> 24, 2u);
    EXPECT_EQ(read_pixel(map->layers[0], 13, 13) >> 24, 1u);
    EXPECT_EQ(read_pixel(map->layers[0], 2, 2), 0u);  // no corner overlay at the map's edge
}

TEST_F(TileMap, LayersMoveByTheirTruncatedParallax) {
    load_red_green_tileset();
    constexpr uint32_t W = 40, H = 12;
    using layer = std::vector<uint8_t>;
    auto fill = [](uint8_t v) { return layer(W * H, v); };  // 0 red, 1 green, 2 transparent
    layer stripes(W * H);
    for (size_t i = 0; i < stripes.size(); i++) stripes[i] = (i % W) % 2;  // red, green, red, ...
    struct pixel {
        int x, y;
        uint32_t rgba;
    };
    struct {
        const char *what;
        std::vector<layer> layers;
        std::vector<std::pair<float, float>> parallax;
        int cam_x, cam_y;
        std::vector<pixel> expected;
    } cases[] = {
        // cam_x 19 at half speed starts the source at 9 (9.5 truncated):
        // the picture's first column shows pixel 9 of the layer, green.
        {"half speed", {stripes, fill(2)}, {{0.5f, 1.0f}, {1.0f, 1.0f}}, 19, 0,
         {{0, 0, 0x00FF00FFu}, {7, 0, 0xFF0000FFu}}},
        {"nothing drawn: the background colour", {fill(2)}, {{1.0f, 1.0f}}, 0, 0, {{80, 45, 0x102030FFu}}},
        // Huge and infinite factors put their (green) layers far off the
        // view; not a number counts as 0, so the red layer shows from x 0.
        {"wild factors", {fill(1), fill(0), fill(1)}, {{1e30f, -1e30f}, {std::nanf(""), 1.0f}, {INFINITY, -INFINITY}},
         7, 3, {{0, 0, 0xFF0000FFu}, {159, 89, 0xFF0000FFu}}},
    };
    for (const auto &c : cases) {
        map_spec layout;
        layout.tilesets = {{8, "t"}};
        layout.width = W, layout.height = H;
        layout.layers = c.layers;
        layout.middle = 1;
        layout.parallax = c.parallax;
        layout.bg = 0xFF302010;  // red 0x10, green 0x20, blue 0x30
        map_ptr map = load(layout);
        ASSERT_NE(map, nullptr) << c.what;
        SDL_SetRenderTarget(renderer, framebuffer);
        SDL_RenderClear(renderer);
        tilemap_background(map.get(), c.cam_x, c.cam_y, 160, 90);
        tilemap_foreground(map.get(), c.cam_x, c.cam_y, 160, 90);
        for (const pixel &p : c.expected)
            EXPECT_EQ(read_pixel(nullptr, p.x, p.y), p.rgba) << c.what << " at " << p.x << "," << p.y;
    }
}

TEST_F(TileMap, LevelsSmallerThanThePictureDrawAtTheirTrueSize) {
    load_pack(zip_archive({{"t.png", png_solid(128, 8, 0xFF0000FF)}}));
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.width = 10, layout.height = 5;  // 80 x 40 pixels
    std::vector<uint8_t> cells(50, 1);     // tile 1: red, as every tile of t
    for (int x = 0; x < 10; x++) cells[size_t(x)] = 0;
    layout.layers = {cells};
    layout.bg = 0xFF302010;
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    struct {
        int cam_x, cam_y;
    } cameras[] = {{0, 0}, {-80, -50}, {-3, -7}};
    for (const auto &c : cameras) {
        SDL_SetRenderTarget(renderer, framebuffer);
        tilemap_background(map.get(), c.cam_x, c.cam_y, 160, 90);
        // Every tile is red (tile 0 too): the level covers exactly its 80 x 40
        // pixels from -cam; the rest is the background colour.
        for (int y = 0; y < 90; y += 3)
            for (int x = 0; x < 160; x += 3) {
                const int wx = x + c.cam_x, wy = y + c.cam_y;
                const bool on_level = wx >= 0 && wx < 80 && wy >= 0 && wy < 40;
                ASSERT_EQ(read_pixel(nullptr, x, y), on_level ? 0xFF0000FFu : 0x102030FFu)
                    << "camera " << c.cam_x << "," << c.cam_y << " pixel " << x << "," << y;
            }
    }
}

TEST_F(TileMap, ATranslucentBackgroundColourLeavesNothingOfTheLastPicture) {
    load_pack(zip_archive({{"t.png", png_solid(128, 8, 0)}}));
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.layers = {std::vector<uint8_t>(12, 0)};
    layout.bg = 0x800000FF;  // red at half alpha
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    // Whatever the last picture held, the fill gives the same opaque colour:
    // half red over black.
    for (uint32_t before : {0xFFFFFFFFu, 0x00FF00FFu, 0x00000000u}) {
        SDL_SetRenderTarget(renderer, framebuffer);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, uint8_t(before >> 24), uint8_t(before >> 16), uint8_t(before >> 8),
                               uint8_t(before));
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        tilemap_background(map.get(), 0, 0, 160, 90);
        const uint32_t px = read_pixel(nullptr, 50, 50);
        EXPECT_NEAR(double(px >> 24), 128, 1) << std::hex << before;
        EXPECT_EQ(px & 0x00FFFFFF, 0xFFu) << std::hex << before << ": " << px;
    }
}

TEST_F(TileMap, DrawingOnlyFilledChunksGivesTheSamePictureAsWholeLayers) {
    // Tiles 0-3 blank, 4-7 opaque colours, 8-11 half transparent.
    std::vector<uint32_t> pixels(128 * 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 32; x < 96; x++)
            pixels[size_t(y * 128 + x)] = uint32_t(x * 2654435761u) << 8 | (x < 64 ? 0xFF : 0x80);
    // Edge pieces, opaque where drawn: their corners lie half a tile off the
    // grid, so many straddle two or four chunks. The piece for corner mask m
    // fills the quarters of m (bit 0 top left, 1 top right, 2 bottom left,
    // 3 bottom right), as real corner art often does.
    std::vector<uint32_t> edge(128 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 8; x < 128; x++)
            if ((x / 8) >> ((y >= 4) * 2 + (x % 8 >= 4)) & 1) edge[size_t(y * 128 + x)] = uint32_t(x * 40503u) << 8 | 0xFF;
    load_pack(zip_archive({{"t.png", png_pixels(128, 8, pixels)}, {"e.png", png_pixels(128, 8, edge)},
                           {"e.col", "solid\n"}}));
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.has_edges = true;
    layout.edge = {8, "e"};
    layout.width = 37, layout.height = 23;
    uint32_t seed = 1;
    for (int l = 0; l < 3; l++) {
        std::vector<uint8_t> cells(37 * 23);
        for (auto &c : cells) {
            seed = seed * 1103515245 + 12345;
            c = uint8_t((seed >> 16) % 5 == 0 ? 4 + (seed >> 8) % 8 : 0);  // mostly blank
            if (l == 2 && (seed >> 16) % 23 == 1) c = 240;  // a lone edge cell of the ground
        }
        layout.layers.push_back(cells);
    }
    layout.middle = 2;
    layout.parallax = {{0.5f, 0.25f}, {1.0f, 1.0f}, {-1.0f, 1.5f}};
    layout.bg = 0xFF406080;
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    // The chunks marked are the chunks that hold a pixel, no more: each one
    // marked is copied every frame.
    for (uint32_t l = 0; l < 3; l++) {
        std::vector<uint32_t> layer(37 * 8 * 23 * 8);
        SDL_SetRenderTarget(renderer, map->layers[l]);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, layer.data(), 37 * 8 * 4);
        std::string wrong;
        for (uint32_t row = 0; row < map->chunk_rows; row++)
            for (uint32_t column = 0; column < map->chunk_columns; column++) {
                bool pixels = false;
                for (uint32_t y = row * 16; y < std::min(row * 16 + 16, 23u * 8); y++)
                    for (uint32_t x = column * 16; x < std::min(column * 16 + 16, 37u * 8); x++)
                        pixels = pixels || (layer[y * 37 * 8 + x] & 0xFF);
                const bool marked = map->chunk_filled[(l * map->chunk_rows + row) * map->chunk_columns + column];
                if (marked != pixels)
                    wrong += " (" + std::to_string(column) + "," + std::to_string(row) + (marked ? ") marked" : ") unmarked");
            }
        EXPECT_EQ(wrong, "") << "layer " << l;
    }
    auto picture = [] {
        std::vector<uint32_t> out(160 * 90);
        SDL_SetRenderTarget(renderer, framebuffer);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, out.data(), 160 * 4);
        return out;
    };
    struct {
        int cam_x, cam_y;
    } cameras[] = {{0, 0}, {7, 3}, {136, 94}, {150, 120}, {300, 200}, {-20, -9}, {-7, 0}};
    for (const auto &c : cameras) {
        SDL_SetRenderTarget(renderer, framebuffer);
        tilemap_background(map.get(), c.cam_x, c.cam_y, 160, 90);
        tilemap_foreground(map.get(), c.cam_x, c.cam_y, 160, 90);
        std::vector<uint32_t> drawn = picture();
        // The same picture made with one copy of each whole layer.
        SDL_SetRenderTarget(renderer, framebuffer);
        SDL_SetRenderDrawColor(renderer, 0x80, 0x60, 0x40, 0xFF);
        SDL_RenderFillRect(renderer, nullptr);
        // Each layer whole, at its own size, shifted by its view.
        for (uint32_t l = 0; l < 3; l++) {
            SDL_Rect dst = {-int(float(c.cam_x) * layout.parallax[l].first),
                            -int(float(c.cam_y) * layout.parallax[l].second), 37 * 8, 23 * 8};
            SDL_RenderCopy(renderer, map->layers[l], nullptr, &dst);
        }
        std::vector<uint32_t> reference = picture();
        int differ = 0, first = -1;
        for (size_t i = 0; i < drawn.size(); i++)
            if (drawn[i] != reference[i]) differ++, first = first < 0 ? int(i) : first;
        EXPECT_EQ(differ, 0) << "camera " << c.cam_x << "," << c.cam_y << ": first at (" << first % 160 << ", "
                             << first / 160 << ") " << std::hex << (first >= 0 ? drawn[size_t(first)] : 0) << " vs "
                             << (first >= 0 ? reference[size_t(first)] : 0);
    }
}

TEST_F(TileMap, WideAndTallMapsLoadWhereTheRendererSetsNoLimit) {
    SDL_RendererInfo info = {};
    SDL_GetRendererInfo(renderer, &info);
    ASSERT_EQ(info.max_texture_width, 0);  // the software renderer reports no limit
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{2049, 1}, {1, 4096}, {5000, 3}}) {
        map_spec layout;
        layout.tilesets = {{8, "t"}};
        layout.width = w, layout.height = h;
        layout.layers = {std::vector<uint8_t>(size_t(w) * h, 0)};
        testing::internal::CaptureStderr();
        map_ptr map = load(layout);
        EXPECT_NE(map, nullptr) << w << "x" << h;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << w << "x" << h;
    }
}

TEST_F(TileMap, LayerTilesetAndTextureCountsAreBounded) {
    auto layered = [](uint32_t layers, uint32_t w, uint32_t h) {
        map_spec layout;
        layout.tilesets = {{8, "t"}};
        layout.width = w, layout.height = h;
        layout.layers.assign(layers, std::vector<uint8_t>(size_t(w) * h, 0));
        return layout;
    };
    map_spec many_tilesets = counting_map();
    many_tilesets.tilesets.assign(65, {0, "t"});
    map_spec most_tilesets = counting_map();
    most_tilesets.tilesets.assign(64, {0, "t"});
    struct {
        const char *what;
        map_spec layout;
        const char *message;  // null: the map loads
    } cases[] = {
        {"64 layers", layered(64, 1, 1), nullptr},
        {"10,000 layers", layered(10000, 1, 1), "error: map has 10000 layers, more than 64\n"},
        {"100,000 layers", layered(100000, 1, 1), "error: map has 100000 layers, more than 64\n"},
        {"64 tilesets", most_tilesets, nullptr},
        {"65 tilesets", many_tilesets, "error: map names 65 tilesets, more than 64\n"},
        {"256 MiB of layers", layered(4, 512, 512), nullptr},
        {"2048x2048 tiles, 3 layers", layered(3, 2048, 2048),
         "error: map layers need 3072 MiB, more than the budget of 256 MiB\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        map_ptr map = load(c.layout);
        EXPECT_EQ(map == nullptr, c.message != nullptr) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message ? c.message : "") << c.what;
    }
}

TEST_F(TileMap, EdgeTilesetUsesTheMapsRectangleAndEveryType) {
    // A 128x128 edge texture whose column 0 of tile row j is opaque, with red 8 + 16j.
    std::vector<uint32_t> pixels(128 * 128, 0);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 8; x++) pixels[size_t(y * 128 + x)] = uint32_t(8 + 16 * (y / 8)) << 24 | 0xFF;
    load_pack(zip_archive({{"e.png", png_pixels(128, 128, pixels)}, {"t.png", png_solid(128, 8, 0)}}));
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.has_edges = true;
    // 256 rows: the texture's 128 are stretched over them, and the 32 types
    // draw atlas rows 0-15 twice; the last, type 271, draws atlas row 15,
    // which now holds texture rows 60-63, that is tile row 7.
    layout.edge = {256, "e"};
    layout.width = 3, layout.height = 3;
    layout.layers = {std::vector<uint8_t>(9, 0)};
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(read_pixel(map->layers[0], 6, 6), uint32_t(8 + 16 * 7) << 24 | 0xFF);
}

TEST_F(TileMap, EdgeTypesPastSixteenDrawTheirFirstColumnAgain) {
    // Column 0 of tile row 0 is half-transparent red; every other pixel is clear.
    std::vector<uint32_t> pixels(128 * 136, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) pixels[size_t(y * 128 + x)] = 0xFF000080;
    load_pack(zip_archive({{"e.png", png_pixels(128, 136, pixels)}, {"t.png", png_solid(128, 8, 0)}}));
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.has_edges = true;
    layout.edge = {136, "e"};  // types 240 to 256: 240 and 256 both use row 0
    layout.width = 3, layout.height = 3;
    layout.layers = {std::vector<uint8_t>(9, 0)};
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    uint32_t twice = read_pixel(map->layers[0], 6, 6);
    EXPECT_GT(twice & 0xFF, 0xB0u);  // blended twice over clear: about 3/4 opaque, where once gives 1/2
}

TEST_F(TileMap, ATilesetFarTallerThanItsTextureStretchesWithoutAGiantCopy) {
    // An 8-row texture: row 0 red, the rest blue, used as the edge tileset
    // (whose height is not bounded by the tile values).
    std::vector<uint32_t> pixels(128 * 8, 0x0000FFFF);
    for (int x = 0; x < 128; x++) pixels[size_t(x)] = 0xFF0000FF;
    load_pack(zip_archive({{"e.png", png_pixels(128, 8, pixels)}, {"t.png", png_solid(128, 8, 0)}}));
    struct {
        uint32_t declared;
        int first_blue_row;  // in the atlas; 128 when every row in view is red
        std::string warning;
    } cases[] = {
        {8, 1, ""},        // its own height: copied as it is
        {200, 25, ""},     // stretched 25 times
        {1000, 125, ""},   // stretched 125 times: three rows of blue in view
        {0x0800006C, 128,  // a hostile height: one red row fills the whole atlas
         "warn: 'e': 16777229 edge types, only the first 256 are drawn\n"},
    };
    for (const auto &c : cases) {
        map_spec layout;
        layout.tilesets = {{8, "t"}};
        layout.has_edges = true;
        layout.edge = {c.declared, "e"};
        layout.layers = {std::vector<uint8_t>(12, 0)};
        testing::internal::CaptureStderr();
        map_ptr map = load(layout);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.declared;
        ASSERT_NE(map, nullptr) << c.declared;
        for (int y : {0, c.first_blue_row - 1, c.first_blue_row}) {
            if (y >= 128) continue;
            EXPECT_EQ(read_pixel(map->edge_atlas, 4, y), y < c.first_blue_row ? 0xFF0000FFu : 0x0000FFFFu)
                << c.declared << " row " << y;
        }
    }
}

TEST_F(TileMap, EveryCellAStretchedTilesetDrawsInIsDrawnIntoTheLayer) {
    // Single opaque pixels where a stretch carries them over a cell's edge:
    // the layer, which holds every tile value at its own place, must show
    // the atlas pixel for pixel, so no cell with pixels may be skipped.
    struct {
        const char *what;
        int width, height;
        uint32_t declared;
        std::vector<std::pair<int, int>> opaque;
    } cases[] = {
        {"as it is", 128, 16, 16, {{7, 0}, {8, 9}, {127, 15}}},
        {"narrower: 40 columns over 128", 40, 8, 8, {{2, 0}, {7, 3}, {39, 7}}},
        {"shorter: 5 rows over 40", 128, 5, 40, {{0, 0}, {9, 2}, {127, 4}}},
        {"both: 37x11 over 128x100", 37, 11, 100, {{2, 1}, {13, 4}, {36, 10}}},
    };
    for (const auto &c : cases) {
        res_free_texture();
        std::vector<uint32_t> pixels(size_t(c.width * c.height), 0);
        for (auto [x, y] : c.opaque) pixels[size_t(y * c.width + x)] = 0x20C040FF;
        load_pack(zip_archive({{"t.png", png_pixels(c.width, c.height, pixels)}}));
        map_spec layout;
        layout.tilesets = {{c.declared, "t"}};
        layout.width = 16, layout.height = 15;
        std::vector<uint8_t> cells(16 * 15);
        for (size_t v = 0; v < cells.size(); v++) cells[v] = uint8_t(v);
        layout.layers = {cells};
        map_ptr map = load(layout);
        ASSERT_NE(map, nullptr) << c.what;
        int drawn = 0, wrong = 0;
        for (int y = 0; y < 8 * 15; y++)
            for (int x = 0; x < 128; x++) {
                const uint32_t atlas = read_pixel(map->tile_atlas, x, y);
                drawn += atlas != 0;
                wrong += read_pixel(map->layers[0], x, y) != atlas;
            }
        EXPECT_GT(drawn, 0) << c.what;
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST_F(TileMap, TheWideFormatReachesPiecesPastItsFirstAtlasPage) {
    // Tilesets "a" (2048 rows: the whole first page) and "b" (one row of
    // tile 0 red, tile 1 green): b's tiles are the values 4096 and 4097, on
    // the second page; the value 65520 is the first edge type.
    std::vector<uint32_t> row(128 * 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) row[size_t(y * 128 + x)] = x < 8 ? 0xFF0000FF : 0x00FF00FF;
    std::vector<uint32_t> edge(128 * 8, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 8; x < 128; x++) edge[size_t(y * 128 + x)] = 0x0000FFFF;
    load_pack(zip_archive({{"b.png", png_pixels(128, 8, row)}, {"b.col", "\nhazard\n"}, {"e.png", png_pixels(128, 8, edge)},
                           {"e.col", "solid\n"}}));
    map_spec layout;
    layout.format = &TMV2;
    layout.tilesets = {{2048, "a"}, {8, "b"}};
    layout.has_edges = true, layout.edge = {8, "e"};
    layout.width = 4, layout.height = 2;
    layout.layers = {mapfile_wide_cells({4096, 4097, 0, 65520, 0, 0, 0, 0})};
    map_ptr map = load(layout);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(read_pixel(map->layers[0], 3, 3), 0xFF0000FFu);
    EXPECT_EQ(read_pixel(map->layers[0], 11, 3), 0x00FF00FFu);
    EXPECT_EQ(read_pixel(map->layers[0], 19, 3) & 0xFF, 0u);  // a's rows are clear
    EXPECT_EQ(read_pixel(map->layers[0], 22, 6), 0x0000FFFFu);  // the edge overlay at the corner with the edge cell
    EXPECT_EQ(tilemap_tile_raw(map.get(), 0, 0), 0u);
    EXPECT_EQ(tilemap_tile_raw(map.get(), 1, 0), uint32_t(TILE_HAZARD));
    EXPECT_NE(tilemap_tile_raw(map.get(), 3, 0) & TILE_SOLID, 0u);

    // The strip ends at 32760 rows: a tileset past it is refused.
    layout.tilesets = {{32760, "a"}, {8, "b"}};
    data = map_bytes(layout);
    why_buffer why = {};
    EXPECT_EQ(tilemap_load_why(data.data(), data.size(), &why), nullptr);
    EXPECT_NE(std::string(why.text).find("too many tiles: tileset 'b' ends 32768 pixels down the atlas, past 32760"),
              std::string::npos) << why.text;
}

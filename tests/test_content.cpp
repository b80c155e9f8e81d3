// SPDX-License-Identifier: Zlib
// The default pack and the tools that build it.
#include "fixture.h"
#include "level.h"
#include "loader.h"
#include "sound.h"
#include "tilemap.h"
#include "util.h"
#include "world.h"
#include "zip.h"

#include <gtest/gtest.h>

#include <SDL2/SDL_mixer.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

const std::string BUILD = ZOBRIT_BUILD_DIR;
const std::string SOURCE = ZOBRIT_SOURCE_DIR;

struct command_result {
    int status;
    std::string output;
};

command_result run(const std::string &command) {
    std::string out_path = fs::temp_directory_path() / ("zobrit-cmd-" + std::to_string(getpid()));
    int status = system((command + " > " + out_path + " 2>&1").c_str());
    command_result r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path)};
    fs::remove(out_path);
    return r;
}

struct entity_record {
    std::string kind;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string get(const std::string &key) const {
        for (const auto &[k, v] : pairs)
            if (k == key) return v;
        return "";
    }
};

std::vector<entity_record> read_entities(const blob &map, const tile_map *m) {
    std::vector<entity_record> out;
    const char *data = static_cast<const char *>(map.data);
    size_t at = size_t(m->entities_offset);
    while (at < map.size) {
        entity_record r;
        r.kind = data + at;
        at += r.kind.size() + 1;
        for (;;) {
            std::string key = data + at;
            at += key.size() + 1;
            if (key.empty()) break;
            std::string value = data + at;
            at += value.size() + 1;
            r.pairs.push_back({key, value});
        }
        out.push_back(r);
    }
    return out;
}

class Content : public ::testing::Test {
protected:
    void SetUp() override { headless_start(); }
};

}  // namespace

TEST_F(Content, DefaultPackLoadsCleanly) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(loadResources((BUILD + "/assets.res").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const char *name : {"kelo", "enemy", "flier", "particles", "tiles", "backdrop", "edges"})
        EXPECT_NE(res_get_texture(name).data, nullptr) << name;
    EXPECT_GE(maps.count, 4u);
    EXPECT_NE(res_get_map("untitled").data, nullptr);
}

TEST_F(Content, EveryEffectAndEveryLevelsTuneDecode) {
    ASSERT_EQ(loadResources((BUILD + "/assets.res").c_str()), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(sound_init(80), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const char *name : {"sfx/jump", "sfx/land", "sfx/slash1", "sfx/slash2", "sfx/slash3", "sfx/hit", "sfx/hurt",
                             "sfx/enemy-die", "sfx/shoot", "sfx/warp"}) {
        EXPECT_NE(res_get_sound(name).data, nullptr) << name;
        sound_tick();
        sound_play(name);
        EXPECT_EQ(Mix_Playing(-1), 1) << name;
        Mix_HaltChannel(-1);
    }
    for (uint64_t i = 0; i < maps.count; i++) {
        sound_music_start(maps.entries[i].name);
        EXPECT_EQ(Mix_PlayingMusic(), 1) << maps.entries[i].name;
    }
    testing::internal::CaptureStderr();
    sound_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Content, EveryLevelLoadsAndItsWarpsLeadSomewhereStandable) {
    ASSERT_EQ(loadResources((BUILD + "/assets.res").c_str()), 0);
    std::set<std::string> reached_from_untitled;
    for (uint64_t i = 0; i < maps.count; i++) {
        std::string name = maps.entries[i].name;
        blob b = res_get_map(name.c_str());
        testing::internal::CaptureStderr();
        tile_map *m = nullptr;
        why_buffer why = {};
        EXPECT_EQ(level_load(b.data, size_t(b.size), &m, &next_entities, &why), 0) << name << ": " << why.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
        ASSERT_NE(m, nullptr) << name;
        EXPECT_GE(m->layer_count, 3u) << name;
        EXPECT_NE(m->middle, 0u) << name;
        entities_free(&next_entities);
        int warps = 0;
        for (const entity_record &e : read_entities(b, m)) {
            if (e.kind != "warp") continue;
            warps++;
            std::string target = e.get("map");
            blob t = res_get_map(target.c_str());
            ASSERT_NE(t.data, nullptr) << name << " -> " << target;
            tile_map *tm = tilemap_load(t.data, size_t(t.size));
            ASSERT_NE(tm, nullptr);
            int tox = atoi(e.get("tox").c_str()), toy = atoi(e.get("toy").c_str());
            tile_map *live = tilemap;
            tilemap = tm;
            // The player's box at the destination is free; the ground is just below.
            EXPECT_EQ(tilemap_area(tm, tox - 2, toy - 4, tox + 2, toy) & TILE_SOLID, 0u) << name << " -> " << target;
            EXPECT_NE(tilemap_area(tm, tox - 2, toy, tox + 2, toy + 1) & TILE_SOLID, 0u) << name << " -> " << target;
            // ... and outside every warp of the target level.
            for (const entity_record &w : read_entities(t, tm)) {
                if (w.kind != "warp") continue;
                int x = atoi(w.get("x").c_str()), y = atoi(w.get("y").c_str());
                int wr = x + atoi(w.get("width").c_str()), wb = y + atoi(w.get("height").c_str());
                bool inside = x < tox + 2 && tox - 2 < wr && y < toy && toy - 4 < wb;
                EXPECT_FALSE(inside) << name << " -> " << target;
            }
            tilemap = live;
            tilemap_free(tm);
        }
        EXPECT_GE(warps, 1) << name;
        tilemap_free(m);
    }
}

TEST_F(Content, PlayerStartsOnSolidGround) {
    ASSERT_EQ(loadResources((BUILD + "/assets.res").c_str()), 0);
    blob b = res_get_map("untitled");
    tile_map *m = tilemap_load(b.data, size_t(b.size));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(tilemap_area(m, 38, 60, 42, 64) & TILE_SOLID, 0u);
    EXPECT_NE(tilemap_tile(m, 40, 64) & TILE_SOLID, 0u);
    tilemap_free(m);
}

TEST(PackTool, BuildsReproduciblePacksThatLoad) {
    fs::path dir = fs::temp_directory_path() / ("zobrit-pack-" + std::to_string(getpid()));
    fs::create_directories(dir / "src" / "sub");
    std::ofstream(dir / "src" / "b.col") << "solid\nhazard\n";
    std::ofstream(dir / "src" / "b.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    map_spec level;
    level.tilesets = {{8, "b"}};
    level.width = 40, level.height = 25;
    level.layers = {std::vector<uint8_t>(1000, 0)};
    std::ofstream(dir / "src" / "sub" / "a.map", std::ios::binary) << map_bytes(level);
    std::ofstream(dir / "src" / "tiny.txt") << "x";
    // Noise with a short run of zeros: deflate saves a few per cent of it,
    // as it does of a sound or a picture that is compressed already.
    std::string noise(4096, '\0');
    uint32_t seed = 12345;
    for (size_t i = 0; i < 3800; i++) noise[i] = char((seed = seed * 1103515245u + 12345u) >> 24);
    std::ofstream(dir / "src" / "noise.txt", std::ios::binary) << noise;
    std::string pack = BUILD + "/zobrit-pack";
    ASSERT_EQ(run(pack + " " + (dir / "one.res").string() + " " + (dir / "src").string()).status, 0);
    ASSERT_EQ(run(pack + " " + (dir / "two.res").string() + " " + (dir / "src").string()).status, 0);
    std::string one = read_file(dir / "one.res");
    EXPECT_EQ(one, read_file(dir / "two.res"));
    command_result check = run(pack + " --check " + (dir / "one.res").string());
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("maps (1): sub/a"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("collisions (1): b"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("0 errors"), std::string::npos) << check.output;
    // Deflated where that saves an eighth or more: the map is, the noise and
    // the one-byte member are stored.
    int error = 0;
    zip_index_block *index = zip_index(one.data(), one.size(), &error);
    ASSERT_NE(index, nullptr) << error;
    std::map<std::string, int> methods;
    for (uint64_t i = 0; i < index->count; i++)
        methods[std::string(index->entries[i].name, index->entries[i].name_length)] = index->entries[i].method;
    free(index);
    EXPECT_EQ(methods["sub/a.map"], 8);
    EXPECT_EQ(methods["noise.txt"], 0);
    EXPECT_EQ(methods["tiny.txt"], 0);

    struct {
        std::string args;
        int status;
        const char *says;
    } errors[] = {
        {"", 2, "usage:"},
        {"--help", 0, "usage:"},
        {(dir / "x.res").string() + " " + (dir / "missing").string(), 1, "not a folder"},
        {"--check " + (dir / "src" / "sub" / "a.map").string(), 1, "found no zip footer"},
    };
    for (const auto &e : errors) {
        command_result r = run(pack + " " + e.args);
        EXPECT_EQ(r.status, e.status) << e.args;
        EXPECT_NE(r.output.find(e.says), std::string::npos) << e.args << ": " << r.output;
    }
    fs::remove_all(dir);
}

TEST(PackTool, PacksInTheFolderAreLeftOutAndATableGetsItsLastNewline) {
    fs::path dir = fs::temp_directory_path() / ("zobrit-pack-own-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "tiles.col") << "solid\nhazard";  // as Notepad saves it
    std::ofstream(dir / "old.res") << "an earlier pack";
    const std::string pack = BUILD + "/zobrit-pack", out = (dir / "mine.res").string();
    // Run twice in the mod's own folder: the second run finds the first's pack.
    command_result first = run(pack + " " + out + " " + dir.string());
    const std::string made = read_file(out);
    command_result second = run(pack + " " + out + " " + dir.string());
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(read_file(out), made);
    EXPECT_NE(first.output.find("warn: " + (dir / "old.res").string() + ": a pack, left out of the pack being made"),
              std::string::npos) << first.output;
    EXPECT_NE(second.output.find("warn: " + out + ": a pack, left out"), std::string::npos) << second.output;
    EXPECT_NE(first.output.find("warn: " + (dir / "tiles.col").string() + ": no newline at its end; one is added"),
              std::string::npos) << first.output;
    ASSERT_EQ(loadResources(out.c_str()), 0);
    const blob table = res_get_collision("tiles");
    ASSERT_EQ(table.size, 2u);
    EXPECT_EQ(static_cast<const uint32_t *>(table.data)[1], uint32_t(TILE_HAZARD));
    res_free_collision();
    res_free_map();
    res_free_texture();
    fs::remove_all(dir);
}

TEST(MapTool, CompilesATiledMapToTheLevelFormat) {
    fs::path dir = fs::temp_directory_path() / ("zobrit-mapc-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const char *tmj = R"({
 "orientation": "orthogonal", "infinite": false, "width": 2, "height": 1, "parallaxoriginx": 80, "parallaxoriginy": 45,
 "tilewidth": 8, "tileheight": 8, "backgroundcolor": "#80102030",
 "tilesets": [
  {"firstgid": 1, "name": "ground", "imagewidth": 128, "imageheight": 16, "tilewidth": 8, "tileheight": 8, "tilecount": 32},
  {"firstgid": 33, "name": "rim", "imagewidth": 128, "imageheight": 8, "tilewidth": 8, "tileheight": 8, "tilecount": 16,
   "properties": [{"name": "edge", "type": "bool", "value": true}]},
  {"firstgid": 49, "name": "deco", "imagewidth": 128, "imageheight": 8, "tilewidth": 8, "tileheight": 8, "tilecount": 16}
 ],
 "layers": [
  {"type": "tilelayer", "name": "back", "width": 2, "height": 1, "data": [0, 49], "parallaxx": 0.5},
  {"type": "tilelayer", "name": "middle", "width": 2, "height": 1, "data": [2, 40]},
  {"type": "objectgroup", "name": "things", "objects": [
   {"id": 1, "type": "walker", "x": 4, "y": 8, "width": 0, "height": 0, "point": true,
    "properties": [{"name": "idle time", "type": "int", "value": 30}]},
   {"id": 2, "class": "warp", "x": 0, "y": 0, "width": 16, "height": 8,
    "properties": [{"name": "map", "type": "string", "value": "next"}, {"name": "tox", "type": "int", "value": 5}]}
  ]}
 ]
})";
    std::ofstream(dir / "level.tmj") << tmj;
    command_result r = run(BUILD + "/zobrit-mapc " + (dir / "level.tmj").string() + " " + (dir / "level.map").string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::string expected("TMv1", 4);
    auto u32 = [&](uint32_t v) { expected.append(reinterpret_cast<const char *>(&v), 4); };
    auto f32 = [&](float v) { expected.append(reinterpret_cast<const char *>(&v), 4); };
    u32(2), u32(1);                                   // two tilesets and an edge tileset
    u32(16), expected += std::string("ground") + '\0';
    u32(8), expected += std::string("deco") + '\0';   // starts at value 2 * 16 = 32
    u32(8), expected += std::string("rim") + '\0';
    // The colour r,g,b,a (its half alpha shown over black); 2x1; two layers;
    // middle is the second.
    u32(0xFF181008), u32(2), u32(1), u32(2), u32(2);
    expected += std::string("\x00\x20", 2);           // back: empty, first deco tile
    expected += std::string("\x01\xF0", 2);           // middle: ground tile 1, edge type 240
    f32(0.5f), f32(1.0f), f32(1.0f), f32(1.0f);
    for (const char *s : {"walker", "x", "4", "y", "8", "idle time", "30", "", "warp", "x", "0", "y", "0", "width",
                          "16", "height", "8", "map", "next", "tox", "5", ""})
        expected += std::string(s) + '\0';
    EXPECT_EQ(read_file(dir / "level.map"), expected);

    struct {
        const char *what;
        std::string from, to;
        const char *says;
    } errors[] = {
        {"edge tiles on another grid", "\"tilewidth\": 8, \"tileheight\": 8, \"backgroundcolor\"",
         "\"tilewidth\": 12, \"tileheight\": 12, \"backgroundcolor\"", "the edge tileset \"rim\" needs a map of 8x8 tiles"},
        {"infinite, without chunks", "\"infinite\": false", "\"infinite\": true", "the infinite map holds no tiles"},
        {"a tile turned by 120 degrees", "[2, 40]", "[2, 268435496]",
         "layer \"middle\": tile at (1, 0): the tile is turned by 120 degrees, which only hexagonal maps do"},
        {"unknown tile", "[2, 40]", "[2, 400]", "tile id 400 is past its tileset"},
        // What a parser's library would say never reaches the user: the
        // file, the place and what was expected.
        {"not json", "{", "[", "bad.tmj: not a Tiled map: JSON that cannot be read at byte"},
        {"text where a name is", "\"name\": \"back\"", "\"name\": 7", "bad.tmj: name is a number, not text"},
        {"a layer that is text", "{\"type\": \"tilelayer\", \"name\": \"back\"", "\"back\", {\"type\": \"tilelayer\", \"name\": \"b\"",
         "bad.tmj: text where an object is expected"},
        {"a list where text is", "\"class\": \"warp\"", "\"class\": [1]",
         "layer \"things\": object 2: class is a list, not text"},
        {"objects that are not a list", "\"objects\": [", "\"objects\": 3, \"o\": [",
         "layer \"things\": objects is a number, not a list"},
    };
    for (const auto &e : errors) {
        std::string text = tmj;
        size_t at = text.find(e.from);
        ASSERT_NE(at, std::string::npos) << e.what;
        text.replace(at, e.from.size(), e.to);
        std::ofstream(dir / "bad.tmj") << text;
        fs::remove(dir / "bad.map");
        command_result bad = run(BUILD + "/zobrit-mapc " + (dir / "bad.tmj").string() + " " + (dir / "bad.map").string());
        EXPECT_EQ(bad.status, 1) << e.what;
        EXPECT_EQ(bad.output.find("error: " + (dir / "bad.tmj").string() + ": "), 0u) << e.what << ": " << bad.output;
        EXPECT_NE(bad.output.find(e.says), std::string::npos) << e.what << ": " << bad.output;
        EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 1) << e.what;
        EXPECT_EQ(bad.output.find("json"), std::string::npos) << e.what << ": " << bad.output;
        EXPECT_FALSE(fs::exists(dir / "bad.map")) << e.what;
    }
    // Tiled before 1.2 saved properties as one object of names and values.
    std::string old_form = tmj;
    const std::string list = "[{\"name\": \"idle time\", \"type\": \"int\", \"value\": 30}]";
    old_form.replace(old_form.find(list), list.size(), "{\"idle time\": 30}");
    std::ofstream(dir / "old.tmj") << old_form;
    command_result old = run(BUILD + "/zobrit-mapc " + (dir / "old.tmj").string() + " " + (dir / "old.map").string());
    EXPECT_EQ(old.status, 0) << old.output;
    EXPECT_EQ(read_file(dir / "old.map"), expected);
    fs::remove_all(dir);
}

namespace {

void set_u16(std::string &s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF), s[at + 1] = char(v >> 8);
}
void set_u32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + size_t(i)] = char(v >> (8 * i));
}
// Offset of the central header of a one-member archive named with n bytes.
size_t central_of(const std::string &archive, size_t n) { return archive.size() - 22 - 46 - n; }

}  // namespace

TEST(PackCheck, NamesTheMemberAndTheCauseOfEveryFailure) {
    fs::path dir = fs::temp_directory_path() / ("zobrit-check-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string method = zip_archive({{"readme.txt", "abc"}});
    set_u16(method, 8, 12), set_u16(method, central_of(method, 10) + 10, 12);
    std::string damaged = zip_archive({{"a.map", std::string(100, 'a'), 8}});
    damaged[30 + 5] = char(0xFF);
    std::string sizes = zip_archive({{"a.map", "hello"}});
    set_u32(sizes, 22, 6), set_u32(sizes, central_of(sizes, 5) + 24, 6);
    std::string past_end = zip_archive({{"a.map", "hello"}});
    set_u32(past_end, 18, 5000), set_u32(past_end, 22, 5000);
    set_u32(past_end, central_of(past_end, 5) + 20, 5000), set_u32(past_end, central_of(past_end, 5) + 24, 5000);
    std::string ratio = zip_archive({{"a.map", std::string(4096, 'a'), 8}});
    uint32_t packed = uint8_t(ratio[18]) | uint8_t(ratio[19]) << 8;
    set_u32(ratio, 22, packed * 1033), set_u32(ratio, central_of(ratio, 5) + 24, packed * 1033);
    std::string short_stream = zip_archive({{"a.map", std::string(100, 'a'), 8}});
    set_u32(short_stream, 22, 101), set_u32(short_stream, central_of(short_stream, 5) + 24, 101);
    std::string zip64 = zip_archive({{"a.map", "hello"}});
    set_u16(zip64, zip64.size() - 12, 0xFFFF), set_u32(zip64, zip64.size() - 6, 0xFFFFFFFF);
    std::string nul_name = zip_archive({{std::string("ok.map\0x", 8), "hello"}});
    nul_name[30 + 8] = 'j';  // the stored bytes no longer match the CRC

    auto map_with = [](auto change) {
        map_spec layout;
        layout.tilesets = {{8, "t"}};
        layout.width = 40, layout.height = 30;
        layout.layers = {std::vector<uint8_t>(1200, 0)};
        change(layout);
        return map_bytes(layout);
    };
    std::string one_layer = map_with([](map_spec &) {});
    // Claims two layers and holds the first and 340 bytes of the second.
    std::string cut_layer = one_layer.substr(0, one_layer.size() - 8);
    size_t header = 12 + 4 + 2;
    set_u32(cut_layer, header + 12, 2);
    cut_layer += std::string(340, '\0');
    std::string middle_past = map_with([](map_spec &l) { l.middle = 3; });
    std::string no_nul = std::string("TMv1\1\0\0\0\0\0\0\0\x08\0\0\0t", 17);
    std::string edge_missing = one_layer.substr(0, 12 + 6);
    set_u32(edge_missing, 8, 1);
    std::string cut_entities = map_with([](map_spec &l) { l.entities = std::string("walker\0x\0", 9); });
    std::string bad_key = map_with([](map_spec &l) {
        l.entities = entity_group("walker", {{"x", "120"}, {"y", "64"}, {"idle_time", "5"}});
    });
    struct {
        const char *what;
        std::string pack;
        std::string line;  // after "error: PACK: "
    } cases[] = {
        {"bzip2", method, "readme.txt: compression method 12 (bzip2) is not supported"},
        {"damaged deflate", damaged, "a.map: the deflate stream is damaged"},
        {"stored sizes", sizes, "a.map: stored member's sizes disagree (5 stored, 6 declared)"},
        {"past the end", past_end, "a.map: member data runs past the end of the file (5000 bytes, 78 left)"},
        {"ratio guard", ratio,
         "a.map: declares " + std::to_string(packed * 1033) + " bytes, more than 1032 times its " +
             std::to_string(packed) + " compressed bytes"},
        {"short stream", short_stream, "a.map: the deflate stream ends after 100 of its 101 bytes"},
        {"zip64 footer", zip64, "zip 64 is not supported"},
        {"NUL in a name", nul_name, "ok.map\\x00x: crc mismatch"},
        {"cut layer", zip_archive({{"untitled.map", cut_layer}}),
         "untitled.map: layer 2 runs past the end of the map (needs 1200 bytes, 340 left)"},
        {"middle past the layers", zip_archive({{"untitled.map", middle_past}}),
         "untitled.map: middle layer 3 is past the map's 1 layers"},
        {"unterminated tileset name", zip_archive({{"untitled.map", no_nul}}),
         "untitled.map: tileset 1 of 1: its height or NUL-terminated name runs past the end of the map"},
        {"edge flag without an entry", zip_archive({{"untitled.map", edge_missing}}),
         "untitled.map: the edge flag is set but the edge tileset's entry runs past the end of the map"},
        {"cut entity section", zip_archive({{"untitled.map", cut_entities}}),
         "untitled.map: the entity section ends inside the value of walker's property \"x\""},
        {"unknown property", zip_archive({{"untitled.map", bad_key}}),
         "untitled.map: walker at (120, 64): property \"idle_time\" is not known to walker"},
        {"an image that does not decode", zip_archive({{"art/t.png", "\x89PNG\r\n\x1a\n and then nothing"}}),
         "art/t.png: invalid or damaged image data, so the game skips it"},
    };
    const std::string pack_tool = BUILD + "/zobrit-pack";
    for (const auto &c : cases) {
        std::string path = (dir / "broken.res").string();
        std::ofstream(path, std::ios::binary) << c.pack;
        command_result r = run(pack_tool + " --check " + path);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.output.find("error: " + path + ": " + c.line + "\n"), std::string::npos) << c.what << ":\n"
                                                                                             << r.output;
    }
    fs::remove_all(dir);
}

TEST(PackCheck, ManyFindingsAreCountedAndAFewNamed) {
    const fs::path path = fs::temp_directory_path() / ("zobrit-many-" + std::to_string(getpid()) + ".res");
    std::vector<zip_member> members;
    for (int i = 0; i < 30; i++) members.push_back({"note" + std::to_string(i) + ".txt", "x"});
    members.push_back({"t.col", "solid\n"});
    std::ofstream(path, std::ios::binary) << zip_archive(members);
    command_result r = run(BUILD + "/zobrit-pack --check " + path.string());
    // Twice: 30 more findings, and t's name collision and replacement, each counted.
    command_result twice = run(BUILD + "/zobrit-pack --check " + path.string() + " " + path.string());
    fs::remove(path);
    EXPECT_NE(twice.output.find("0 errors, 67 warnings\n"), std::string::npos) << twice.output;
    size_t named = 0;
    for (size_t at = r.output.find("warn: " + path.string() + ": note"); at != std::string::npos;
         at = r.output.find("warn: " + path.string() + ": note", at + 1))
        named++;
    EXPECT_EQ(named, 20u) << r.output;
    EXPECT_NE(r.output.find("warn: " + path.string() + ": 10 more members like these\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("0 errors, 35 warnings\n"), std::string::npos) << r.output;
}

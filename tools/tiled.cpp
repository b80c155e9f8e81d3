// SPDX-License-Identifier: Zlib
#include "tiled.h"

#include "display.h"
#include "files.h"

#include "image.h"
#include "kinds.h"
#include "mapfile.h"
#include "util.h"

#include <nlohmann/json.hpp>
#include <png.h>
#include <tinyxml2.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr uint32_t TILESET_WIDTH = 128;
constexpr uint32_t FLIP_BITS = 0xF0000000u;
// Tiles of any size are drawn into the level; a side past this is no tile.
constexpr int64_t MAX_TILE_SIDE = 4096;

// The level's cells of 8x8 pixels along a side of the map: its pixels
// rounded up.
uint64_t level_side(uint64_t tiles, uint64_t tile_pixels) { return (tiles * tile_pixels + 7) / 8; }
// The bytes the game's layer textures take for the map's tile layers so far
// plus one more; checked before a layer is read, so that a level the game
// would refuse (and compressed data claiming any size) is never built.
uint64_t layer_bytes_with_another(const tiled_map *map) {
    const uint64_t cells = level_side(map->width, map->tile_w) * level_side(map->height, map->tile_h);
    if (cells > MAX_CELLS) return UINT64_MAX;  // before the product can overflow
    uint64_t layers = 1;
    for (const tiled_layer &l : map->layers) layers += !l.objects;
    return layers * cells * LAYER_BYTES_PER_CELL;
}

[[noreturn]] void fail(const std::string &text);

void check_room_for_another_layer(const tiled_map *map, const std::string &at) {
    const uint64_t bytes = layer_bytes_with_another(map);
    if (bytes > MAX_LAYER_BYTES)
        fail(at + ": the map's tile layers would need " +
             (bytes == UINT64_MAX ? std::string() : std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB, ") +
             "more than the game's budget of " + std::to_string(MAX_LAYER_BYTES >> 20) + " MiB");
}

struct tiled_error {
    std::string text;
};

[[noreturn]] void fail(const std::string &text) { throw tiled_error{text}; }

// A value from the file in quotes, shortened and escaped as every line
// shows outside text.
std::string in_quotes(const std::string &s) {
    std::string quoted = "\"";
    quoted += util_printable(s.c_str(), s.size()).text;
    quoted += '"';
    return quoted;
}

// A map's or tileset's text; fails with why it cannot be read.
std::string read_file(const fs::path &path) {
    std::string text, error;
    if (files_read(path, FILES_MAX_SOURCE, &text, &error)) fail(error);
    return text;
}

// What a level can use bounds what the parsers are given: the XML reader
// looks each attribute up among the element's others (the square of their
// count), and every JSON object costs a few hundred bytes once parsed.
constexpr size_t MAX_XML_ATTRIBUTES = 1024;
constexpr size_t MAX_JSON_OBJECTS = 65536;

// Fails when the text holds more than a level can use: an XML element with
// too many attributes, or too many JSON objects. Strings are skipped.
void check_text_shape(const std::string &text, bool xml, const std::string &where) {
    size_t objects = 0, attributes = 0;
    bool in_tag = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (quote) {
            if (!xml && c == '\\') i++;  // an escape: the next byte is not the closing quote
            else if (c == quote) quote = 0;
            continue;
        }
        if (xml) {
            if (c == '<') in_tag = true, attributes = 0;
            else if (c == '>') in_tag = false;
            else if (in_tag && (c == '"' || c == '\'')) quote = c;
            else if (in_tag && c == '=' && ++attributes > MAX_XML_ATTRIBUTES)
                fail(where + ": an element with more than " + std::to_string(MAX_XML_ATTRIBUTES) + " attributes");
        } else {
            if (c == '"') quote = c;
            else if (c == '{' && ++objects > MAX_JSON_OBJECTS)
                fail(where + ": more than " + std::to_string(MAX_JSON_OBJECTS) + " objects");
        }
    }
}

bool looks_like_xml(const std::string &text) {
    size_t at = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return at != std::string::npos && text[at] == '<';
}

std::string number_text(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
    std::ostringstream s;
    s << v;
    return s.str();
}

// A JSON member as a whole number; a fraction is cut, and a value past 2^53
// (where a double stops holding whole numbers) or not a number fails.
int64_t json_int(const json &object, const char *key, int64_t fallback, const std::string &where) {
    if (!object.contains(key)) return fallback;
    const json &v = object[key];
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > uint64_t(INT64_MAX)) fail(where + ": " + key + " is out of range");
        return int64_t(v.get<uint64_t>());
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) >= 9007199254740992.0) fail(where + ": " + key + " is out of range");
        return int64_t(d);
    }
    fail(where + ": " + key + " is not a number");
}

// A JSON member as a number; not a number fails.
double json_number(const json &object, const char *key, double fallback, const std::string &where) {
    if (!object.contains(key)) return fallback;
    const json &v = object[key];
    if (!v.is_number()) fail(where + ": " + key + " is not a number");
    return v.get<double>();
}

// A colour key as Tiled saves it ("ff00ff" or "#ff00ff"): 0x01RRGGBB, 0
// for none.
uint32_t colour_key(const std::string &text, const std::string &where) {
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.empty()) return 0;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail(where + ": transparent colour " + in_quotes(text) + " is not RRGGBB");
    return 0x01000000u | uint32_t(std::stoul(hex, nullptr, 16));
}

// What a JSON value is, in the words of a line for the user.
const char *json_kind_of(const json &v) {
    if (v.is_string()) return "text";
    if (v.is_number()) return "a number";
    if (v.is_boolean()) return "a flag";
    if (v.is_array()) return "a list";
    if (v.is_object()) return "an object";
    return "null";
}

// The text under key (fallback when there is none); fails, naming the
// place and what was there, for anything but text.
std::string json_text(const json &object, const char *key, const std::string &where, const std::string &fallback = "") {
    if (!object.is_object()) fail(where + ": " + json_kind_of(object) + " where an object is expected");
    if (!object.contains(key) || object[key].is_null()) return fallback;
    const json &v = object[key];
    if (!v.is_string()) fail(where + ": " + key + " is " + json_kind_of(v) + ", not text");
    return v.get<std::string>();
}

bool json_flag(const json &object, const char *key, const std::string &where) {
    if (!object.is_object()) fail(where + ": " + json_kind_of(object) + " where an object is expected");
    if (!object.contains(key) || object[key].is_null()) return false;
    const json &v = object[key];
    if (!v.is_boolean()) fail(where + ": " + key + " is " + json_kind_of(v) + ", not true or false");
    return v.get<bool>();
}

// The list under key (empty when there is none).
json json_list(const json &object, const char *key, const std::string &where) {
    if (!object.is_object()) fail(where + ": " + json_kind_of(object) + " where an object is expected");
    if (!object.contains(key) || object[key].is_null()) return json::array();
    const json &v = object[key];
    if (!v.is_array()) fail(where + ": " + key + " is " + json_kind_of(v) + ", not a list");
    return v;
}

// JSON text parsed, or a line of ours saying where it cannot be read.
json json_parsed(const std::string &text, const std::string &where) {
    try {
        return json::parse(text);
    } catch (const json::parse_error &e) {
        fail(where + ": JSON that cannot be read at byte " + std::to_string(e.byte));
    } catch (const json::exception &) {
        fail(where + ": JSON that cannot be read");
    }
}

// A parallax factor as the level holds it: a float, huge values kept huge.
float factor(double v) {
    if (std::isnan(v)) return v;
    return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}

uint32_t to_u32(int64_t v, const std::string &what) {
    if (v < 0 || v > 0xFFFFFFFFll) fail(what + " is out of range");
    return uint32_t(v);
}

// ---------------------------------------------------------------- layer data

std::string base64_decode(const std::string &text, const std::string &where) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        size_t v = alphabet.find(c);
        if (v == std::string::npos) fail(where + ": base64 data holds " + in_quotes(std::string(1, c)));
        bits = bits << 6 | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string inflate_any(const std::string &in, size_t expected, const std::string &where) {
    std::string out(expected, '\0');
    z_stream s = {};
    if (inflateInit2(&s, 15 + 32) != Z_OK) fail(where + ": cannot start zlib");  // zlib or gzip, by header
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int result = inflate(&s, Z_FINISH);
    const size_t produced = s.total_out;
    inflateEnd(&s);
    if (result != Z_STREAM_END || produced != expected) fail(where + ": compressed data is damaged or of the wrong size");
    return out;
}

std::string unzstd(const std::string &in, size_t expected, const std::string &where) {
    std::string out(expected, '\0');
    const size_t produced = ZSTD_decompress(out.data(), out.size(), in.data(), in.size());
    if (ZSTD_isError(produced) || produced != expected) fail(where + ": zstd data is damaged or of the wrong size");
    return out;
}

// Global ids from a layer's data text in the given encoding and compression.
std::vector<uint32_t> decode_data(const std::string &text, const std::string &encoding, const std::string &compression,
                                  uint64_t cells, const std::string &where) {
    std::vector<uint32_t> gids;
    if (encoding == "csv") {
        std::stringstream s(text);
        std::string item;
        while (std::getline(s, item, ',')) {
            size_t a = item.find_first_not_of(" \t\r\n"), b = item.find_last_not_of(" \t\r\n");
            if (a == std::string::npos) continue;
            item = item.substr(a, b - a + 1);
            if (item.find_first_not_of("0123456789") != std::string::npos || item.size() > 10)
                fail(where + ": " + in_quotes(item) + " is not a tile id");
            gids.push_back(to_u32(std::stoll(item), where + ": tile id"));
            if (gids.size() > cells) break;
        }
    } else if (encoding == "base64") {
        std::string bytes = base64_decode(text, where);
        if (compression == "zlib" || compression == "gzip") bytes = inflate_any(bytes, size_t(cells) * 4, where);
        else if (compression == "zstd") bytes = unzstd(bytes, size_t(cells) * 4, where);
        else if (!compression.empty()) fail(where + ": compression " + in_quotes(compression) + " is not known");
        if (bytes.size() % 4)
            fail(where + ": the data is " + std::to_string(bytes.size()) + " bytes, not whole 4-byte tile ids");
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
            gids.push_back(uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                           uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24);
    } else {
        fail(where + ": encoding " + in_quotes(encoding) + " is not known");
    }
    if (gids.size() != cells) fail(where + ": holds " + std::to_string(gids.size()) + " tiles, the map " + std::to_string(cells));
    return gids;
}

// ---------------------------------------------------------------- templates

// An object placed from a template: the template's object gives what the
// placed one leaves out; the placed one's properties win by name.
void merge_template(tiled_object &placed, const tiled_object &base, bool placed_has_size, bool placed_has_kind) {
    if (!placed_has_kind) placed.kind = base.kind;
    if (placed.name.empty()) placed.name = base.name;
    if (!placed_has_size) placed.width = base.width, placed.height = base.height;
    placed.tile = placed.tile || base.tile;
    std::vector<tiled_property> merged = base.properties;
    for (const tiled_property &p : placed.properties) {
        auto same = std::find_if(merged.begin(), merged.end(), [&](const tiled_property &m) { return m.name == p.name; });
        if (same != merged.end()) same->value = p.value;
        else merged.push_back(p);
    }
    placed.properties = merged;
}

// A template file's text; fails naming the file the map asked for.
std::string template_text(const fs::path &path, const std::string &at) {
    std::string text, error;
    if (files_read(path, FILES_MAX_SOURCE, &text, &error)) fail(at + ": the template " + files_text(path) + ": " + error);
    check_text_shape(text, looks_like_xml(text), files_text(path));
    return text;
}

// ---------------------------------------------------------------- infinite maps

// Chunks of one infinite map together hold at most as many tiles as a level.
constexpr uint64_t MAX_CHUNK_TILES = MAX_LAYER_BYTES / LAYER_BYTES_PER_CELL;

// Reads one chunk's place and size, checked before its data is decoded.
tiled_chunk chunk_frame(int64_t x, int64_t y, int64_t width, int64_t height, tiled_map *map, const std::string &at) {
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || std::llabs(x) > (1ll << 40) ||
        std::llabs(y) > (1ll << 40))
        fail(at + ": a chunk at (" + std::to_string(x) + ", " + std::to_string(y) + ") of " + std::to_string(width) +
             "x" + std::to_string(height) + " tiles is out of range");
    map->chunk_tiles += uint64_t(width) * uint64_t(height);
    if (map->chunk_tiles > MAX_CHUNK_TILES)
        fail(at + ": the map's chunks hold more than the " + std::to_string(MAX_CHUNK_TILES) + " tiles a level can");
    return {x, y, uint32_t(width), uint32_t(height), {}};
}

// Puts an infinite map's chunks together: the map is cropped to the chunks
// that hold tiles, its objects moved with it.
void assemble_infinite(tiled_map *map) {
    const std::string where = files_text(map->path);
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const tiled_layer &l : map->layers)
        for (const tiled_chunk &c : l.chunks)
            if (std::any_of(c.gids.begin(), c.gids.end(), [](uint32_t g) { return g != 0; })) {
                x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
                x1 = std::max(x1, c.x + int64_t(c.width)), y1 = std::max(y1, c.y + int64_t(c.height));
            }
    if (x0 == INT64_MAX) fail(where + ": the infinite map holds no tiles");
    // Each side first, so that the product cannot overflow.
    if (uint64_t(x1 - x0) > MAX_CHUNK_TILES || uint64_t(y1 - y0) > MAX_CHUNK_TILES ||
        uint64_t(x1 - x0) * uint64_t(y1 - y0) > MAX_CHUNK_TILES)
        fail(where + ": its chunks span " + std::to_string(x1 - x0) + "x" + std::to_string(y1 - y0) +
             " tiles, more than a level can hold; keep the tiles closer together");
    map->width = uint32_t(x1 - x0), map->height = uint32_t(y1 - y0);
    uint64_t tile_layers = 0;
    for (const tiled_layer &l : map->layers) tile_layers += !l.objects;
    const uint64_t bytes = tile_layers * map->width * map->height * (map->tile_w / 8) * (map->tile_h / 8) *
                           LAYER_BYTES_PER_CELL;
    if (bytes > MAX_LAYER_BYTES)
        fail(where + ": the map's tile layers would need " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
             " MiB, more than the game's budget of " + std::to_string(MAX_LAYER_BYTES >> 20) + " MiB");
    map->origin_x -= double(x0 * map->tile_w), map->origin_y -= double(y0 * map->tile_h);
    for (tiled_layer &l : map->layers) {
        if (l.objects) {
            for (tiled_object &o : l.things) o.x -= double(x0 * map->tile_w), o.y -= double(y0 * map->tile_h);
            continue;
        }
        l.gids.assign(size_t(map->width) * map->height, 0);
        for (const tiled_chunk &c : l.chunks)
            for (uint32_t cy = 0; cy < c.height; cy++)
                for (uint32_t cx = 0; cx < c.width; cx++) {
                    const int64_t x = c.x + cx - x0, y = c.y + cy - y0;
                    const uint32_t gid = c.gids[size_t(cy) * c.width + cx];
                    if (gid && x >= 0 && y >= 0 && x < int64_t(map->width) && y < int64_t(map->height))
                        l.gids[size_t(y) * map->width + size_t(x)] = gid;
                }
        l.chunks.clear();
    }
}

// ---------------------------------------------------------------- JSON

std::string json_property_text(const json &p, const std::string &where) {
    const json &v = p.contains("value") ? p["value"] : json();
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number()) return number_text(v.get<double>());
    fail(where + ": property " + in_quotes(json_text(p, "name", where)) + " is not text, a number or a flag");
}

std::vector<tiled_property> json_properties(const json &owner, const std::string &where) {
    std::vector<tiled_property> out;
    // Tiled before 1.2 saved properties as one object of names and values.
    if (owner.is_object() && owner.contains("properties") && owner["properties"].is_object()) {
        for (const auto &[name, value] : owner["properties"].items())
            out.push_back({name, json_property_text(json{{"name", name}, {"value", value}}, where)});
        return out;
    }
    for (const json &p : json_list(owner, "properties", where)) {
        std::string name = json_text(p, "name", where);
        if (name.empty()) fail(where + ": a property has no name");
        out.push_back({name, json_property_text(p, where)});
    }
    return out;
}

bool flag(const std::vector<tiled_property> &props, const char *name) {
    for (const tiled_property &p : props)
        if (p.name == name && p.value == "true") return true;
    return false;
}

std::string lower_case(std::string text);

// Whether a layer's name holds one of the words (in any case; words are
// runs of letters).
template <size_t N>
bool name_has_word(const std::string &name, const char *const (&words)[N]) {
    const std::string lower = lower_case(name);
    for (size_t start = 0; start < lower.size();) {
        size_t end = start;
        while (end < lower.size() && std::isalpha(static_cast<unsigned char>(lower[end]))) end++;
        const std::string word = lower.substr(start, end - start);
        for (const char *w : words)
            if (word == w) return true;
        start = end + 1;
    }
    return false;
}

// Words in layer names that say "the ground the actors stand on" in maps
// saved for other games.
constexpr const char *GROUND_WORDS[] = {"ground", "platform", "platforms", "terrain", "solid", "collision",
                                        "collisions", "wall", "walls", "world", "main", "level", "foreground"};
bool name_says_ground(const std::string &name) { return name_has_word(name, GROUND_WORDS); }

// Words in object layer names that say "these shapes are what the ground
// collides with".
constexpr const char *COLLISION_LAYER_WORDS[] = {"collision", "collisions", "collider", "colliders", "solid",
                                                 "solids", "wall", "walls"};
bool name_says_collision(const std::string &name) { return name_has_word(name, COLLISION_LAYER_WORDS); }


// The boolean tile properties other games' maps mark collision with, and
// the keyword each stands for; ours come first.
constexpr struct {
    const char *property, *keyword;
} COLLISION_PROPERTIES[] = {
    {"solid", "solid"},         {"collides", "solid"},    {"collision", "solid"}, {"collidable", "solid"},
    {"blocked", "solid"},       {"wall", "solid"},        {"obstacle", "solid"},  {"hazard", "hazard"},
    {"damage", "hazard"},       {"spike", "hazard"},      {"spikes", "hazard"},   {"kill", "hazard"},
    {"deadly", "hazard"},       {"hurt", "hazard"},       {"semisolid", "semisolid"},
    {"oneway", "semisolid"},    {"one-way", "semisolid"}, {"one_way", "semisolid"},
    {"platform", "semisolid"},
};

std::string collision_keywords(const std::vector<tiled_property> &props) {
    bool marked[3] = {};
    const char *keywords[3] = {"solid", "hazard", "semisolid"};
    for (const tiled_property &p : props) {
        if (p.value != "true") continue;
        const std::string name = lower_case(p.name);
        for (const auto &c : COLLISION_PROPERTIES)
            if (name == c.property)
                for (int k = 0; k < 3; k++) marked[k] |= strcmp(c.keyword, keywords[k]) == 0;
    }
    std::string k;
    for (int i = 0; i < 3; i++)
        if (marked[i]) {
            if (!k.empty()) k += ',';
            k += keywords[i];
        }
    return k;
}

// The map's grid. A grid of 8-pixel multiples makes whole cells of the
// level of each tile; any other is drawn and cut into cells.
void set_tile_size(tiled_map *map, int64_t tile_w, int64_t tile_h) {
    if (tile_w < 1 || tile_h < 1 || tile_w > MAX_TILE_SIDE || tile_h > MAX_TILE_SIDE)
        fail(files_text(map->path) + ": tiles are " + std::to_string(tile_w) + "x" + std::to_string(tile_h) +
             ": each side must be from 1 to " + std::to_string(MAX_TILE_SIDE) + " pixels");
    map->tile_w = uint32_t(tile_w), map->tile_h = uint32_t(tile_h);
}

// The tile size and image of a tileset. One whose image a level can use as
// it is fits; any other is cut up when its map is baked.
void finish_tileset(tiled_tileset &t, int64_t tile_w, int64_t tile_h, int64_t image_w, int64_t image_h,
                    int64_t margin, int64_t spacing, const std::string &where) {
    if (t.name.empty()) fail(where + ": a tileset has no name");
    const std::string ts = where + ": tileset " + in_quotes(t.name);
    if (tile_w < 1 || tile_h < 1 || tile_w > MAX_TILE_SIDE || tile_h > MAX_TILE_SIDE)
        fail(ts + " has tiles of " + std::to_string(tile_w) + "x" + std::to_string(tile_h) +
             ": each side must be from 1 to " + std::to_string(MAX_TILE_SIDE) + " pixels");
    if (margin < 0 || spacing < 0 || margin > 1 << 16 || spacing > 1 << 16)
        fail(ts + ": margin " + std::to_string(margin) + " and spacing " + std::to_string(spacing) + " are not sizes");
    if (std::llabs(t.offset_x) > MAX_TILE_SIDE || std::llabs(t.offset_y) > MAX_TILE_SIDE)
        fail(ts + ": tile offset (" + std::to_string(t.offset_x) + ", " + std::to_string(t.offset_y) +
             ") moves its tiles further than a tile can be large (" + std::to_string(MAX_TILE_SIDE) + " pixels)");
    if (t.edge && (t.offset_x || t.offset_y))
        fail(ts + ": the edge tileset has a tile offset: edge pieces lie on the cells, so set it to 0 in Tiled");
    t.tile_w = uint32_t(tile_w), t.tile_h = uint32_t(tile_h);
    t.margin = uint32_t(margin), t.spacing = uint32_t(spacing);
    if (image_w == 0 && image_h == 0 && t.image.empty()) {  // an image collection: tiles come with their images
        t.fits = false;
        return;
    }
    if (image_w <= 0 || image_h <= 0 || image_w > 1 << 16 || image_h > 1 << 16)
        fail(ts + ": its image is " + std::to_string(image_w) + "x" + std::to_string(image_h) + " pixels");
    t.image_w = uint32_t(image_w);
    t.height = uint32_t(image_h);
    t.fits = image_w == int64_t(TILESET_WIDTH) && TILESET_WIDTH % tile_w == 0 && image_h % tile_h == 0 &&
             tile_w % 8 == 0 && tile_h % 8 == 0 && margin == 0 && spacing == 0;
    if (t.edge && (!t.fits || tile_w != 8 || tile_h != 8))
        fail(ts + ": an edge tileset is of 8x8 tiles, 128 pixels wide, without margin or spacing");
    const auto count = [&](int64_t image, int64_t tile) {
        return image < 2 * margin + tile ? 0 : (image - 2 * margin + spacing) / (tile + spacing);
    };
    t.columns = uint32_t(count(image_w, tile_w));
    t.collision.resize(size_t(t.columns) * size_t(count(image_h, tile_h)));
    t.shapes.resize(t.collision.size());
    t.shown.resize(t.collision.size());
    for (size_t i = 0; i < t.shown.size(); i++) t.shown[i] = uint32_t(i);
}

// A tile of an image collection with its own image; ids past
// MAX_COLLECTION_TILES are refused, so a file cannot claim any size.
constexpr int64_t MAX_COLLECTION_TILES = 1 << 16;
void add_collection_tile(tiled_tileset &t, int64_t id, const fs::path &image, const std::string &where) {
    if (id < 0 || id >= MAX_COLLECTION_TILES)
        fail(where + ": tileset " + in_quotes(t.name) + ": tile id " + std::to_string(id) + " (at most " +
             std::to_string(MAX_COLLECTION_TILES - 1) + ")");
    if (uint64_t(id) >= t.collision.size()) {
        const size_t old = t.collision.size();
        t.collision.resize(size_t(id) + 1), t.shapes.resize(size_t(id) + 1), t.shown.resize(size_t(id) + 1),
            t.tile_images.resize(size_t(id) + 1);
        for (size_t i = old; i < t.shown.size(); i++) t.shown[i] = uint32_t(i);
    }
    t.tile_images[size_t(id)] = image;
}

// An animated tile shows its first frame, as Tiled shows it when it stands still.
void set_first_frame(tiled_tileset &t, int64_t id, int64_t first, const std::string &where) {
    if (first < 0 || uint64_t(first) >= t.shown.size())
        fail(where + ": tile " + std::to_string(id) + ": its animation's first frame, tile " + std::to_string(first) +
             ", is past its tileset");
    t.shown[size_t(id)] = uint32_t(first);
    t.animated++;
}

// A collision shape's bounds from its corner and size, or its polygon's
// points about the corner; false for a point or a shape of no area.
bool shape_bounds(double x, double y, double w, double h, const std::vector<std::pair<double, double>> &points,
                  tile_shape *out) {
    *out = {x, y, x + w, y + h};
    if (!points.empty()) {
        *out = {x + points[0].first, y + points[0].second, x + points[0].first, y + points[0].second};
        for (const auto &[px, py] : points)
            *out = {std::min(out->x0, x + px), std::min(out->y0, y + py), std::max(out->x1, x + px),
                    std::max(out->y1, y + py)};
    }
    return out->x1 > out->x0 && out->y1 > out->y0;
}

void json_tileset_body(const json &t, tiled_tileset &out, const fs::path &file, const std::string &where) {
    out.name = json_text(t, "name", where);
    const std::vector<tiled_property> props = json_properties(t, where);
    out.edge = flag(props, "edge");
    if (t.contains("image") && t["image"].is_string()) out.image = file.parent_path() / files_path(t["image"].get<std::string>());
    out.key = colour_key(json_text(t, "transparentcolor", where), where);
    if (t.contains("tileoffset") && t["tileoffset"].is_object())
        out.offset_x = json_int(t["tileoffset"], "x", 0, where), out.offset_y = json_int(t["tileoffset"], "y", 0, where);
    finish_tileset(out, json_int(t, "tilewidth", 0, where), json_int(t, "tileheight", 0, where),
                   json_int(t, "imagewidth", 0, where), json_int(t, "imageheight", 0, where),
                   json_int(t, "margin", 0, where), json_int(t, "spacing", 0, where), where);
    const json tiles = json_list(t, "tiles", where);
    if (out.image.empty())
        for (const json &tile : tiles)
            if (tile.contains("image") && tile["image"].is_string())
                add_collection_tile(out, json_int(tile, "id", -1, where),
                                    file.parent_path() / files_path(tile["image"].get<std::string>()), where);
    for (const json &tile : tiles) {
        int64_t id = json_int(tile, "id", -1, where);
        if (id < 0 || uint64_t(id) >= out.collision.size()) continue;
        out.collision[size_t(id)] = collision_keywords(json_properties(tile, where + ": tile " + std::to_string(id)));
        const json group = tile.contains("objectgroup") ? tile["objectgroup"] : json::object();
        for (const json &o : json_list(group, "objects", where)) {
            if (!o.is_object() || (o.contains("point") && o["point"].is_boolean() && o["point"].get<bool>())) continue;
            std::vector<std::pair<double, double>> points;
            for (const json &p : json_list(o, "polygon", where))
                if (p.is_object()) points.push_back({json_number(p, "x", 0, where), json_number(p, "y", 0, where)});
            tile_shape shape;
            if (shape_bounds(json_number(o, "x", 0, where), json_number(o, "y", 0, where), json_number(o, "width", 0, where),
                             json_number(o, "height", 0, where), points, &shape))
                out.shapes[size_t(id)].push_back(shape);
        }
        const json frames = json_list(tile, "animation", where);
        if (frames.is_array() && !frames.empty() && frames[0].is_object())
            set_first_frame(out, id, json_int(frames[0], "tileid", -1, where), where);
    }
}

// An external tileset file, JSON or XML.
void read_tileset_file(const fs::path &path, tiled_tileset &out);

constexpr int MAX_GROUP_DEPTH = 64;

// A colour as Tiled saves it, "#rrggbb" or "#aarrggbb", as 0xAABBGGRR
// (red in the low byte, as levels hold it); fails with refused otherwise.
uint32_t colour_value(const std::string &text, const std::string &refused) {
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if ((hex.size() != 6 && hex.size() != 8) || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail(refused);
    const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16)), a = hex.size() == 8 ? v >> 24 : 0xFF;
    return (v >> 16 & 0xFF) | (v >> 8 & 0xFF) << 8 | (v & 0xFF) << 16 | a << 24;
}

uint32_t tint_colour(const std::string &text, const std::string &at) {
    return colour_value(text, at + ": tint colour " + in_quotes(text) + " is not #rrggbb or #aarrggbb");
}

// What the groups around a layer do to it, as Tiled combines them: offsets
// add up, parallax factors and opacities multiply.
struct layer_frame {
    double offset_x = 0, offset_y = 0, parallax_x = 1, parallax_y = 1, opacity = 1;
    int depth = 0;
    float tint[4] = {1, 1, 1, 1};

    layer_frame inside(double dx, double dy, double px, double py, double alpha, const std::string &tint_text,
                       const std::string &at) const {
        layer_frame f = {offset_x + dx, offset_y + dy, parallax_x * px, parallax_y * py, opacity * alpha, depth + 1, {}};
        const uint32_t rgba = tint_text.empty() ? 0xFFFFFFFFu : tint_colour(tint_text, at);
        for (int c = 0; c < 4; c++) f.tint[c] = tint[c] * float((rgba >> (8 * c)) & 0xFF) / 255.0f;
        return f;
    }

    // A group inside this frame; groups nest no deeper than a level needs.
    void enter_group(const std::string &at) const {
        if (depth >= MAX_GROUP_DEPTH) fail(at + ": groups nested more than " + std::to_string(MAX_GROUP_DEPTH) + " deep");
    }

    // Gives a layer what the level can hold of its frame: parallax, opacity,
    // and its offset to the nearest pixel.
    void apply(tiled_layer &layer, const std::string &at) const {
        layer.parallax_x = factor(parallax_x), layer.parallax_y = factor(parallax_y);
        if (!(opacity >= 0 && opacity <= 1)) fail(at + ": opacity " + number_text(opacity) + " is not from 0 to 1");
        layer.opacity = float(opacity);  // baked into the pieces the layer shows
        std::copy(tint, tint + 4, layer.tint);
        if (!(std::fabs(offset_x) <= MAX_MAP_PIXELS && std::fabs(offset_y) <= MAX_MAP_PIXELS))
            fail(at + ": offset (" + number_text(offset_x) + ", " + number_text(offset_y) + ") is past any map");
        layer.shift_x = std::llround(offset_x), layer.shift_y = std::llround(offset_y);
    }
};

void read_json_layers(const json &layers, tiled_map *map, const layer_frame &outer);

// The tile ids of a tile layer or one of its chunks (holder): its "data", an
// array of numbers or text in the layer's encoding, of exactly tiles ids.
std::vector<uint32_t> json_gids(const json &holder, const json &layer, uint64_t tiles, const std::string &at) {
    const json &data = holder.contains("data") ? holder["data"] : json();
    if (data.is_string())
        return decode_data(data.get<std::string>(), json_text(layer, "encoding", at, "csv"), json_text(layer, "compression", at),
                           tiles, at);
    if (!data.is_array()) fail(at + ": has no data");
    std::vector<uint32_t> gids;
    for (const json &gid : data) {
        if (!gid.is_number_unsigned() && !gid.is_number_integer()) fail(at + ": a tile id is not a number");
        gids.push_back(to_u32(gid.get<int64_t>(), at + ": tile id"));
    }
    if (gids.size() != tiles) fail(at + ": holds " + std::to_string(gids.size()) + " tiles, the map " + std::to_string(tiles));
    return gids;
}

void read_json_map(const json &m, tiled_map *map) {
    const std::string where = files_text(map->path);
    if (json_text(m, "orientation", where) != "orthogonal") fail(where + ": the map is not orthogonal");
    map->infinite = m.contains("infinite") && m["infinite"].is_boolean() && m["infinite"].get<bool>();
    set_tile_size(map, json_int(m, "tilewidth", 0, where), json_int(m, "tileheight", 0, where));
    map->width = to_u32(json_int(m, "width", 0, where), where + ": width");
    map->height = to_u32(json_int(m, "height", 0, where), where + ": height");
    map->background = json_text(m, "backgroundcolor", where);
    map->origin_x = json_number(m, "parallaxoriginx", 0, where), map->origin_y = json_number(m, "parallaxoriginy", 0, where);
    for (const json &t : json_list(m, "tilesets", where)) {
        tiled_tileset set = {};
        set.first_gid = to_u32(json_int(t, "firstgid", 0, where), where + ": firstgid");
        const std::string source = json_text(t, "source", where);
        if (!source.empty()) read_tileset_file(map->path.parent_path() / files_path(source), set);
        else json_tileset_body(t, set, map->path, where);
        map->tilesets.push_back(set);
    }
    read_json_layers(json_list(m, "layers", where), map, layer_frame{});
    if (map->infinite) assemble_infinite(map);
}

// Reads a list of layers, a group's or the map's, inside the frame its
// groups make.
void read_json_layers(const json &layers, tiled_map *map, const layer_frame &outer) {
    const std::string where = files_text(map->path);
    const uint64_t cells = uint64_t(map->width) * map->height;
    for (const json &l : layers) {
        // A hidden layer is how authors keep notes and sketches: left out,
        // unless it holds the shapes the ground collides with.
        const bool hidden = l.contains("visible") && l["visible"].is_boolean() && !l["visible"].get<bool>();
        if (hidden && !(json_text(l, "type", where) == "objectgroup" && name_says_collision(json_text(l, "name", where))))
            continue;
        tiled_layer layer = {};
        layer.hidden = hidden;
        layer.name = json_text(l, "name", where);
        const std::string at = where + ": layer " + in_quotes(layer.name);
        layer.marked_middle = flag(json_properties(l, at), "middle");
        const layer_frame frame = outer.inside(json_number(l, "offsetx", 0, where), json_number(l, "offsety", 0, where),
                                               json_number(l, "parallaxx", 1.0, where),
                                               json_number(l, "parallaxy", 1.0, where),
                                               json_number(l, "opacity", 1.0, where), json_text(l, "tintcolor", at), at);
        const std::string type = json_text(l, "type", at);
        if (type == "group") {
            frame.enter_group(at);
            read_json_layers(json_list(l, "layers", at), map, frame);
            continue;
        }
        if (type == "imagelayer") {
            const std::string image = json_text(l, "image", at);
            if (image.empty()) continue;  // an image layer without an image shows nothing
            frame.apply(layer, at);
            check_room_for_another_layer(map, at);
            layer.picture = map->path.parent_path() / files_path(image);
            layer.key = colour_key(json_text(l, "transparentcolor", at), at);
            layer.repeat_x = json_flag(l, "repeatx", at), layer.repeat_y = json_flag(l, "repeaty", at);
            map->layers.push_back(layer);
            continue;
        }
        if (type == "tilelayer" && map->infinite) {
            frame.apply(layer, at);
            for (const json &c : json_list(l, "chunks", at)) {
                tiled_chunk chunk = chunk_frame(json_int(c, "x", 0, at), json_int(c, "y", 0, at),
                                                json_int(c, "width", 0, at), json_int(c, "height", 0, at), map, at);
                chunk.gids = json_gids(c, l, uint64_t(chunk.width) * chunk.height,
                                       at + ": the chunk at (" + std::to_string(chunk.x) + ", " +
                                           std::to_string(chunk.y) + ")");
                layer.chunks.push_back(std::move(chunk));
            }
            map->layers.push_back(layer);
        } else if (type == "tilelayer") {
            frame.apply(layer, at);
            check_room_for_another_layer(map, at);
            layer.gids = json_gids(l, l, cells, at);
            map->layers.push_back(layer);
        } else if (type == "objectgroup") {
            layer.objects = true;
            for (const json &o : json_list(l, "objects", at)) {
                tiled_object obj = {};
                obj.id = json_int(o, "id", 0, at);
                const std::string place = at + ": object " + std::to_string(obj.id);
                obj.name = json_text(o, "name", place);
                obj.kind = json_text(o, "class", place);
                if (obj.kind.empty()) obj.kind = json_text(o, "type", place);
                obj.x = json_number(o, "x", 0, where) + frame.offset_x;
                obj.y = json_number(o, "y", 0, where) + frame.offset_y;
                obj.width = json_number(o, "width", 0, where), obj.height = json_number(o, "height", 0, where);
                obj.tile = o.contains("gid");
                obj.properties = json_properties(o, where + ": object " + std::to_string(obj.id));
                if (o.contains("template") && o["template"].is_string()) {
                    const std::string at = where + ": object " + std::to_string(obj.id);
                    const fs::path file = map->path.parent_path() / files_path(o["template"].get<std::string>());
                    const json t = json_parsed(template_text(file, at), at + ": the template " + files_text(file));
                    const json base_object = t.contains("object") ? t["object"] : json::object();
                    tiled_object base = {};
                    base.name = json_text(base_object, "name", at);
                    base.kind = json_text(base_object, "class", at, json_text(base_object, "type", at));
                    base.width = json_number(base_object, "width", 0, files_text(file));
                    base.height = json_number(base_object, "height", 0, files_text(file));
                    base.tile = base_object.contains("gid");
                    base.properties = json_properties(base_object, files_text(file));
                    merge_template(obj, base, o.contains("width") || o.contains("height"),
                                   o.contains("class") || o.contains("type"));
                }
                layer.things.push_back(obj);
            }
            map->layers.push_back(layer);
        }
    }
}

// ---------------------------------------------------------------- XML

using tinyxml2::XMLElement;

int64_t attr_int(const XMLElement *e, const char *name, int64_t fallback = 0) {
    const char *v = e->Attribute(name);
    if (!v) return fallback;
    char *end = nullptr;
    const long long n = strtoll(v, &end, 10);
    if (end == v || *end) fail(std::string("attribute ") + name + "=" + in_quotes(v) + " is not a whole number");
    return n;
}

double attr_double(const XMLElement *e, const char *name, double fallback = 0) {
    const char *v = e->Attribute(name);
    return v ? strtod(v, nullptr) : fallback;
}

std::string attr(const XMLElement *e, const char *name) {
    const char *v = e->Attribute(name);
    return v ? v : "";
}

std::vector<tiled_property> xml_properties(const XMLElement *owner, const std::string &where) {
    std::vector<tiled_property> out;
    const XMLElement *props = owner->FirstChildElement("properties");
    for (const XMLElement *p = props ? props->FirstChildElement("property") : nullptr; p;
         p = p->NextSiblingElement("property")) {
        std::string name = attr(p, "name");
        if (name.empty()) fail(where + ": a property has no name");
        std::string type = attr(p, "type");
        std::string value = p->Attribute("value") ? attr(p, "value") : (p->GetText() ? p->GetText() : "");
        if (type == "float") value = number_text(strtod(value.c_str(), nullptr));
        out.push_back({name, value});
    }
    return out;
}

void xml_tileset_body(const XMLElement *t, tiled_tileset &out, const fs::path &file, const std::string &where) {
    out.name = attr(t, "name");
    out.edge = flag(xml_properties(t, where), "edge");
    const XMLElement *image = t->FirstChildElement("image");
    if (image && image->Attribute("source")) out.image = file.parent_path() / files_path(attr(image, "source"));
    if (image && image->Attribute("trans")) out.key = colour_key(attr(image, "trans"), where);
    if (const XMLElement *offset = t->FirstChildElement("tileoffset"))
        out.offset_x = attr_int(offset, "x"), out.offset_y = attr_int(offset, "y");
    finish_tileset(out, attr_int(t, "tilewidth"), attr_int(t, "tileheight"), image ? attr_int(image, "width") : 0,
                   image ? attr_int(image, "height") : 0, attr_int(t, "margin"), attr_int(t, "spacing"), where);
    if (!image)
        for (const XMLElement *tile = t->FirstChildElement("tile"); tile; tile = tile->NextSiblingElement("tile"))
            if (const XMLElement *own = tile->FirstChildElement("image"); own && own->Attribute("source"))
                add_collection_tile(out, attr_int(tile, "id", -1), file.parent_path() / files_path(attr(own, "source")), where);
    for (const XMLElement *tile = t->FirstChildElement("tile"); tile; tile = tile->NextSiblingElement("tile")) {
        int64_t id = attr_int(tile, "id", -1);
        if (id < 0 || uint64_t(id) >= out.collision.size()) continue;
        out.collision[size_t(id)] = collision_keywords(xml_properties(tile, where + ": tile " + std::to_string(id)));
        const XMLElement *group = tile->FirstChildElement("objectgroup");
        for (const XMLElement *o = group ? group->FirstChildElement("object") : nullptr; o; o = o->NextSiblingElement("object")) {
            if (o->FirstChildElement("point")) continue;
            std::vector<std::pair<double, double>> points;
            const XMLElement *polygon = o->FirstChildElement("polygon");
            std::istringstream list(polygon ? attr(polygon, "points") : "");
            for (std::string pair; list >> pair;) {
                const size_t comma = pair.find(',');
                if (comma != std::string::npos)
                    points.push_back({strtod(pair.c_str(), nullptr), strtod(pair.c_str() + comma + 1, nullptr)});
            }
            tile_shape shape;
            if (shape_bounds(attr_double(o, "x"), attr_double(o, "y"), attr_double(o, "width"), attr_double(o, "height"),
                             points, &shape))
                out.shapes[size_t(id)].push_back(shape);
        }
        const XMLElement *animation = tile->FirstChildElement("animation");
        const XMLElement *frame = animation ? animation->FirstChildElement("frame") : nullptr;
        if (frame) set_first_frame(out, id, attr_int(frame, "tileid", -1), where);
    }
}

// The tile ids of a layer's data or one of its chunks (holder): <tile>
// elements, or text in the data's encoding, of exactly tiles ids.
std::vector<uint32_t> xml_gids(const XMLElement *holder, const XMLElement *data, uint64_t tiles, const std::string &at) {
    if (data->Attribute("encoding"))
        return decode_data(holder->GetText() ? holder->GetText() : "", attr(data, "encoding"), attr(data, "compression"),
                           tiles, at);
    std::vector<uint32_t> gids;
    for (const XMLElement *t = holder->FirstChildElement("tile"); t; t = t->NextSiblingElement("tile"))
        gids.push_back(to_u32(attr_int(t, "gid"), at + ": tile id"));
    if (gids.size() != tiles) fail(at + ": holds " + std::to_string(gids.size()) + " tiles, the map " + std::to_string(tiles));
    return gids;
}

// One layer of a map or a group, inside the frame its groups make.
void read_xml_layer(const XMLElement *e, tiled_map *map, const layer_frame &outer) {
    // A hidden layer is how authors keep notes and sketches: left out,
    // unless it holds the shapes the ground collides with.
    const bool hidden = attr_int(e, "visible", 1) == 0;
    if (hidden && !(strcmp(e->Name(), "objectgroup") == 0 && name_says_collision(attr(e, "name")))) return;
    const std::string where = files_text(map->path), tag = e->Name();
    const uint64_t cells = uint64_t(map->width) * map->height;
    tiled_layer layer = {};
    layer.hidden = hidden;
    layer.name = attr(e, "name");
    const std::string at = where + ": layer " + in_quotes(layer.name);
    layer.marked_middle = flag(xml_properties(e, at), "middle");
    const layer_frame frame = outer.inside(attr_double(e, "offsetx", 0), attr_double(e, "offsety", 0),
                                           attr_double(e, "parallaxx", 1.0), attr_double(e, "parallaxy", 1.0),
                                           attr_double(e, "opacity", 1.0), attr(e, "tintcolor"), at);
    if (tag == "group") {
        frame.enter_group(at);
        for (const XMLElement *child = e->FirstChildElement(); child; child = child->NextSiblingElement())
            read_xml_layer(child, map, frame);
        return;
    }
    if (tag == "imagelayer") {
        const XMLElement *image = e->FirstChildElement("image");
        if (!image || !image->Attribute("source")) return;  // an image layer without an image shows nothing
        frame.apply(layer, at);
        check_room_for_another_layer(map, at);
        layer.picture = map->path.parent_path() / files_path(attr(image, "source"));
        if (image->Attribute("trans")) layer.key = colour_key(attr(image, "trans"), at);
        layer.repeat_x = attr_int(e, "repeatx") != 0, layer.repeat_y = attr_int(e, "repeaty") != 0;
        map->layers.push_back(layer);
        return;
    }
    if (tag == "layer" && map->infinite) {
        frame.apply(layer, at);
        const XMLElement *data = e->FirstChildElement("data");
        if (!data) fail(at + ": has no data");
        for (const XMLElement *c = data->FirstChildElement("chunk"); c; c = c->NextSiblingElement("chunk")) {
            tiled_chunk chunk = chunk_frame(attr_int(c, "x"), attr_int(c, "y"), attr_int(c, "width"),
                                            attr_int(c, "height"), map, at);
            chunk.gids = xml_gids(c, data, uint64_t(chunk.width) * chunk.height,
                                  at + ": the chunk at (" + std::to_string(chunk.x) + ", " + std::to_string(chunk.y) + ")");
            layer.chunks.push_back(std::move(chunk));
        }
        map->layers.push_back(layer);
    } else if (tag == "layer") {
        frame.apply(layer, at);
        check_room_for_another_layer(map, at);
        const XMLElement *data = e->FirstChildElement("data");
        if (!data) fail(at + ": has no data");
        if (data->FirstChildElement("chunk")) fail(at + ": chunks belong to infinite maps");
        layer.gids = xml_gids(data, data, cells, at);
        map->layers.push_back(layer);
    } else if (tag == "objectgroup") {
        layer.objects = true;
        for (const XMLElement *o = e->FirstChildElement("object"); o; o = o->NextSiblingElement("object")) {
            tiled_object obj = {};
            obj.id = attr_int(o, "id");
            obj.name = attr(o, "name");
            obj.kind = attr(o, "class");
            if (obj.kind.empty()) obj.kind = attr(o, "type");
            obj.x = attr_double(o, "x") + frame.offset_x, obj.y = attr_double(o, "y") + frame.offset_y;
            obj.width = attr_double(o, "width"), obj.height = attr_double(o, "height");
            obj.tile = o->Attribute("gid") != nullptr;
            obj.properties = xml_properties(o, where + ": object " + std::to_string(obj.id));
            if (o->Attribute("template")) {
                const std::string at = where + ": object " + std::to_string(obj.id);
                const fs::path file = map->path.parent_path() / files_path(attr(o, "template"));
                const std::string text = template_text(file, at);
                tinyxml2::XMLDocument doc;
                const XMLElement *t = doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS
                                          ? doc.FirstChildElement("template") : nullptr;
                const XMLElement *b = t ? t->FirstChildElement("object") : nullptr;
                if (!b) fail(at + ": the template " + files_text(file) + " holds no object");
                tiled_object base = {};
                base.name = attr(b, "name");
                base.kind = attr(b, "class");
                if (base.kind.empty()) base.kind = attr(b, "type");
                base.width = attr_double(b, "width"), base.height = attr_double(b, "height");
                base.tile = b->Attribute("gid") != nullptr;
                base.properties = xml_properties(b, files_text(file));
                merge_template(obj, base, o->Attribute("width") || o->Attribute("height"),
                               o->Attribute("class") || o->Attribute("type"));
            }
            layer.things.push_back(obj);
        }
        map->layers.push_back(layer);
    }
}

void read_xml_map(const std::string &text, tiled_map *map) {
    const std::string where = files_text(map->path);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        fail(where + ": not readable XML (line " + std::to_string(doc.ErrorLineNum()) + ")");
    const XMLElement *m = doc.FirstChildElement("map");
    if (!m) fail(where + ": no <map> element");
    if (attr(m, "orientation") != "orthogonal") fail(where + ": the map is not orthogonal");
    map->infinite = attr_int(m, "infinite") != 0;
    set_tile_size(map, attr_int(m, "tilewidth"), attr_int(m, "tileheight"));
    map->width = to_u32(attr_int(m, "width"), where + ": width");
    map->height = to_u32(attr_int(m, "height"), where + ": height");
    map->background = attr(m, "backgroundcolor");
    map->origin_x = attr_double(m, "parallaxoriginx", 0), map->origin_y = attr_double(m, "parallaxoriginy", 0);
    for (const XMLElement *e = m->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string tag = e->Name();
        if (tag == "tileset") {
            tiled_tileset set = {};
            set.first_gid = to_u32(attr_int(e, "firstgid"), where + ": firstgid");
            if (e->Attribute("source")) read_tileset_file(map->path.parent_path() / files_path(attr(e, "source")), set);
            else xml_tileset_body(e, set, map->path, where);
            map->tilesets.push_back(set);
            continue;
        }
        read_xml_layer(e, map, layer_frame{});
    }
    if (map->infinite) assemble_infinite(map);
}

void read_tileset_file(const fs::path &path, tiled_tileset &out) {
    std::string text;
    try {
        text = read_file(path);
    } catch (const tiled_error &e) {
        fail("the tileset file " + files_text(path) + ": " + e.text);
    }
    const uint32_t first_gid = out.first_gid;
    check_text_shape(text, looks_like_xml(text), files_text(path));
    if (looks_like_xml(text)) {
        tinyxml2::XMLDocument doc;
        if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !doc.FirstChildElement("tileset"))
            fail(files_text(path) + ": not a readable tileset");
        xml_tileset_body(doc.FirstChildElement("tileset"), out, path, files_text(path));
    } else {
        const json t = json_parsed(text, files_text(path));
        json_tileset_body(t, out, path, files_text(path));
    }
    out.first_gid = first_gid;
}

// ---------------------------------------------------------------- TMv1

// Text that goes into the level as a NUL-terminated string.
const std::string &level_text(const std::string &s, const std::string &where) {
    if (s.find('\0') != std::string::npos) fail(where + ": text holds a NUL byte");
    return s;
}

// "#rrggbb" or "#aarrggbb" as red, green, blue, alpha bytes.
uint32_t parse_colour(const std::string &text, const std::string &where) {
    if (text.empty()) return 0xFF000000u;
    return colour_value(text, where + ": bad background colour " + in_quotes(text));
}

// "rrggbb" of a colour as levels hold it (red in the low byte).
std::string hex_colour(uint32_t rgb) {
    char text[8];
    snprintf(text, sizeof text, "%02x%02x%02x", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    return text;
}

struct placed_set {
    const tiled_tileset *set;
    uint32_t base_value;
};

// Tiled's global tile id to the game's tile value of its 8x8 piece (dx, dy):
// a tile larger than 8x8 is cut into pieces that lie in its tileset's image
// as 8x8 tiles would.
// Where a cell lies, for the messages of the cells that are refused: made
// only then, not for every cell.
struct cell_place {
    const std::string &layer;  // "PATH: layer "NAME""
    size_t x, y;
    std::string text() const { return layer + ": tile at (" + std::to_string(x) + ", " + std::to_string(y) + ")"; }
};

// The tileset a global tile id belongs to: the one with the highest first
// id not above it; null for none.
const placed_set *owner_of(uint32_t gid, const std::vector<placed_set> &sets) {
    const placed_set *owner = nullptr;
    for (const placed_set &s : sets)
        if (gid >= s.set->first_gid && (!owner || s.set->first_gid > owner->set->first_gid)) owner = &s;
    return owner;
}

// Cells are built as the wide format numbers them; a level that fits the
// byte format has its edge values moved down when it is written.
constexpr uint32_t EDGE_MARK = TMV2.first_edge_value;

uint32_t tile_value(uint32_t gid, uint32_t dx, uint32_t dy, const std::vector<placed_set> &sets,
                    const cell_place &place) {
    if (gid == 0) return 0;  // empty cells show the first tile, which is kept blank
    if (gid & FLIP_BITS) fail(place.text() + ": the tile is flipped or rotated, which levels cannot hold");
    const placed_set *owner = owner_of(gid, sets);
    if (!owner) fail(place.text() + ": tile id " + std::to_string(gid) + " belongs to no tileset");
    uint32_t local = gid - owner->set->first_gid;
    if (owner->set->edge) {
        const uint32_t row = local / 16;
        if (row >= owner->set->height / 8 || row >= 16) fail(place.text() + ": edge tile id " + std::to_string(gid) + " is past its tileset");
        return EDGE_MARK + row;
    }
    const tiled_tileset &set = *owner->set;
    if (local >= set.collision.size()) fail(place.text() + ": tile id " + std::to_string(gid) + " is past its tileset");
    local = set.shown[local];
    const uint32_t columns = TILESET_WIDTH / set.tile_w;
    const uint32_t piece = (local % columns) * (set.tile_w / 8) + dx + 16 * ((local / columns) * (set.tile_h / 8) + dy);
    const uint64_t value = owner->base_value + uint64_t(piece);
    if (value >= FIRST_EDGE_VALUE) fail(place.text() + ": tile id " + std::to_string(gid) + " does not fit in the tile values");
    return uint32_t(value);
}

std::string object_place(const tiled_object &o) {
    std::string place = "object " + std::to_string(o.id);
    if (!o.name.empty()) {
        place += ' ';
        place += in_quotes(o.name);
    }
    return place;
}

// Edits (a letter changed, added or dropped) from a to b.
size_t edits_between(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The kind a class not known to the game was most likely meant to be (its
// case aside, or a slip of a letter); null when it looks like a
// class of another game's.
const kind_def *near_kind(const std::string &kind) {
    const std::string lower = lower_case(kind);
    for (size_t k = 0; k < KIND_COUNT; k++) {
        const std::string name = KINDS[k].name;
        // A slip of one letter, two in a longer name ("floor" is not "flier").
        if (lower == name || edits_between(lower, name) <= (name.size() >= 6 ? 2u : 1u)) return &KINDS[k];
    }
    return nullptr;
}

// What other games name the player's start by: an object's class, its name
// or one of its property names, in any case, spaces, "-" and "_" aside.
constexpr const char *START_WORDS[] = {"start",       "spawn",       "player",        "playerstart",   "playerspawn",
                                       "spawnpoint",  "startpoint",  "startingpoint", "startposition", "playerspawnpoint",
                                       "playerstartpoint"};

bool says_start(const std::string &text) {
    std::string squeezed;
    for (char c : lower_case(text))
        if (c != ' ' && c != '-' && c != '_') squeezed += c;
    for (const char *w : START_WORDS)
        if (squeezed == w) return true;
    return false;
}

bool marks_start(const tiled_object &o) {
    if (says_start(o.kind) || (o.kind.empty() && says_start(o.name))) return true;
    if (!o.kind.empty()) return false;
    for (const tiled_property &p : o.properties)
        if (says_start(p.name)) return true;
    return false;
}

// Where the player begins: the map's start object, or a place the build
// found (pixels, the feet).
struct start_place {
    bool found;
    int64_t x, y;
};

// Actors stand on their feet: the middle of the box's bottom edge (a point
// is its own middle).
void feet_of(const tiled_object &o, double *x, double *y) {
    const double top = o.tile ? o.y - o.height : o.y;  // tile objects are anchored at their bottom
    *x = std::round(o.x + o.width / 2);
    *y = std::round(top + o.height);
}

// Objects of the game's kinds into the entity section; the first object
// that marks the player's start is kept in *start (its other properties
// are the other game's). The others are counted as left out, but for the
// shapes the ground collides with (in solid_shapes), which the level uses.
void write_entities(std::string &out, const tiled_layer &layer, const std::string &where,
                    const std::vector<const tiled_object *> &solid_shapes, start_place *start,
                    std::vector<std::string> *notes) {
    uint64_t left_out = 0;
    for (const tiled_object &o : layer.things) {
        const std::string at = where + ": " + object_place(o);
        if (marks_start(o)) {
            if (start->found) {
                left_out++;
                continue;
            }
            double x, y;
            feet_of(o, &x, &y);
            *start = {true, int64_t(x), int64_t(y)};
            continue;
        }
        // Spawn points, collision boxes and notes of another game's: the
        // game has no use for them.
        const kind_def *kind = kind_find(o.kind.c_str());
        if (!kind) {
            if (const kind_def *meant = o.kind.empty() ? nullptr : near_kind(o.kind))
                fail(at + ": class " + in_quotes(o.kind) + " is not a kind the game knows: " + in_quotes(meant->name) +
                     " is (" + kinds_listed("or") + ")");
            left_out += std::find(solid_shapes.begin(), solid_shapes.end(), &o) == solid_shapes.end();
            continue;
        }
        std::vector<std::pair<std::string, std::string>> pairs;
        if (kind->placement == KIND_ZONE) {
            const double y = o.tile ? o.y - o.height : o.y;
            pairs = {{"x", number_text(std::round(o.x))},
                     {"y", number_text(std::round(y))},
                     {"width", number_text(std::round(o.width))},
                     {"height", number_text(std::round(o.height))}};
        } else {
            double x, y;
            feet_of(o, &x, &y);
            pairs = {{"x", number_text(x)}, {"y", number_text(y)}};
        }
        for (const tiled_property &p : o.properties) pairs.push_back({level_text(p.name, at), level_text(p.value, at)});
        out += mapfile_entity(level_text(o.kind, at), pairs);
    }
    if (left_out)
        notes->push_back("layer " + in_quotes(layer.name) + ": " + std::to_string(left_out) + (left_out == 1 ? " object" : " objects") +
                         " without a class the game knows (" + kinds_listed("or") + ") left out");
}

std::string lower_case(std::string text) {
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether any cell of a tile layer shows a tile with collision keywords.
bool carries_collision(const tiled_layer &layer, const std::vector<placed_set> &sets) {
    for (uint32_t gid : layer.gids) {
        if (gid == 0) continue;
        gid &= ~FLIP_BITS;
        const placed_set *owner = owner_of(gid, sets);
        const uint32_t local = owner ? gid - owner->set->first_gid : 0;
        if (owner && !owner->set->edge && local < owner->set->collision.size() &&
            (!owner->set->collision[local].empty() || !owner->set->shapes[local].empty()))
            return true;
    }
    return false;
}

uint64_t drawn_cells(const tiled_layer &layer) {
    uint64_t count = 0;
    for (uint32_t gid : layer.gids) count += gid != 0;
    return count;
}

// The 1-based number of the tile layer the actors stand on: the one named
// "middle" in any case; else the one with the boolean property middle; else
// of the layers whose tiles are solid, hazards or semisolid the one with the
// most tiles; else of those whose name says ground, the one with the most
// tiles; else the tile layer with the most tiles; else, in a map of
// pictures, the image layer in front. A layer chosen by the last four
// rules is named in *note.
uint32_t ground_layer(const std::vector<const tiled_layer *> &tiles, const std::vector<placed_set> &sets,
                      const std::string &where, std::string *note) {
    // An image layer is scenery, the ground only where there is no other.
    for (size_t i = 0; i < tiles.size(); i++)
        if (tiles[i]->picture.empty() && tiles[i]->name == "middle") return uint32_t(i + 1);
    for (size_t i = 0; i < tiles.size(); i++)
        if (tiles[i]->picture.empty() && lower_case(tiles[i]->name) == "middle") return uint32_t(i + 1);
    for (size_t i = 0; i < tiles.size(); i++)
        if (tiles[i]->picture.empty() && tiles[i]->marked_middle) return uint32_t(i + 1);
    const auto fullest = [&](auto &&chosen) {
        uint32_t found = 0;
        uint64_t most = 0;
        for (size_t i = 0; i < tiles.size(); i++) {
            if (!tiles[i]->picture.empty() || !chosen(*tiles[i])) continue;
            const uint64_t cells = drawn_cells(*tiles[i]);
            if (!found || cells > most) found = uint32_t(i + 1), most = cells;
        }
        return found;
    };
    const char *why = "its tiles carry collision";
    uint32_t found = fullest([&](const tiled_layer &l) { return carries_collision(l, sets); });
    if (!found) found = fullest([](const tiled_layer &l) { return name_says_ground(l.name); }), why = "its name says so";
    if (!found) found = fullest([](const tiled_layer &) { return true; }), why = "it has the most tiles";
    for (size_t i = tiles.size(); !found && i > 0; i--)
        if (!tiles[i - 1]->picture.empty()) found = uint32_t(i), why = "the map has no tile layer, and it is in front";
    if (!found) fail(where + ": no layer for the ground the actors stand on");
    *note = "layer " + in_quotes(tiles[found - 1]->name) + " is the ground the actors stand on (" + why +
            "); name another \"middle\" to choose it";
    return found;
}

// ---------------------------------------------------------------- baking

constexpr uint32_t FLIP_H = 0x80000000u, FLIP_V = 0x40000000u, FLIP_D = 0x20000000u, ROTATE_HEX = 0x10000000u;
constexpr size_t PIECE_BYTES = 8 * 8 * 4;
// A level holds as many distinct pieces as the wide format has tile values,
// pages of 128x2048 pixels (4096 pieces) each. Pieces past that are counted
// for the refusal up to a bound, which names how far over the level is
// without holding any number of pieces.
constexpr size_t MAX_PIECES = TMV2.first_edge_value;
constexpr size_t PAGE_PIECES = size_t(TMV2.page_height / 8) * 16;
constexpr size_t MAX_PIECES_COUNTED = MAX_PIECES + 4096;

// Tileset art decoded once a file, as RGBA.
struct art {
    uint32_t width, height;
    std::vector<uint8_t> rgba;
};
using art_cache = std::map<std::pair<fs::path, uint32_t>, art>;

// The art of an image, its colour key (0x01RRGGBB, 0 for none) made
// transparent as Tiled shows it.
const art &art_of(art_cache &cache, const fs::path &path, const std::string &who, uint32_t key = 0) {
    auto found = cache.find({path, key});
    if (found != cache.end()) return found->second;
    std::string bytes, cause;
    if (files_read(path, FILES_MAX_SOURCE, &bytes, &cause)) fail(who + ": image " + files_text(path) + ": " + cause);
    unsigned code = 0;
    plum_image *image = plum_load_image(bytes.data(), bytes.size(), PLUM_COLOR_32 | PLUM_ALPHA_INVERT, &code);
    if (!image) fail(who + ": image " + files_text(path) + ": " + plum_get_error_text(code));
    art decoded = {image->width, image->height,
                   std::vector<uint8_t>(image->data, image->data + size_t(image->width) * image->height * 4)};
    plum_destroy_image(image);
    if (key)
        for (size_t i = 0; i < decoded.rgba.size(); i += 4) {
            const uint8_t *p = &decoded.rgba[i];
            if ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == (key & 0xFFFFFF))
                memset(&decoded.rgba[i], 0, 4);
        }
    return cache.emplace(std::make_pair(path, key), std::move(decoded)).first->second;
}

// Whether the first 8x8 piece of the first tileset is blank, as empty cells
// show it; true when its image cannot be read here (the pack tool reads
// every tileset image and says when one is missing).
bool first_piece_blank(const tiled_tileset &set, art_cache &cache) {
    try {
        const art &a = art_of(cache, set.image, "");
        for (uint32_t y = 0; y < 8 && y < a.height; y++)
            for (uint32_t x = 0; x < 8 && x < a.width; x++)
                if (a.rgba[(size_t(y) * a.width + x) * 4 + 3]) return false;
    } catch (const tiled_error &) {
    }
    return true;
}

// The pieces a baked level shows: value 0 is the blank piece of empty cells.
struct atlas {
    std::map<std::string, uint32_t> values;  // piece pixels and collision keywords to value
    std::vector<std::string> pieces;        // by value: pixels
    std::vector<std::string> collision;     // by value
    size_t distinct = 1;                    // counted past the limit too, up to MAX_PIECES_COUNTED
    std::map<std::string, bool> over;       // pieces past the limit, only counted
    std::string filled_at;                  // the layer that found no room
};

// What a layer does to its art's pixels: each channel multiplied, the
// colour by the layer's tint, the alpha by the tint's and the opacity.
struct paint {
    float channel[4];
    bool plain() const { return channel[0] == 1 && channel[1] == 1 && channel[2] == 1 && channel[3] == 1; }
};
paint paint_of(const tiled_layer &l) { return {{l.tint[0], l.tint[1], l.tint[2], l.tint[3] * l.opacity}}; }

// A pixel of art as the layer shows it.
void painted(const uint8_t *from, const paint &p, uint8_t *out) {
    for (int c = 0; c < 4; c++) out[c] = p.channel[c] == 1 ? from[c] : uint8_t(std::lround(from[c] * p.channel[c]));
}

// One RGBA pixel of art into a piece, painted as its layer shows it.
// Invisible pixels stay zero, so that pieces differing only where nothing
// shows are one.
void put_pixel(std::string &piece, uint32_t px, uint32_t py, const uint8_t *from, const paint &p) {
    uint8_t shown[4];
    painted(from, p, shown);
    if (!shown[3]) return;
    memcpy(&piece[(py * 8 + px) * 4], shown, 4);
}

// Where a tile's pixels lie: its image and the tile's corner and size in it.
struct tile_art {
    const art *image;
    uint32_t ox, oy, w, h;
};

// The art of a tile of a set. An image collection's tile is of its image's
// size; when sized is set, it must be the set's tile size.
tile_art art_of_tile(const tiled_tileset &set, uint32_t local, art_cache &cache, const std::string &who, bool sized) {
    if (set.image.empty()) {
        if (local >= set.tile_images.size() || set.tile_images[local].empty())
            fail(who + ": tile " + std::to_string(local) + " has no image");
        const art *source = &art_of(cache, set.tile_images[local], who, set.key);
        if (sized && (source->width != set.tile_w || source->height != set.tile_h))
            fail(who + ": tile " + std::to_string(local) + "'s image is " + std::to_string(source->width) + "x" +
                 std::to_string(source->height) + ", the map's tiles " + std::to_string(set.tile_w) + "x" +
                 std::to_string(set.tile_h) + ": give every tile of the collection the map's tile size");
        return {source, 0, 0, source->width, source->height};
    }
    return {&art_of(cache, set.image, who, set.key), set.margin + (local % set.columns) * (set.tile_w + set.spacing),
            set.margin + (local / set.columns) * (set.tile_h + set.spacing), set.tile_w, set.tile_h};
}

void check_turn(const tile_art &t, uint32_t flips, const cell_place &place) {
    if ((flips & FLIP_D) && t.w != t.h)
        fail(place.text() + ": a tile of " + std::to_string(t.w) + "x" + std::to_string(t.h) +
             " is turned a quarter, which only square tiles can be: flip it instead, or use square tiles");
}

// The pixel (x, y) of a tile as a cell shows it, flipped as the gid's high
// bits say (Tiled flips the diagonal first, then across, then down); null
// past the image.
const uint8_t *tile_pixel(const tile_art &t, uint32_t flips, uint32_t x, uint32_t y) {
    if (flips & FLIP_V) y = t.h - 1 - y;
    if (flips & FLIP_H) x = t.w - 1 - x;
    if (flips & FLIP_D) std::swap(x, y);
    x += t.ox, y += t.oy;
    if (x >= t.image->width || y >= t.image->height) return nullptr;
    return &t.image->rgba[(size_t(y) * t.image->width + x) * 4];
}

// The keywords of the 8x8 piece at (x, y) of a tile of w by h pixels as a
// cell shows it (flipped as flips say): the tile's own, and solid where its
// collision shapes cover the piece by more than a hair.
std::string piece_keywords(const tiled_tileset &set, uint32_t local, uint32_t flips, uint32_t w, uint32_t h, double x,
                           double y) {
    const std::string &own = set.collision[local];
    if (set.shapes[local].empty()) return own;
    // The piece in the tile's own pixels, its flips undone as tile_pixel does.
    double x0 = x, y0 = y, x1 = x + 8, y1 = y + 8;
    if (flips & FLIP_V) std::tie(y0, y1) = std::make_pair(h - y1, h - y0);
    if (flips & FLIP_H) std::tie(x0, x1) = std::make_pair(w - x1, w - x0);
    if (flips & FLIP_D) std::swap(x0, y0), std::swap(x1, y1);
    constexpr double HAIR = 0.01;
    bool covered = false;
    for (const tile_shape &r : set.shapes[local])
        covered |= r.x0 < x1 - HAIR && r.x1 > x0 + HAIR && r.y0 < y1 - HAIR && r.y1 > y0 + HAIR;
    if (!covered || own.rfind("solid", 0) == 0) return own;  // "solid" comes first when it is there
    return own.empty() ? "solid" : "solid," + own;
}

// The 8x8 piece (dx, dy) of a tile as a cell shows it, faded by the layer's
// opacity.
std::string piece_of(const tiled_tileset &set, uint32_t local, uint32_t flips, uint32_t dx, uint32_t dy, const paint &p,
                     art_cache &cache, const cell_place &place) {
    const tile_art t = art_of_tile(set, local, cache, place.text() + ": tileset " + in_quotes(set.name), true);
    check_turn(t, flips, place);
    std::string piece(PIECE_BYTES, '\0');
    for (uint32_t py = 0; py < 8; py++)
        for (uint32_t px = 0; px < 8; px++)
            if (const uint8_t *from = tile_pixel(t, flips, dx * 8 + px, dy * 8 + py)) put_pixel(piece, px, py, from, p);
    return piece;
}

// A pixel of art over another of the same layer, both of straight alpha, as
// "over" blends them; the art painted as its layer shows it. Over a clear
// pixel, or opaque, it is put as put_pixel puts it.
void blend_pixel(uint8_t *to, const uint8_t *art, const paint &p) {
    uint8_t from[4];
    painted(art, p, from);
    const uint8_t alpha = from[3];
    if (!alpha) return;
    if (alpha == 255 || !to[3]) {
        memcpy(to, from, 4);
        return;
    }
    const float sa = alpha / 255.0f, da = to[3] / 255.0f, out = sa + da * (1 - sa);
    for (int c = 0; c < 3; c++) to[c] = uint8_t(std::lround((from[c] * sa + to[c] * da * (1 - sa)) / out));
    to[3] = uint8_t(std::lround(out * 255));
}

// The atlas value of a piece with its collision keywords; blank pieces
// without collision are the empty cells' value 0.
uint32_t atlas_value(atlas &a, const std::string &piece, const std::string &collision) {
    if (collision.empty() && piece.find_first_not_of('\0') == std::string::npos) return 0;
    const std::string key = piece + collision;
    auto found = a.values.find(key);
    if (found != a.values.end()) return found->second;
    if (a.pieces.size() >= MAX_PIECES) {
        if (a.distinct < MAX_PIECES_COUNTED && a.over.emplace(key, true).second) a.distinct++;
        return 0;
    }
    const uint32_t value = uint32_t(a.pieces.size());
    a.values.emplace(key, value);
    a.pieces.push_back(piece);
    a.collision.push_back(collision);
    a.distinct++;
    return value;
}

// The image of the atlas's rows of pieces from the piece first on.
std::string png_of(const atlas &a, size_t first, uint32_t rows) {
    std::vector<uint8_t> pixels(size_t(TILESET_WIDTH) * rows * 8 * 4, 0);
    for (size_t v = first; v < a.pieces.size() && v < first + size_t(rows) * 16; v++)
        for (uint32_t py = 0; py < 8; py++)
            memcpy(&pixels[(((v - first) / 16 * 8 + py) * TILESET_WIDTH + v % 16 * 8) * 4], &a.pieces[v][py * 8 * 4],
                   8 * 4);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = TILESET_WIDTH;
    image.height = rows * 8;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) fail("the atlas: " + std::string(image.message));
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        fail("the atlas: " + std::string(image.message));
    out.resize(size);
    return out;
}

// An image layer as a layer of pieces: the image from the layer's corner
// (repeated across the map where it repeats), cut at the cells it covers.
void picture_cells(const tiled_layer &l, const map_layout &level, atlas &pieces, art_cache &cache,
                   const std::string &at, std::vector<uint32_t> &cells) {
    const art &image = art_of(cache, l.picture, at, l.key);
    if (!image.width || !image.height) return;
    const paint shown = paint_of(l);
    for (uint32_t cy = 0; cy < level.height; cy++) {
        for (uint32_t cx = 0; cx < level.width; cx++) {
            std::string piece(PIECE_BYTES, '\0');
            for (uint32_t py = 0; py < 8; py++) {
                for (uint32_t px = 0; px < 8; px++) {
                    int64_t x = int64_t(cx * 8 + px) - l.shift_x, y = int64_t(cy * 8 + py) - l.shift_y;
                    if (l.repeat_x) x = ((x % image.width) + image.width) % image.width;
                    if (l.repeat_y) y = ((y % image.height) + image.height) % image.height;
                    if (x < 0 || y < 0 || x >= int64_t(image.width) || y >= int64_t(image.height)) continue;
                    put_pixel(piece, px, py, &image.rgba[(size_t(y) * image.width + size_t(x)) * 4], shown);
                }
            }
            cells[size_t(cy) * level.width + cx] = atlas_value(pieces, piece, "");
        }
    }
}

// A tile layer drawn as Tiled draws it, for a grid that is not whole cells
// of the level or tiles of another size than the grid's: rows from the top,
// each from the left, every tile anchored at its grid cell's bottom left (a
// larger tile reaches up and to the right over its neighbours), a band of 8
// pixel rows at a time, moved by the layer's offset, cut into pieces. A piece takes the collision of the
// tile in the grid cell under its middle; edge tiles (an 8x8 grid) stay
// edge cells.
void draw_layer_cells(const tiled_map &map, const tiled_layer &l, const std::vector<placed_set> &sets,
                 const map_layout &level, atlas &pieces, art_cache &cache, const std::string &at,
                 std::vector<uint32_t> &cells) {
    uint32_t tallest = map.tile_h;
    for (const placed_set &p : sets) tallest = std::max(tallest, p.set->tile_h);
    for (const placed_set &p : sets)  // an image collection's tiles are of their images' sizes
        for (const fs::path &image : p.set->tile_images)
            if (!image.empty()) tallest = std::max(tallest, art_of(cache, image, at, p.set->key).height);
    // Tile offsets move tiles down into a band from rows above it, or up.
    int64_t reach_down = 0, reach_up = 0;
    for (const placed_set &p : sets)
        reach_down = std::max(reach_down, p.set->offset_y), reach_up = std::max(reach_up, -p.set->offset_y);
    const int64_t mw = map.tile_w, mh = map.tile_h, shift_x = l.shift_x, shift_y = l.shift_y;
    const int64_t band_w = int64_t(level.width) * 8;
    const paint shown = paint_of(l);
    std::vector<uint8_t> band(size_t(band_w) * 8 * 4);
    const auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    for (uint32_t cy = 0; cy < level.height; cy++) {
        std::fill(band.begin(), band.end(), 0);
        const int64_t top = int64_t(cy) * 8 - shift_y;  // the band in the layer's own pixels
        const int64_t first_row = std::max<int64_t>(floor_div(top - reach_down, mh), 0);
        const int64_t last_row = std::min<int64_t>(floor_div(top + 7 + tallest + reach_up, mh), int64_t(map.height) - 1);
        for (int64_t r = first_row; r <= last_row; r++) {
            for (int64_t c = 0; c < int64_t(map.width); c++) {
                const uint32_t gid = l.gids[size_t(r) * map.width + size_t(c)];
                if (!gid) continue;
                const cell_place place = {at, size_t(c), size_t(r)};
                const placed_set *owner = owner_of(gid & ~FLIP_BITS, sets);
                if (!owner) fail(place.text() + ": tile id " + std::to_string(gid & ~FLIP_BITS) + " belongs to no tileset");
                if (owner->set->edge) continue;
                const tiled_tileset &set = *owner->set;
                const uint32_t local = (gid & ~FLIP_BITS) - set.first_gid;
                if (local >= set.collision.size())
                    fail(place.text() + ": tile id " + std::to_string(gid & ~FLIP_BITS) + " is past its tileset");
                const tile_art t = art_of_tile(set, set.shown[local], cache, place.text() + ": tileset " + in_quotes(set.name), false);
                check_turn(t, gid & FLIP_BITS, place);
                const int64_t x0 = c * mw + shift_x + set.offset_x;
                const int64_t y0 = (r + 1) * mh - int64_t(t.h) - top + set.offset_y;  // y from the band's top
                for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y0 + t.h, 8); y++)
                    for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x0 + t.w, band_w); x++)
                        if (const uint8_t *from = tile_pixel(t, gid & FLIP_BITS, uint32_t(x - x0), uint32_t(y - y0)))
                            blend_pixel(&band[(size_t(y) * size_t(band_w) + size_t(x)) * 4], from, shown);
            }
        }
        for (uint32_t cx = 0; cx < level.width; cx++) {
            std::string piece(PIECE_BYTES, '\0');
            for (uint32_t py = 0; py < 8; py++)
                memcpy(&piece[py * 8 * 4], &band[(size_t(py) * size_t(band_w) + size_t(cx) * 8) * 4], 8 * 4);
            // The grid cell under the piece's middle says what it is.
            const int64_t gx = floor_div(int64_t(cx) * 8 + 4 - shift_x, mw), gy = floor_div(top + 4, mh);
            std::string collision;
            uint32_t edge = 0;
            if (gx >= 0 && gy >= 0 && gx < int64_t(map.width) && gy < int64_t(map.height)) {
                const uint32_t raw = l.gids[size_t(gy) * map.width + size_t(gx)], gid = raw & ~FLIP_BITS;
                const placed_set *owner = gid ? owner_of(gid, sets) : nullptr;
                const uint32_t local = owner ? gid - owner->set->first_gid : 0;
                if (owner && owner->set->edge) {
                    edge = tile_value(gid, 0, 0, sets, cell_place{at, size_t(gx), size_t(gy)});
                } else if (owner && local < owner->set->collision.size()) {
                    const tiled_tileset &set = *owner->set;
                    const tile_art t = art_of_tile(set, set.shown[local], cache, at, false);
                    // The tile stands on its cell's bottom left.
                    const double tx = double(cx) * 8 - double(gx * mw + shift_x);
                    const double ty = double(top) - double((gy + 1) * mh - int64_t(t.h));
                    collision = piece_keywords(set, local, raw & FLIP_BITS, t.w, t.h, tx, ty);
                }
            }
            cells[size_t(cy) * level.width + cx] = edge ? edge : atlas_value(pieces, piece, collision);
        }
    }
}

// Whether the map's tiles make whole cells of the level, each tile cut into
// pieces as it lies in its image: a grid of 8-pixel multiples up to 128,
// with every tileset's tiles of the grid's size.
bool grid_of_cells(const tiled_map &map) {
    if (map.tile_w % 8 || map.tile_h % 8 || map.tile_w > 128 || map.tile_h > 128) return false;
    for (const tiled_layer &l : map.layers)
        if (!l.objects && l.picture.empty() && (l.shift_x % 8 || l.shift_y % 8)) return false;
    for (const tiled_tileset &s : map.tilesets)
        if (!s.edge && (s.tile_w != map.tile_w || s.tile_h != map.tile_h || s.offset_x || s.offset_y)) return false;
    return true;
}

// Whether every image of the map's image collections is of its tileset's
// tile size, as cutting tiles into cells needs; one that cannot be read
// here is left for the bake to name.
bool collections_fit(const tiled_map &map, art_cache &cache) {
    for (const tiled_tileset &s : map.tilesets)
        for (const fs::path &image : s.tile_images) {
            if (image.empty()) continue;
            try {
                const art &a = art_of(cache, image, "", s.key);
                if (a.width != s.tile_w || a.height != s.tile_h) return false;
            } catch (const tiled_error &) {
            }
        }
    return true;
}

// Whether the level can name the map's tilesets as they are.
bool fits_as_is(const tiled_map &map, bool whole_cells, const std::vector<const tiled_layer *> &tiles,
                art_cache &cache) {
    if (!whole_cells) return false;
    uint32_t y_total = 0;
    const tiled_tileset *first = nullptr;
    for (const tiled_tileset &s : map.tilesets) {
        if (s.edge) continue;
        if (!s.fits || s.key) return false;  // a colour key is made transparent in the bake
        if (!first) first = &s;
        y_total += s.height;
    }
    if (y_total * 2 > FIRST_EDGE_VALUE) return false;  // two values a pixel row
    bool empty_cells = false;
    for (const tiled_layer *l : tiles) {
        if (!paint_of(*l).plain() || !l->picture.empty()) return false;
        for (uint32_t gid : l->gids) {
            if (gid & FLIP_BITS) return false;
            empty_cells |= gid == 0;
        }
    }
    return !empty_cells || !first || first_piece_blank(*first, cache);
}

// What the ground collides with: its tiles' own collision when any tile
// carries some (by its properties or its tileset's table); else the shapes of the object layers named for collision;
// else every drawn cell of the ground.
enum collision_from { FROM_TILES, FROM_SHAPES, FROM_DRAWN };
struct ground_collision {
    collision_from source;
    std::vector<const tiled_object *> shapes;
    uint32_t floor;  // FROM_DRAWN: the tile whose cells stay open, 0 for none
};

// A tileset's collision table beside its image or beside the map (NAME.col,
// as the game names tables, or the image's own stem): the modder's own,
// which the pack takes over the tiles' properties. Empty for none.
fs::path table_beside(const tiled_map &map, const tiled_tileset &s) {
    std::error_code ec;
    std::vector<fs::path> places = {map.path.parent_path() / files_path(s.name + ".col")};
    if (!s.image.empty())
        places.insert(places.end(), {s.image.parent_path() / files_path(s.name + ".col"), fs::path(s.image).replace_extension(".col")});
    for (const fs::path &p : places)
        if (fs::is_regular_file(p, ec)) return p;
    return {};
}

// The tile a ground drawn in every cell shows most: a map seen from above
// draws its floor that way, and the player walks over a floor, not inside
// it. 0 when the ground leaves any cell empty.
uint32_t floor_tile(const tiled_layer &ground) {
    if (!ground.picture.empty() || ground.gids.empty()) return 0;
    std::map<uint32_t, uint64_t> shown;
    for (uint32_t gid : ground.gids) {
        if (!gid) return 0;
        shown[gid & ~FLIP_BITS]++;
    }
    uint32_t most = 0;
    for (const auto &[gid, count] : shown)
        if (!most || count > shown[most]) most = gid;
    return most;
}

ground_collision collision_source(const tiled_map &map, const tiled_layer &ground, bool floor_open,
                                   std::vector<std::string> *notes) {
    for (const tiled_tileset &s : map.tilesets) {
        for (const std::string &k : s.collision)
            if (!k.empty()) return {FROM_TILES, {}, 0};
        for (const auto &shapes : s.shapes)
            if (!s.edge && !shapes.empty()) return {FROM_TILES, {}, 0};
        if (!table_beside(map, s).empty()) return {FROM_TILES, {}, 0};
    }
    ground_collision found = {FROM_SHAPES, {}, 0};
    std::string layers;
    for (const tiled_layer &l : map.layers) {
        if (!l.objects || !name_says_collision(l.name)) continue;
        const size_t before = found.shapes.size();
        for (const tiled_object &o : l.things)
            if (!o.tile && o.width > 0 && o.height > 0 && !kind_find(o.kind.c_str())) found.shapes.push_back(&o);
        if (found.shapes.size() > before) layers += (layers.empty() ? "" : ", ") + in_quotes(l.name);
    }
    if (!found.shapes.empty()) {
        notes->push_back("no tile carries collision: the " + std::to_string(found.shapes.size()) + " shapes of layer " +
                         layers + " are solid");
        return found;
    }
    const std::string said = "no tile carries collision and no layer of shapes is named for it: the drawn cells of layer " +
                             in_quotes(ground.name) + " are solid";
    const uint32_t floor = floor_open ? floor_tile(ground) : 0;
    if (!floor) {
        notes->push_back(said);
        return {FROM_DRAWN, {}, 0};
    }
    uint64_t open = 0;
    for (uint32_t gid : ground.gids) open += (gid & ~FLIP_BITS) == floor;
    notes->push_back(said + ", but for the " + std::to_string(open) + " of its " + std::to_string(ground.gids.size()) +
                     " cells that show its most common tile (" + std::to_string(floor) +
                     "): a layer drawn in every cell is a floor seen from above, and the player walks over it");
    return {FROM_DRAWN, {}, floor};
}

// The ".col" text of a tileset the level names as it is: one line an 8x8
// piece of its image, 16 a row, each the keywords of the tile it belongs to
// (larger tiles give each of their pieces their own line).
template <typename Keywords>
std::string table_by_piece(const tiled_tileset &set, Keywords keywords) {
    std::string text;
    const uint32_t columns = TILESET_WIDTH / set.tile_w, across = set.tile_w / 8, down = set.tile_h / 8;
    for (uint32_t py = 0; py < set.height / 8; py++)
        for (uint32_t px = 0; px < 16; px++) {
            const size_t local = size_t(py / down) * columns + px / across;
            text += std::string(local < set.collision.size() ? keywords(uint32_t(local), px % across, py % down) : "") + "\n";
        }
    return text;
}

// For a level that names its tilesets as they are, drawn cells are solid
// through their tilesets' tables: each tile the ground shows is solid.
std::map<std::string, std::string> ground_tables(const tiled_map &map, const tiled_layer &ground, uint32_t floor,
                                                 const std::vector<placed_set> &sets) {
    std::map<std::string, std::string> tables;
    for (const tiled_tileset &set : map.tilesets) {
        if (set.edge || !set.fits) continue;
        std::vector<uint8_t> shown(set.collision.size(), 0);
        for (uint32_t gid : ground.gids) {
            const placed_set *owner = gid && (gid & ~FLIP_BITS) != floor ? owner_of(gid & ~FLIP_BITS, sets) : nullptr;
            const uint32_t local = owner ? (gid & ~FLIP_BITS) - set.first_gid : 0;
            if (owner && owner->set == &set && local < set.shown.size()) shown[set.shown[local]] = 1;
        }
        const std::string text =
            table_by_piece(set, [&](uint32_t local, uint32_t, uint32_t) { return shown[local] ? "solid" : ""; });
        if (text.find('s') != std::string::npos) tables[set.name] = text;
    }
    return tables;
}

// Which cells of the level show the ground's floor tile: the tile of the
// map's cell under each one's middle. Empty when there is no floor.
std::vector<uint8_t> floor_cells(const tiled_map &map, const tiled_layer &ground, uint32_t floor, const map_layout &level) {
    std::vector<uint8_t> open;
    if (!floor) return open;
    open.assign(size_t(level.width) * level.height, 0);
    for (uint32_t cy = 0; cy < level.height; cy++)
        for (uint32_t cx = 0; cx < level.width; cx++) {
            const int64_t px = int64_t(cx) * 8 + 4 - ground.shift_x, py = int64_t(cy) * 8 + 4 - ground.shift_y;
            if (px < 0 || py < 0 || px / map.tile_w >= map.width || py / map.tile_h >= map.height) continue;
            const uint32_t gid = ground.gids[size_t(py / map.tile_h) * map.width + size_t(px / map.tile_w)];
            open[size_t(cy) * level.width + cx] = (gid & ~FLIP_BITS) == floor;
        }
    return open;
}

// Gives the ground's cells the collision that its tiles do not carry: a
// cell that a shape covers keys its piece as solid (a clear one too: an
// invisible wall); or every drawn piece of the ground is solid, but on the
// floor's cells (a piece the floor shows too gets a solid twin).
void mark_ground(const ground_collision &collides, const map_layout &level, const std::vector<uint8_t> &floor,
                 atlas &pieces, std::vector<uint32_t> &cells) {
    if (collides.source == FROM_DRAWN) {
        std::set<uint32_t> on_floor;
        for (size_t i = 0; i < floor.size(); i++)
            if (floor[i]) on_floor.insert(cells[i]);
        for (size_t i = 0; i < cells.size(); i++) {
            const uint32_t v = cells[i];
            if (!v || v >= pieces.collision.size() || (!floor.empty() && floor[i]) || !pieces.collision[v].empty()) continue;
            if (on_floor.count(v)) cells[i] = atlas_value(pieces, std::string(pieces.pieces[v]), "solid");
            else pieces.collision[v] = "solid";
        }
    }
    if (collides.source != FROM_SHAPES) return;
    std::vector<uint8_t> covered(cells.size(), 0);
    for (const tiled_object *o : collides.shapes) {
        const double x0 = std::max(o->x, 0.0), y0 = std::max(o->y, 0.0);
        const double x1 = std::min(o->x + o->width, double(level.width) * 8), y1 = std::min(o->y + o->height, double(level.height) * 8);
        // Every cell the shape reaches into, by more than a hair.
        for (int64_t cy = int64_t(std::floor(y0 / 8)); cy * 8 < y1 - 0.01; cy++)
            for (int64_t cx = int64_t(std::floor(x0 / 8)); cx * 8 < x1 - 0.01; cx++)
                if ((cx + 1) * 8 > x0 + 0.01 && (cy + 1) * 8 > y0 + 0.01) covered[size_t(cy) * level.width + size_t(cx)] = 1;
    }
    for (size_t i = 0; i < cells.size(); i++)
        if (covered[i] && cells[i] < pieces.pieces.size()) {
            const std::string piece = pieces.pieces[cells[i]];
            cells[i] = atlas_value(pieces, piece, "solid");
        }
}

// ---------------------------------------------------------------- the start

// The flags a line of a collision table gives, as the game reads it.
uint32_t keyword_flags(const std::string &line) {
    uint32_t flags = 0;
    std::stringstream words(line);
    for (std::string word; std::getline(words, word, ',');) {
        if (!word.empty() && word.back() == '\r') word.pop_back();
        if (word == "solid") flags |= TILE_SOLID | TILE_SEMISOLID;
        else if (word == "hazard") flags |= TILE_HAZARD;
        else if (word == "semisolid") flags |= TILE_SEMISOLID;
    }
    return flags;
}

// The lines of the collision table the pack will hold for a tileset: the
// modder's own beside it, else the one the build made, else its tiles'.
std::vector<uint32_t> table_flags(const tiled_map &map, const tiled_tileset &set, const tiled_level &out) {
    const fs::path beside = table_beside(map, set);
    const auto made = out.tables.find(set.name);
    const std::string text = !beside.empty() ? read_file(beside) : made != out.tables.end() ? made->second : tiled_collision(set);
    std::vector<uint32_t> flags;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) flags.push_back(keyword_flags(line));
    return flags;
}

// What each cell of the ground collides with, as the game will read it.
std::vector<uint32_t> ground_flags(const tiled_map &map, const tiled_level &out, const atlas &pieces, bool baked,
                                   const std::vector<placed_set> &sets, const std::vector<uint32_t> &cells) {
    std::vector<uint32_t> by_value(EDGE_MARK + 16, 0);
    for (const placed_set &p : sets) {
        if (baked && !p.set->edge) continue;
        const std::vector<uint32_t> table = table_flags(map, *p.set, out);
        const size_t first = p.set->edge ? EDGE_MARK : p.base_value;
        for (size_t i = 0; i < table.size() && first + i < by_value.size() && (!p.set->edge || i < 16); i++)
            by_value[first + i] = table[i];
    }
    for (size_t v = 0; baked && v < pieces.collision.size(); v++) by_value[v] = keyword_flags(pieces.collision[v]);
    std::vector<uint32_t> flags(cells.size());
    for (size_t i = 0; i < cells.size(); i++) flags[i] = cells[i] < by_value.size() ? by_value[cells[i]] : 0;
    return flags;
}

// The flags of every cell a pixel rectangle touches (right and bottom edges
// left out); pixels past the map read the nearest cell, as the game does.
uint32_t area_flags(const std::vector<uint32_t> &flags, const map_layout &level, int64_t left, int64_t top,
                    int64_t right, int64_t bottom) {
    const auto column = [&](int64_t px) { return std::clamp<int64_t>(px / 8, 0, level.width - 1); };
    const auto row = [&](int64_t py) { return std::clamp<int64_t>(py / 8, 0, level.height - 1); };
    uint32_t found = 0;
    for (int64_t cy = row(top); cy <= row(bottom - 1); cy++)
        for (int64_t cx = column(left); cx <= column(right - 1); cx++) found |= flags[size_t(cy) * level.width + size_t(cx)];
    return found;
}

// What the player's body (4x4 pixels above its feet at (x, y)) touches.
uint32_t body_flags(const std::vector<uint32_t> &flags, const map_layout &level, int64_t x, int64_t y) {
    return area_flags(flags, level, x - 2, y - 4, x + 2, y);
}

// Whether the player can stand at pixel (x, y): nothing solid or hurtful
// around its body, something to stand on under its feet.
bool stands_at(const std::vector<uint32_t> &flags, const map_layout &level, int64_t x, int64_t y) {
    const uint32_t under = area_flags(flags, level, x - 2, y, x + 2, y + 1);
    return !(body_flags(flags, level, x, y) & (TILE_SOLID | TILE_HAZARD)) && (under & TILE_SEMISOLID) &&
           !(under & TILE_HAZARD);
}

// Whether the player put at pixel (x, y) comes to stand within a fall of
// the picture's height (a longer one starts the game in the dark), with
// nothing solid or hurtful in the way.
constexpr int64_t LONGEST_FALL = 90;

bool lands_from(const std::vector<uint32_t> &flags, const map_layout &level, int64_t x, int64_t y,
                int64_t longest_fall = LONGEST_FALL) {
    for (int64_t at = y; at <= int64_t(level.height) * 8 && at <= y + longest_fall; at = (at / 8 + 1) * 8) {
        if (stands_at(flags, level, x, at)) return true;
        if (body_flags(flags, level, x, at) & (TILE_SOLID | TILE_HAZARD)) return false;
    }
    return false;
}

// The first place from the left (the highest of its column) where the
// player stands with room for a step to a side.
start_place first_standing_place(const std::vector<uint32_t> &flags, const map_layout &level) {
    for (int64_t cx = 0; cx < int64_t(level.width); cx++)
        for (int64_t cy = 0; cy + 1 < int64_t(level.height); cy++) {
            const int64_t x = cx * 8 + 4, y = (cy + 1) * 8;
            if (stands_at(flags, level, x, y) && (stands_at(flags, level, x + 8, y) || stands_at(flags, level, x - 8, y)))
                return {true, x, y};
        }
    return {false, 0, 0};
}

std::string start_entity(const start_place &p) {
    return mapfile_entity("start", {{"x", std::to_string(p.x)}, {"y", std::to_string(p.y)}});
}

// Where the player begins: the map's start, or the game's, when the player
// lands from there; else the first place to stand, a start written into the
// level. False when nothing in the level holds the player up.
bool place_start(start_place start, const std::vector<uint32_t> &flags, map_layout &level, std::vector<std::string> *notes) {
    const auto place = [](const start_place &p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; };
    const start_place game = {false, DEFAULT_START_X, DEFAULT_START_Y};
    if (start.found && lands_from(flags, level, start.x, start.y)) {
        level.entities += start_entity(start);
        notes->push_back("the player starts at the map's start " + place(start));
        return true;
    }
    if (!start.found && lands_from(flags, level, game.x, game.y)) return true;
    const start_place found = first_standing_place(flags, level);
    if (!found.found) return false;
    level.entities += start_entity(found);
    notes->push_back((start.found ? "the player would fall from the map's start " + place(start)
                                  : "the player would not land from the game's start " + place(game)) +
                     ": it starts at " + place(found) +
                     ", the first place to stand from the left (mark another with an object of class \"start\")");
    return true;
}

void check_tilesets(const tiled_map &map, const std::string &where) {
    const tiled_tileset *edge = nullptr;
    for (const tiled_tileset &s : map.tilesets) {
        if (s.edge && (map.tile_w != 8 || map.tile_h != 8))
            fail(where + ": the edge tileset " + in_quotes(s.name) + " needs a map of 8x8 tiles");
        if (s.edge && s.key)
            fail(where + ": the edge tileset " + in_quotes(s.name) +
                 " has a transparent colour: the game draws it as it is, so make that colour transparent in its image");
        if (s.edge && edge)
            fail(where + ": more than one edge tileset (" + in_quotes(edge->name) + ", " + in_quotes(s.name) + ")");
        if (s.edge) edge = &s;
    }
}

// Compiles the level. With floor_under, the bottom row of the ground is
// solid, an invisible floor; without it, a level where the player finds
// nothing to stand on sets *no_ground and is left unfinished.
tiled_level compile(const tiled_map &map, bool floor_under, bool *no_ground) {
    const std::string where = files_text(map.path);
    if (map.width == 0 || map.height == 0) fail(where + ": the map has no tiles");
    check_tilesets(map, where);
    std::vector<const tiled_layer *> tiles;
    for (const tiled_layer &l : map.layers)
        if (!l.objects) tiles.push_back(&l);
    if (tiles.size() > MAX_LAYERS)
        fail(where + ": " + std::to_string(tiles.size()) + " tile layers, more than the " + std::to_string(MAX_LAYERS) +
             " a level can hold");
    for (const tiled_layer *l : tiles)
        for (size_t i = 0; i < l->gids.size(); i++)
            if (l->gids[i] & ROTATE_HEX)
                fail(cell_place{where + ": layer " + in_quotes(l->name), i % map.width, i / map.width}.text() +
                     ": the tile is turned by 120 degrees, which only hexagonal maps do: turn it back in Tiled");
    // Edge pieces are drawn by the game from the edge tileset as they are.
    for (const tiled_layer *l : tiles) {
        if (paint_of(*l).plain()) continue;
        for (size_t i = 0; i < l->gids.size(); i++) {
            const tiled_tileset *owner = nullptr;
            for (const tiled_tileset &t : map.tilesets)
                if (l->gids[i] && (l->gids[i] & ~FLIP_BITS) >= t.first_gid && (!owner || t.first_gid > owner->first_gid)) owner = &t;
            if (owner && owner->edge)
                fail(cell_place{where + ": layer " + in_quotes(l->name), i % map.width, i / map.width}.text() +
                     ": an edge tile on a faded or tinted layer, which the game draws as it is: move it to a layer "
                     "without opacity or tint");
        }
    }
    tiled_level out;
    // A map of objects alone gets one blank layer for its ground.
    tiled_layer blank = {};
    blank.name = "ground", blank.gids.assign(size_t(map.width) * map.height, 0);
    blank.parallax_x = blank.parallax_y = blank.opacity = 1;
    if (tiles.empty()) {
        tiles.push_back(&blank);
        out.notes.push_back("the map has no tile or image layer: the level has one blank layer, \"ground\"");
    }
    art_cache cache;
    map_layout level;
    std::vector<placed_set> sets;
    uint32_t y_total = 0;
    for (const tiled_tileset &s : map.tilesets) {
        sets.push_back({&s, s.edge ? 0 : 2 * y_total});
        if (!s.edge) y_total += s.height;
    }
    std::string ground_note;
    level.middle = ground_layer(tiles, sets, where, &ground_note);
    // The blank ground made above is said once, not named again as chosen.
    if (!ground_note.empty() && tiles[level.middle - 1] != &blank) out.notes.push_back(ground_note);
    const tiled_layer &ground = *tiles[level.middle - 1];
    // A map that names its ground gets what it draws; one that leaves the
    // ground to the build is also made playable: a floor seen from above
    // stays open, and the player starts where it can stand.
    const bool chosen_for_it = !ground_note.empty();
    const ground_collision collides = collision_source(map, ground, chosen_for_it, &out.notes);
    // Each of the map's tiles is kx by ky cells of the level, or the level is
    // the map's picture cut into cells.
    const bool whole_cells = grid_of_cells(map) && collections_fit(map, cache);
    // Shapes make cells solid one by one, in the pieces of a baked level.
    const bool baked = floor_under || collides.source == FROM_SHAPES || !fits_as_is(map, whole_cells, tiles, cache);
    if (!baked && collides.source == FROM_DRAWN) out.tables = ground_tables(map, ground, collides.floor, sets);
    for (const tiled_tileset &s : map.tilesets) {
        if (s.edge) {
            level.has_edges = true;
            level.edge = {s.height, level_text(s.name, where)};
        } else if (!baked) {
            level.tilesets.push_back({s.height, level_text(s.name, where)});
        }
    }
    if (level.tilesets.size() > MAX_TILESETS)
        fail(where + ": " + std::to_string(level.tilesets.size()) + " tilesets, more than the " +
             std::to_string(MAX_TILESETS) + " a level can hold");
    level.bg = parse_colour(map.background, where);
    if (const uint32_t a = level.bg >> 24; a != 0xFF) {
        // Tiled shows such a colour over its own canvas; the game's picture
        // has black under it, so the level holds that colour, opaque.
        uint32_t over_black = 0xFF000000u;
        for (int c = 0; c < 3; c++) over_black |= uint32_t(std::lround(((level.bg >> (8 * c)) & 0xFF) * a / 255.0)) << (8 * c);
        out.notes.push_back("the background colour " + in_quotes(map.background) + " is translucent: the level shows it over black, as #" +
                            hex_colour(over_black));
        level.bg = over_black;
    }
    const uint32_t kx = map.tile_w / 8, ky = map.tile_h / 8;
    level.width = uint32_t(level_side(map.width, map.tile_w));
    level.height = uint32_t(level_side(map.height, map.tile_h));
    if (map.tile_w % 8 || map.tile_h % 8)
        out.notes.push_back("tiles of " + std::to_string(map.tile_w) + "x" + std::to_string(map.tile_h) +
                            " are drawn and cut into cells of 8x8 pixels: the level is " + std::to_string(level.width) +
                            "x" + std::to_string(level.height) + " cells, the map's pixels rounded up");
    atlas pieces;
    pieces.pieces.push_back(std::string(PIECE_BYTES, '\0'));
    pieces.collision.push_back("");
    std::vector<std::vector<uint32_t>> layer_cells;
    for (const tiled_layer *l : tiles) {
        std::vector<uint32_t> cells(size_t(level.width) * level.height);
        const std::string layer_where = where + ": layer " + in_quotes(l->name);
        const size_t before = pieces.distinct;
        if (!l->picture.empty()) picture_cells(*l, level, pieces, cache, layer_where, cells);
        else if (!whole_cells) draw_layer_cells(map, *l, sets, level, pieces, cache, layer_where, cells);
        for (size_t i = 0; whole_cells && i < l->gids.size(); i++) {
            const cell_place place = {layer_where, i % map.width, i / map.width};
            const uint32_t gid = l->gids[i];
            const placed_set *owner = baked && gid ? owner_of(gid & ~FLIP_BITS, sets) : nullptr;
            if (baked && gid && !owner) fail(place.text() + ": tile id " + std::to_string(gid & ~FLIP_BITS) + " belongs to no tileset");
            for (uint32_t dy = 0; dy < ky; dy++) {
                for (uint32_t dx = 0; dx < kx; dx++) {
                    uint32_t value;
                    if (baked && owner && !owner->set->edge) {
                        const tiled_tileset &set = *owner->set;
                        const uint32_t local = (gid & ~FLIP_BITS) - set.first_gid;
                        if (local >= set.collision.size())
                            fail(place.text() + ": tile id " + std::to_string(gid & ~FLIP_BITS) + " is past its tileset");
                        value = atlas_value(pieces,
                                            piece_of(set, set.shown[local], gid & FLIP_BITS, dx, dy, paint_of(*l), cache, place),
                                            piece_keywords(set, local, gid & FLIP_BITS, set.tile_w, set.tile_h, dx * 8, dy * 8));
                    } else {
                        value = tile_value(gid, dx, dy, sets, place);
                    }
                    // A layer moved by whole cells: what leaves the map is cut.
                    const int64_t cx = int64_t(place.x * kx + dx) + l->shift_x / 8;
                    const int64_t cy = int64_t(place.y * ky + dy) + l->shift_y / 8;
                    if (cx >= 0 && cy >= 0 && cx < int64_t(level.width) && cy < int64_t(level.height))
                        cells[size_t(cy) * level.width + size_t(cx)] = value;
                }
            }
        }
        if (l == &ground) {
            mark_ground(collides, level, floor_cells(map, ground, collides.floor, level), pieces, cells);
            for (size_t i = cells.size() - level.width; floor_under && i < cells.size(); i++)
                if (cells[i] < pieces.pieces.size()) cells[i] = atlas_value(pieces, std::string(pieces.pieces[cells[i]]), "solid");
        }
        if (pieces.filled_at.empty() && pieces.distinct > MAX_PIECES)
            pieces.filled_at = in_quotes(l->name) + ", which adds " + std::to_string(pieces.distinct - before);
        layer_cells.push_back(std::move(cells));
        level.parallax.push_back({l->parallax_x, l->parallax_y});
    }
    if (pieces.distinct > MAX_PIECES)
        fail(where + ": the layers show " + (pieces.distinct >= MAX_PIECES_COUNTED ? "over " : "") +
             std::to_string(pieces.distinct) + " distinct 8x8 pieces (a blank one, and each flip or fade of a piece "
             "counted apart), more than the " + std::to_string(MAX_PIECES) +
             " a level's tiles hold (the atlas fills at layer " + pieces.filled_at +
             "): use fewer distinct tiles, or split the map into levels joined by warps");
    // A level whose pieces fit the byte format is written in it, as it
    // always was; a richer one in the wide format, its atlas in pages. So is
    // one whose pieces are translucent: the game blends the wide format's
    // pixels once, as Tiled does, where the byte format's are blended twice.
    const bool translucent = std::any_of(pieces.pieces.begin(), pieces.pieces.end(), [](const std::string &piece) {
        for (size_t i = 3; i < piece.size(); i += 4)
            if (piece[i] != 0 && piece[i] != char(0xFF)) return true;
        return false;
    });
    level.format = pieces.pieces.size() <= FIRST_EDGE_VALUE && !translucent ? &TMV1 : &TMV2;
    if (baked) {
        bool any = false;
        for (const std::string &k : pieces.collision) any |= !k.empty();
        const std::string stem = "baked/" + files_text(map.path.stem());
        std::vector<map_layout::tileset> pages;
        for (size_t first = 0; first < pieces.pieces.size(); first += PAGE_PIECES) {
            const size_t count = std::min(PAGE_PIECES, pieces.pieces.size() - first);
            const uint32_t rows = uint32_t((count + 15) / 16);
            baked_page page = {first ? stem + "-" + std::to_string(first / PAGE_PIECES + 1) : stem, png_of(pieces, first, rows), ""};
            for (size_t v = first; any && v < first + size_t(rows) * 16; v++)
                page.col += (v < pieces.collision.size() ? pieces.collision[v] : std::string()) + "\n";
            pages.push_back({rows * 8, level_text(page.name, where)});
            out.pages.push_back(std::move(page));
        }
        level.tilesets.insert(level.tilesets.begin(), pages.begin(), pages.end());
    }
    for (const std::vector<uint32_t> &cells : layer_cells) {
        if (level.format == &TMV1) {
            std::vector<uint8_t> bytes(cells.size());
            for (size_t i = 0; i < cells.size(); i++)
                bytes[i] = uint8_t(cells[i] >= EDGE_MARK ? FIRST_EDGE_VALUE + (cells[i] - EDGE_MARK) : cells[i]);
            level.layers.push_back(std::move(bytes));
        } else {
            level.layers.push_back(mapfile_wide_cells(std::vector<uint16_t>(cells.begin(), cells.end())));
        }
    }
    start_place start = {};
    for (const tiled_layer &l : map.layers)
        if (l.objects && !l.hidden)
            write_entities(level.entities, l, where + ": layer " + in_quotes(l.name), collides.shapes, &start, &out.notes);
    const std::vector<uint32_t> flags = ground_flags(map, out, pieces, baked, sets, layer_cells[level.middle - 1]);
    if (!chosen_for_it) {
        // A map that names its ground keeps its own start, or the game's,
        // unless from there the player would fall out of the level.
        if (start.found) level.entities += start_entity(start);
        else if (!lands_from(flags, level, DEFAULT_START_X, DEFAULT_START_Y, INT64_MAX / 2))
            place_start(start, flags, level, &out.notes);
    } else if (!place_start(start, flags, level, &out.notes)) {
        if (!floor_under) {
            *no_ground = true;
            return out;
        }
        out.notes.push_back("the player finds nothing to stand on even on the invisible floor: it falls from the game's start");
    }
    out.map = mapfile_write(level);
    return out;
}

}  // namespace

std::string tiled_json_kind(const fs::path &path) {
    std::string text, error;
    if (files_read(path, FILES_MAX_SOURCE, &text, &error)) return "";
    try {
        check_text_shape(text, false, files_text(path));
        const json j = json::parse(text);
        if (!j.is_object()) return "";
        const std::string type = j.value("type", "");
        if (type == "map" || (type.empty() && j.contains("orientation") && j.contains("layers"))) return "map";
        if (type == "tileset" || (type.empty() && j.contains("tilewidth") && j.contains("tilecount"))) return "tileset";
    } catch (const tiled_error &) {
    } catch (const json::exception &) {
    }
    return "";
}

std::vector<std::string> tiled_notes(const tiled_map &map) {
    std::vector<std::string> notes;
    for (const tiled_tileset &t : map.tilesets)
        if (t.animated)
            notes.push_back("tileset " + in_quotes(t.name) + ": " + std::to_string(t.animated) + " animated tile" +
                            (t.animated == 1 ? "" : "s") + " show" + (t.animated == 1 ? "s" : "") +
                            " the first frame; levels do not animate tiles");
    return notes;
}

// Tiled moves a layer of parallax factor f by (1 - f) x (view centre -
// origin); the game starts the layer's view at the camera x f. The two
// differ by (1 - f) x (half the picture - origin) wherever the camera is,
// so the layer is moved by that to stand where Tiled shows it.
void place_parallax_layers(tiled_map *map) {
    if (!(std::fabs(map->origin_x) <= MAX_MAP_PIXELS && std::fabs(map->origin_y) <= MAX_MAP_PIXELS))
        fail(files_text(map->path) + ": parallax origin (" + number_text(map->origin_x) + ", " +
             number_text(map->origin_y) + ") is past any map");
    for (tiled_layer &l : map->layers) {
        if (l.objects) continue;
        l.shift_x += std::llround((1 - double(l.parallax_x)) * (SCREEN_WIDTH / 2.0 - map->origin_x));
        l.shift_y += std::llround((1 - double(l.parallax_y)) * (SCREEN_HEIGHT / 2.0 - map->origin_y));
    }
}

int tiled_read(const fs::path &path, tiled_map *map, std::string *error) {
    *map = {};
    map->path = path;
    try {
        std::string text;
        try {
            text = read_file(path);
        } catch (const tiled_error &e) {
            fail(files_text(path) + ": " + e.text);
        }
        check_text_shape(text, looks_like_xml(text), files_text(path));
        if (looks_like_xml(text)) {
            read_xml_map(text, map);
        } else {
            read_json_map(json_parsed(text, files_text(path) + ": not a Tiled map"), map);
        }
        place_parallax_layers(map);
    } catch (const tiled_error &e) {
        *error = e.text;
        return 1;
    } catch (const json::exception &) {
        // Every value is read through the checks above; this is a last guard.
        *error = files_text(path) + ": a JSON value of a kind Tiled does not save there";
        return 1;
    }
    return 0;
}

int tiled_build(const tiled_map &map, tiled_level *out, std::string *error) {
    try {
        bool no_ground = false;
        *out = compile(map, false, &no_ground);
        if (no_ground) {
            *out = compile(map, true, &no_ground);
            out->notes.push_back("nothing in the level holds the player up: the bottom row of the ground is solid, an "
                                 "invisible floor (give tiles collision, or draw shapes on an object layer named \"collision\")");
        }
    } catch (const tiled_error &e) {
        *error = e.text;
        return 1;
    }
    return 0;
}

int tiled_compile(const tiled_map &map, std::string *level, std::string *error) {
    tiled_level built;
    if (tiled_build(map, &built, error)) return 1;
    *level = std::move(built.map);
    return 0;
}

std::string tiled_collision(const tiled_tileset &set) {
    if (!set.fits) return "";  // its pieces go into the atlas of a baked level
    bool any = false;
    for (const std::string &k : set.collision) any |= !k.empty();
    for (const auto &shapes : set.shapes) any |= !set.edge && !shapes.empty();
    if (!any) return "";
    if (set.edge) {
        // One line an edge type: what any tile of its row says.
        std::string text;
        for (size_t row = 0; row * 16 < set.collision.size(); row++) {
            std::string line;
            for (size_t c = 0; c < 16 && line.empty(); c++) line = set.collision[row * 16 + c];
            text += line + "\n";
        }
        return text;
    }
    return table_by_piece(set, [&](uint32_t local, uint32_t dx, uint32_t dy) {
        return piece_keywords(set, local, 0, set.tile_w, set.tile_h, dx * 8.0, dy * 8.0);
    });
}

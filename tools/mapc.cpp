// zobrit-mapc: compiles a map saved by the Tiled editor in its JSON format
// (.tmj) into the game's "TMv1" level format.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

const char usage[] =
    "usage: zobrit-mapc MAP.tmj OUT.map\n"
    "Compiles a Tiled JSON map (orthogonal, finite, 8x8 tiles, CSV layer data)\n"
    "into a level. Tilesets are 128 pixels wide and named like their textures;\n"
    "the one with the custom property edge=true is the edge tileset. The tile\n"
    "layer named \"middle\" is the ground the actors stand on. Objects become\n"
    "entities: their class is the kind, their custom properties its settings.\n";

constexpr uint32_t FIRST_EDGE_VALUE = 240;
constexpr uint32_t TILESET_WIDTH = 128;
constexpr uint32_t FLIP_BITS = 0xF0000000u;

struct map_error {
    std::string text;
};

[[noreturn]] void fail(const std::string &text) { throw map_error{text}; }

struct tileset {
    std::string name;
    uint32_t first_gid;
    uint32_t tile_count;
    uint32_t height;
    bool edge;
    uint32_t base_value;  // value of its first tile
};

void put32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put_float(std::string &out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put32(out, bits);
}

void put_string(std::string &out, const std::string &s) {
    if (s.find('\0') != std::string::npos) fail("text holds a NUL byte: " + s);
    out += s;
    out.push_back('\0');
}

bool has_true_property(const json &owner, const char *name) {
    if (!owner.contains("properties")) return false;
    for (const json &p : owner["properties"])
        if (p.value("name", "") == name && p.contains("value") && p["value"].is_boolean() && p["value"].get<bool>())
            return true;
    return false;
}

uint32_t to_u32(const json &v, const char *what) {
    if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 0xFFFFFFFFll)
        fail(std::string(what) + " is not a whole number");
    return uint32_t(v.get<int64_t>());
}

// "#rrggbb" or "#aarrggbb" as red, green, blue, alpha bytes.
uint32_t parse_colour(const std::string &text) {
    if (text.empty()) return 0xFF000000u;
    std::string hex = text[0] == '#' ? text.substr(1) : text;
    if ((hex.size() != 6 && hex.size() != 8) || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail("bad background colour " + text);
    uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    uint32_t a = hex.size() == 8 ? v >> 24 : 0xFF;
    uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    return r | g << 8 | b << 16 | a << 24;
}

std::string number_text(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string property_text(const json &p) {
    const json &v = p["value"];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number()) return number_text(v.get<double>());
    fail("property " + p.value("name", "") + " has a value that is not text, a number or a flag");
}

std::vector<tileset> read_tilesets(const json &map) {
    std::vector<tileset> sets;
    for (const json &t : map.value("tilesets", json::array())) {
        if (t.contains("source")) fail("external tileset " + t["source"].get<std::string>() + " (embed it in the map)");
        tileset s;
        s.name = t.value("name", "");
        if (s.name.empty()) fail("a tileset has no name");
        s.first_gid = to_u32(t.at("firstgid"), "firstgid");
        s.tile_count = to_u32(t.value("tilecount", json(0)), "tilecount");
        if (t.value("tilewidth", 0) != 8 || t.value("tileheight", 0) != 8) fail("tileset " + s.name + " is not 8x8 tiles");
        if (t.value("imagewidth", 0) != int(TILESET_WIDTH)) fail("tileset " + s.name + " is not 128 pixels wide");
        s.height = to_u32(t.value("imageheight", json(0)), "imageheight");
        if (s.height == 0 || s.height % 8) fail("tileset " + s.name + " height is not a multiple of 8");
        s.edge = has_true_property(t, "edge");
        sets.push_back(s);
    }
    int edges = 0;
    for (const tileset &s : sets) edges += s.edge;
    if (edges > 1) fail("more than one edge tileset");
    return sets;
}

// Tiled's global tile id to the game's tile value.
uint8_t tile_value(uint32_t gid, const std::vector<tileset> &sets) {
    if (gid == 0) return 0;  // empty cells show the first tile, which is kept blank
    if (gid & FLIP_BITS) fail("flipped or rotated tiles are not supported");
    const tileset *owner = nullptr;
    for (const tileset &s : sets)
        if (gid >= s.first_gid && (!owner || s.first_gid > owner->first_gid)) owner = &s;
    if (!owner) fail("tile id " + std::to_string(gid) + " belongs to no tileset");
    uint32_t local = gid - owner->first_gid;
    if (owner->edge) {
        uint32_t row = local / 16;
        if (row >= owner->height / 8 || row >= 16) fail("edge tile id " + std::to_string(gid) + " past its tileset");
        return uint8_t(FIRST_EDGE_VALUE + row);
    }
    uint64_t value = owner->base_value + uint64_t(local);
    if (local >= owner->height / 8 * 16 || value >= FIRST_EDGE_VALUE)
        fail("tile id " + std::to_string(gid) + " does not fit in the tile values");
    return uint8_t(value);
}

void write_entities(std::string &out, const json &layer) {
    for (const json &o : layer.value("objects", json::array())) {
        std::string kind = o.value("class", "");
        if (kind.empty()) kind = o.value("type", "");
        if (kind.empty()) fail("object " + std::to_string(o.value("id", 0)) + " has no class");
        double x = o.value("x", 0.0), y = o.value("y", 0.0), w = o.value("width", 0.0), h = o.value("height", 0.0);
        if (o.contains("gid")) y -= h;  // tile objects are anchored at their bottom
        put_string(out, kind);
        if (kind == "warp") {
            put_string(out, "x"), put_string(out, number_text(std::round(x)));
            put_string(out, "y"), put_string(out, number_text(std::round(y)));
            put_string(out, "width"), put_string(out, number_text(std::round(w)));
            put_string(out, "height"), put_string(out, number_text(std::round(h)));
        } else {
            // Actors stand on their feet: the middle of the box's bottom edge.
            put_string(out, "x"), put_string(out, number_text(std::round(x + w / 2)));
            put_string(out, "y"), put_string(out, number_text(std::round(y + h)));
        }
        for (const json &p : o.value("properties", json::array())) {
            std::string name = p.value("name", "");
            if (name.empty()) fail("a property of object " + std::to_string(o.value("id", 0)) + " has no name");
            put_string(out, name);
            put_string(out, property_text(p));
        }
        put_string(out, "");
    }
}

std::string compile(const json &map) {
    if (map.value("orientation", "") != "orthogonal") fail("map is not orthogonal");
    if (map.value("infinite", false)) fail("infinite maps are not supported");
    if (map.value("tilewidth", 0) != 8 || map.value("tileheight", 0) != 8) fail("tiles are not 8x8");
    uint32_t width = to_u32(map.at("width"), "width"), height = to_u32(map.at("height"), "height");
    if (width == 0 || height == 0) fail("map has no tiles");

    std::vector<tileset> sets = read_tilesets(map);
    std::string out("TMv1");
    uint32_t normal_count = 0, y_total = 0;
    for (tileset &s : sets) {
        if (s.edge) continue;
        s.base_value = 2 * y_total;
        y_total += s.height;
        if (y_total + s.height > FIRST_EDGE_VALUE) fail("too many tiles: tilesets over 120 pixels high in all");
        normal_count++;
    }
    const tileset *edge = nullptr;
    for (const tileset &s : sets)
        if (s.edge) edge = &s;
    put32(out, normal_count);
    put32(out, edge ? 1 : 0);
    for (const tileset &s : sets) {
        if (s.edge) continue;
        put32(out, s.height);
        put_string(out, s.name);
    }
    if (edge) {
        put32(out, edge->height);
        put_string(out, edge->name);
    }

    std::vector<const json *> tile_layers, object_layers;
    for (const json &l : map.at("layers")) {
        std::string type = l.value("type", "");
        if (type == "tilelayer") tile_layers.push_back(&l);
        else if (type == "objectgroup") object_layers.push_back(&l);
        else if (type == "group") fail("group layers are not supported");
    }
    uint32_t middle = 0;
    for (size_t i = 0; i < tile_layers.size(); i++)
        if (tile_layers[i]->value("name", "") == "middle") middle = uint32_t(i + 1);

    put32(out, parse_colour(map.value("backgroundcolor", "")));
    put32(out, width);
    put32(out, height);
    put32(out, uint32_t(tile_layers.size()));
    put32(out, middle);
    for (const json *l : tile_layers) {
        std::string name = l->value("name", "");
        if (l->contains("compression") && !(*l)["compression"].get<std::string>().empty())
            fail("layer " + name + " is compressed (save layers as CSV)");
        if (l->contains("encoding") && l->value("encoding", "") != "csv")
            fail("layer " + name + " is not CSV (save layers as CSV)");
        const json &data = l->at("data");
        if (!data.is_array() || data.size() != uint64_t(width) * height)
            fail("layer " + name + " does not cover the map");
        for (const json &gid : data) out.push_back(char(tile_value(to_u32(gid, "tile id"), sets)));
    }
    for (const json *l : tile_layers) {
        put_float(out, l->value("parallaxx", 1.0f));
        put_float(out, l->value("parallaxy", 1.0f));
    }
    for (const json *l : object_layers) write_entities(out, *l);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc != 3) {
        fputs(usage, stderr);
        return 2;
    }
    const char *in_path = argv[1], *out_path = argv[2];
    std::string level;
    try {
        std::ifstream in(in_path, std::ios::binary);
        if (!in) fail("cannot open");
        json map = json::parse(in);
        level = compile(map);
    } catch (const map_error &e) {
        fprintf(stderr, "error: %s: %s\n", in_path, e.text.c_str());
        return 1;
    } catch (const json::exception &e) {
        fprintf(stderr, "error: %s: %s\n", in_path, e.what());
        return 1;
    }
    std::string temporary = std::string(out_path) + ".tmp";
    FILE *out = fopen(temporary.c_str(), "wb");
    if (!out) {
        perror(temporary.c_str());
        return 1;
    }
    bool written = fwrite(level.data(), 1, level.size(), out) == level.size();
    if (fclose(out) != 0 || !written || rename(temporary.c_str(), out_path) != 0) {
        perror(out_path);
        remove(temporary.c_str());
        return 1;
    }
    return 0;
}

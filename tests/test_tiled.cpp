// SPDX-License-Identifier: Zlib
// What Tiled saves, in every form it saves it, compiles to the same level;
// a folder of Tiled files becomes a working mod; mistakes name their place.
#include "display.h"
#include "fixture.h"
#include "image.h"
#include "level.h"
#include "loader.h"
#include "tiled.h"
#include "tilemap.h"
#include "util.h"
#include "world.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>
#include <zstd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The build folder, from a macro set when the tests are compiled. The tests run zobrit-pack,
// zobrit-mapc and zobrit-try from it and read its pack folder and assets.res, so the tools and the
// default pack have to be built before these tests can pass.
const std::string BUILD = ZOBRIT_BUILD_DIR;

// A tool's output without its info lines, for tests of what it refuses.
std::string without_info(const std::string &output) {
    std::string kept;
    // Steps through the text line by line: next is the line's newline, or the end of the text for
    // a last line without one. That last line is kept without gaining a newline, so "info:
    // a\nerror: b" gives "error: b", and a comparison with the result can be exact down to the
    // final newline.
    for (size_t at = 0, next; at < output.size(); at = next + 1) {
        next = output.find('\n', at);
        if (next == std::string::npos) next = output.size();
        // The comparison starts at the line's first character, so a line that has "info: " further
        // in is kept.
        if (output.compare(at, 6, "info: ") != 0) kept += output.substr(at, next - at) + (next < output.size() ? "\n" : "");
    }
    return kept;
}

// Reads a file as raw bytes. A file that cannot be opened gives an empty string and no error, so a
// caller that compares two files has to check first that one of them holds something.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a shell command left behind: its exit code, or -1 when the shell itself did not exit
// normally, and its standard output and error mixed in one text, in the order they were written.
struct command_result {
    int status;
    std::string output;
};

// Runs a command through the shell, which lets callers use "cd", "&&" and background jobs. The
// redirection is put at the end of the text, so in "a && b" only the output of b is caught; a
// caller that wants the output of several commands puts them in parentheses, as the zobrit-try
// tests do.
command_result run(const std::string &command) {
    // The process id in the name keeps test processes that run side by side apart. Within one
    // process the runs follow each other, and the file is removed after it is read, so one name is
    // enough.
    const fs::path out = fs::temp_directory_path() / ("zobrit-tiled-cmd-" + std::to_string(getpid()));
    const int status = system((command + " > " + out.string() + " 2>&1").c_str());
    command_result r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out)};
    fs::remove(out);
    return r;
}

// Standard base64 with "=" padding: three bytes make a 24-bit number, which is cut into four
// characters of 6 bits. The one byte 0x01 gives v = 0x010000, whose top two groups are 0 and 16,
// so the text is "AQ==".
std::string base64(const std::string &bytes) {
    static const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Going through uint8_t matters where char is signed: a byte above 0x7F would otherwise
        // widen to a number with its upper bits set and spoil the other characters of the group.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 2]));
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        // Past the end of the input a "=" stands for the missing byte, so the length of the text
        // is a multiple of four. One byte left over gives two of them, two bytes give one.
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// The data of a layer in one of Tiled's encodings: CSV text, or base64 of
// little-endian ids, raw or compressed.
std::string encoded(const std::vector<uint32_t> &gids, const std::string &compression) {
    std::string raw;
    // The bytes are taken out by shifting, lowest first, so the result does not depend on the byte
    // order of the machine: id 0x80000003, tile id 3 with the top flag set, becomes 03 00 00 80.
    for (uint32_t g : gids)
        for (int i = 0; i < 4; i++) raw.push_back(char((g >> (8 * i)) & 0xFF));
    // The second argument follows zlib's window bits: 15 is the largest window with a zlib header,
    // and 16 more, 31, asks for a gzip header instead. A name that matches none of these three
    // checks, the empty one included, leaves the bytes as they are, and they go out as plain
    // base64.
    if (compression == "zlib") raw = deflate_stream(raw, 15);
    if (compression == "gzip") raw = deflate_stream(raw, 31);
    if (compression == "zstd") {
        // ZSTD_compressBound gives the worst-case size, so the compression cannot run out of room;
        // the resize then cuts the buffer to the bytes written. Without that cut the zero bytes
        // after the frame would become part of the layer data.
        std::string out(ZSTD_compressBound(raw.size()), '\0');
        out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
        raw = out;
    }
    return base64(raw);
}

// The ids are written as unsigned decimals, so flip flags survive as large numbers: tile id 3 with
// the top bit set is 2147483651. There is no comma after the last one.
std::string csv(const std::vector<uint32_t> &gids) {
    std::string out;
    for (size_t i = 0; i < gids.size(); i++) out += (i ? "," : "") + std::to_string(gids[i]);
    return out;
}

// Escapes what would break a value in double quotes. It goes over the input once, character by
// character, so the "&" of an entity it has just written is not escaped again. A ">" may stand as
// it is in an attribute.
std::string xml_escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Turns the "properties" array of a map, tileset, tile or object into the element TMX uses for it.
// An owner without the key gives no element at all, so callers can add the result without a check.
std::string xml_properties(const json &owner) {
    if (!owner.contains("properties")) return "";
    std::string out = "<properties>";
    for (const json &p : owner["properties"]) {
        const json &v = p["value"];
        // A string is taken out as it is, since dump() would put JSON quotes around it; a number
        // goes through dump(), which writes it as the JSON file has it. A property without a type
        // is written as a string.
        std::string value = v.is_string() ? v.get<std::string>() : v.is_boolean() ? (v.get<bool>() ? "true" : "false") : v.dump();
        out += "<property name=\"" + xml_escape(p["name"]) + "\" type=\"" + p.value("type", "string") + "\" value=\"" +
               xml_escape(value) + "\"/>";
    }
    return out + "</properties>";
}

// A tileset as a .tsx file's text.
std::string tsx(const json &t) {
    // The tile size of 8 and the 16 columns are constants, and of the tiles only their ids and
    // properties are carried over. A default level that began to use another tile size, animations
    // or collision shapes would lose them here, and its TMX forms would no longer say the same as
    // its JSON.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tileset version=\"1.10\" name=\"" +
                      xml_escape(t["name"]) + "\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"" +
                      std::to_string(t.value("tilecount", 0)) + "\" columns=\"16\">" + xml_properties(t) +
                      "<image source=\"" + xml_escape(t.value("image", "x.png")) + "\" width=\"" +
                      std::to_string(t.value("imagewidth", 0)) + "\" height=\"" +
                      std::to_string(t.value("imageheight", 0)) + "\"/>";
    for (const json &tile : t.value("tiles", json::array()))
        out += "<tile id=\"" + std::to_string(tile.value("id", 0)) + "\">" + xml_properties(tile) + "</tile>";
    return out + "</tileset>\n";
}

// A JSON map as TMX text, its layers in the given encoding, its tilesets
// embedded or in .tsx files written beside it.
std::string tmx(const json &m, const std::string &encoding, const std::string &compression, const fs::path &dir,
                bool external) {
    // The tile size and infinite="0" are constants here too: this serves finite maps on the
    // 8-pixel grid. Of the map's optional fields it carries the background colour and the parallax
    // origin; a new field in a default level has to be added here, or the TMX forms will compile
    // to something else.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" "
                      "renderorder=\"right-down\" width=\"" + std::to_string(m["width"].get<int>()) + "\" height=\"" +
                      std::to_string(m["height"].get<int>()) + "\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\"";
    if (m.contains("backgroundcolor")) out += " backgroundcolor=\"" + m["backgroundcolor"].get<std::string>() + "\"";
    // An origin the JSON does not set is left out of the TMX as well, so both forms leave the
    // reader to the same default.
    for (const char *origin : {"parallaxoriginx", "parallaxoriginy"})
        if (m.contains(origin)) out += std::string(" ") + origin + "=\"" + json(m[origin]).dump() + "\"";
    out += ">\n";
    for (const json &t : m["tilesets"]) {
        if (external) {
            // The temporary stream is destroyed at the end of the statement, which flushes and
            // closes the file. The same one-line form is used throughout the tests, and it is what
            // makes a file complete before a tool or the compiler opens it.
            std::ofstream(dir / (t["name"].get<std::string>() + ".tsx")) << tsx(t);
            out += "<tileset firstgid=\"" + std::to_string(t["firstgid"].get<int>()) + "\" source=\"" +
                   t["name"].get<std::string>() + ".tsx\"/>\n";
        } else {
            // The embedded form reuses the .tsx text: the XML declaration in front is cut off,
            // since it may stand only at the start of a document, and the 8 characters of
            // "<tileset" are replaced by the same tag with firstgid. That number belongs to the
            // map and not to the tileset, which is why tsx() leaves it out.
            std::string body = tsx(t);
            body = body.substr(body.find("<tileset"));
            body.replace(0, 8, "<tileset firstgid=\"" + std::to_string(t["firstgid"].get<int>()) + "\"");
            out += body;
        }
    }
    // One counter numbers tile layers and object groups together, from 1 in the order of the map.
    int id = 1;
    for (const json &l : m["layers"]) {
        // Gathered for every layer but written on tile layers only; an object group's factors are
        // dropped.
        std::string parallax;
        if (l.contains("parallaxx")) parallax += " parallaxx=\"" + json(l["parallaxx"]).dump() + "\"";
        if (l.contains("parallaxy")) parallax += " parallaxy=\"" + json(l["parallaxy"]).dump() + "\"";
        if (l["type"] == "tilelayer") {
            std::vector<uint32_t> gids = l["data"].get<std::vector<uint32_t>>();
            out += "<layer id=\"" + std::to_string(id++) + "\" name=\"" + xml_escape(l["name"]) + "\" width=\"" +
                   std::to_string(m["width"].get<int>()) + "\" height=\"" + std::to_string(m["height"].get<int>()) +
                   "\"" + parallax + ">";
            // "xml" writes an element a cell and "csv" the decimal list; another name means
            // base64. The compression argument counts only there, so it has no effect together
            // with the first two.
            if (encoding == "xml") {
                out += "<data>";
                for (uint32_t g : gids) out += "<tile gid=\"" + std::to_string(g) + "\"/>";
                out += "</data>";
            } else if (encoding == "csv") {
                out += "<data encoding=\"csv\">\n" + csv(gids) + "\n</data>";
            } else {
                // The data stands on a line of its own, indented, so this form also checks that
                // the reader skips white space around the base64 text.
                out += "<data encoding=\"base64\"" + (compression.empty() ? "" : " compression=\"" + compression + "\"") +
                       ">\n   " + encoded(gids, compression) + "\n  </data>";
            }
            out += "</layer>\n";
        } else {
            // What is not a tile layer is written as an object group, so the JSON must hold an
            // "objects" list for it. A default level with an image layer or a group would need a
            // branch of its own.
            out += "<objectgroup id=\"" + std::to_string(id++) + "\" name=\"" + xml_escape(l["name"]) + "\">";
            for (const json &o : l["objects"]) {
                out += "<object id=\"" + std::to_string(o.value("id", 0)) + "\"";
                // JSON maps name an object's class under "class" or "type"; either is accepted,
                // "class" first, and the TMX always gets "class". An object with neither is
                // written without the attribute.
                std::string kind = o.value("class", o.value("type", ""));
                if (!kind.empty()) out += " class=\"" + kind + "\"";
                if (o.contains("gid")) out += " gid=\"" + o["gid"].dump() + "\"";
                // A size or position of zero is left out, so the reader has to take a missing
                // attribute as 0 for the level to come out the same.
                for (const char *k : {"x", "y", "width", "height"})
                    if (o.contains(k) && o[k].get<double>() != 0) out += std::string(" ") + k + "=\"" + o[k].dump() + "\"";
                out += ">" + xml_properties(o) + (o.value("point", false) ? "<point/>" : "") + "</object>";
            }
            out += "</objectgroup>\n";
        }
    }
    return out + "</map>\n";
}

// The same JSON map with its layer data in another encoding.
json with_json_encoding(json m, const std::string &compression) {
    // The map came in by value, so the caller's copy keeps its plain arrays and can be encoded
    // again in the next form.
    for (json &l : m["layers"]) {
        if (l["type"] != "tilelayer") continue;
        // The array of ids becomes one string, which "encoding" has to announce. "compression" is
        // added only when there is one, so the raw form has no such key.
        l["data"] = encoded(l["data"].get<std::vector<uint32_t>>(), compression);
        l["encoding"] = "base64";
        if (!compression.empty()) l["compression"] = compression;
    }
    return m;
}

// Reads and compiles a map file within the test process. An empty result means that one of the two
// steps refused it and error says why, so tests of refusals compare with "" and tests of good maps
// hand the bytes to mapfile_read. The collision table and any baked pictures do not come back from
// here; tests that need those call tiled_build.
std::string compile_file(const fs::path &path, std::string *error) {
    tiled_map map;
    std::string level;
    // Both functions return nonzero on failure, and || stops at the first, so the compiler is not
    // given a map that was not read.
    if (tiled_read(path, &map, error) || tiled_compile(map, &level, error)) return "";
    return level;
}

// Gives a test an empty folder of its own to write maps, packs and art into. The folder's name
// holds the process id, so test processes running at the same time do not meet, and the tests of
// one process use it in turn.
class Tiled : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zobrit-tiled-" + std::to_string(getpid()));
        // A run that was killed has not passed through TearDown, and process ids come round again,
        // so a folder of that name may still be there with old files.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(Tiled, EveryFormTiledSavesGivesTheSameLevel) {
    // The default levels, each written in every form: TMX or JSON, tilesets
    // embedded or external, layer data as CSV, XML or base64, raw or
    // compressed. All compile to the bytes the default pack holds. For
    // "untitled" (a rectangle walker, a point walker, a tile-object flier)
    // those bytes are also held against a copy checked once by hand, so a
    // fault in the compiler cannot pass by agreeing with itself.
    const std::string reviewed = slurp(ZOBRIT_SOURCE_DIR "/tests/data/untitled.map");
    // slurp() gives "" for a file it cannot open, so without this check a missing reviewed copy
    // and a missing pack would compare as equal.
    ASSERT_FALSE(reviewed.empty());
    EXPECT_EQ(slurp(BUILD + "/pack/untitled.map"), reviewed) << "the default pack's untitled.map";
    for (const auto &file : fs::directory_iterator(ZOBRIT_SOURCE_DIR "/assets/levels")) {
        const std::string level = file.path().stem().string();
        const json m = json::parse(slurp(file.path()));
        // For the other levels the expected bytes come from the pack the build made from the JSON
        // files as they stand, so they show that the forms agree with each other, not that the
        // bytes are right.
        const std::string expected = level == "untitled" ? reviewed : slurp(BUILD + "/pack/" + level + ".map");
        ASSERT_FALSE(expected.empty()) << level;
        struct form {
            std::string name, text;
        };
        // Fourteen forms a level: JSON with base64 in four compressions, TMX in three encodings
        // with the tilesets embedded and external, TMX with base64 in three compressions, and JSON
        // with external tilesets.
        std::vector<form> forms;
        for (const char *c : {"", "zlib", "gzip", "zstd"})
            forms.push_back({std::string("json-base64-") + c, with_json_encoding(m, c).dump()});
        for (const char *enc : {"csv", "xml", "base64"})
            for (bool external : {false, true})
                forms.push_back({std::string("tmx-") + enc + (external ? "-external" : ""), tmx(m, enc, "", dir, external)});
        for (const char *c : {"zlib", "gzip", "zstd"})
            forms.push_back({std::string("tmx-base64-") + c, tmx(m, "base64", c, dir, true)});
        // The external JSON form: the tileset without its firstgid goes into a .tsj file, and the
        // map keeps an entry with firstgid and the file's name. The new entry is built from the
        // old values before it replaces them.
        json external_json = m;
        for (json &t : external_json["tilesets"]) {
            json body = t;
            body.erase("firstgid");
            std::ofstream(dir / (t["name"].get<std::string>() + ".tsj")) << body.dump();
            t = {{"firstgid", t["firstgid"]}, {"source", t["name"].get<std::string>() + ".tsj"}};
        }
        forms.push_back({"json-external-tsj", external_json.dump()});
        for (const form &f : forms) {
            // rfind with position 0 asks whether the form's name starts with "tmx", which decides
            // the extension. The file keeps the level's name in every form, and forms with the
            // same extension overwrite each other, which is fine since each is compiled before the
            // next is written.
            const fs::path path = dir / (level + "." + (f.name.rfind("tmx", 0) == 0 ? "tmx" : "tmj"));
            std::ofstream(path) << f.text;
            std::string error;
            EXPECT_EQ(compile_file(path, &error), expected) << level << " as " << f.name << ": " << error;
        }
    }
}

TEST_F(Tiled, MistakesNameTheFileAndThePlace) {
    // The rows below each change one place in this text, so a refusal can be laid to that change.
    // Its actors and tile ids are valid: id 2 is tile 1 of a tileset of 16.
    const std::string good = R"(<?xml version="1.0"?>
<map orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8" infinite="0">
 <tileset firstgid="1" source="ground.tsx"/>
 <layer name="middle" width="2" height="1"><data encoding="csv">1,2</data></layer>
 <objectgroup name="actors"><object id="7" name="guard" class="walker" x="4" y="8"/></objectgroup>
</map>
)";
    std::ofstream(dir / "ground.tsx") << R"(<tileset name="ground" tilewidth="8" tileheight="8" tilecount="16" columns="16"><image source="ground.png" width="128" height="8"/></tileset>)";
    // A row replaces the first match of from by to and expects says within the tool's output. In
    // the second row 268435458 is 2 with bit 28 set (268435456 + 2), the flag Tiled uses for
    // hexagonal rotation. In the last row the id holds a real escape byte, and the message has to
    // spell it as \x1b, since a raw one would act on the terminal that shows it.
    struct {
        const char *what, *from, *to, *says;
    } cases[] = {
        {"a missing tileset file", "ground.tsx", "gone.tsx", "the tileset file " /* path follows */},
        {"a tile turned by 120 degrees", "1,2</data>", "1,268435458</data>",
         "layer \"middle\": tile at (1, 0): the tile is turned by 120 degrees, which only hexagonal maps do"},
        {"a class misspelt", " class=\"walker\"", " class=\"Walkr\"",
         "layer \"actors\": object 7 \"guard\": class \"Walkr\" is not a kind the game knows: \"walker\" is"},
        {"short data", "1,2</data>", "1</data>", "layer \"middle\": holds 1 tiles, the map 2"},
        {"an unknown compression", "<data encoding=\"csv\">1,2</data>", "<data encoding=\"base64\" compression=\"lz4\">AQAAAAIAAAA=</data>",
         "layer \"middle\": compression \"lz4\" is not known"},
        {"damaged zlib data", "<data encoding=\"csv\">1,2</data>", "<data encoding=\"base64\" compression=\"zlib\">AQAAAAIAAAA=</data>",
         "layer \"middle\": compressed data is damaged"},
        {"a control byte in a tile id", "1,2</data>", "1,\x1b[2J</data>", "\"\\x1b[2J\" is not a tile id"},
    };
    for (const auto &c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        // A row whose from no longer occurs in the text would otherwise test the unchanged map.
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, strlen(c.from), c.to);
        const fs::path path = dir / "bad.tmx";
        std::ofstream(path) << text;
        // Takes away what an earlier row might have left, so the check at the end of the loop
        // speaks of this run alone.
        fs::remove(dir / "bad.map");
        // The tool is run, and not compile_file(), because its exit status, the "error: " in front
        // and the files it leaves behind are part of what is checked.
        command_result r = run(BUILD + "/zobrit-mapc " + path.string() + " " + (dir / "bad.map").string());
        EXPECT_EQ(r.status, 1) << c.what;
        // One newline in the whole output: a mistake is told in one line, and a control byte or a
        // line break in the map cannot make more of it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.what << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
        EXPECT_EQ(r.output.rfind("error: ", 0), 0u) << c.what << ": " << r.output;
        EXPECT_FALSE(fs::exists(dir / "bad.map")) << c.what << ": no level is left behind";
    }
}

TEST_F(Tiled, AFolderOfWhatTiledSavesBecomesAWorkingMod) {
    // What Tiled saves by default: a TMX map, an external tileset with
    // collision drawn as tile properties, and its image outside the folder.
    const fs::path mod = dir / "mod", art = dir / "art";
    fs::create_directories(mod);
    fs::create_directories(art);
    // Pixels are 0xRRGGBBAA, so this is opaque grey. The 128x8 picture holds 16 tiles of 8x8, the
    // same as the tilecount of the tileset below.
    std::vector<uint32_t> rock(128 * 8, 0x808080FF);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) rock[size_t(y * 128 + x)] = 0;  // the first tile blank, as empty cells show it
    std::ofstream(art / "rock.png", std::ios::binary) << png_pixels(128, 8, rock);
    std::ofstream(mod / "rock.tsx") << R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" name="rock" tilewidth="8" tileheight="8" tilecount="16" columns="16">
 <image source="../art/rock.png" width="128" height="8"/>
 <tile id="1"><properties><property name="solid" type="bool" value="true"/></properties></tile>
 <tile id="2"><properties><property name="solid" type="bool" value="true"/><property name="hazard" type="bool" value="true"/></properties></tile>
 <tile id="3"><properties><property name="semisolid" type="bool" value="true"/></properties></tile>
</tileset>
)";
    // The ids count from firstgid 1, so 2 is tile 1 (solid), 3 is tile 2 (solid and a hazard) and
    // 4 is tile 3 (semisolid). The 12 ids fill the 4x3 map row by row: an empty top row, a
    // semisolid tile at (3, 1), and a floor of 2, 2, 3, 2 with the hazard at (2, 2).
    std::ofstream(mod / "untitled.tmx") << R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="4" height="3" tilewidth="8" tileheight="8" infinite="0">
 <tileset firstgid="1" source="rock.tsx"/>
 <layer id="1" name="middle" width="4" height="3">
  <data encoding="base64" compression="zlib">)" +
                                           encoded({0, 0, 0, 0, 0, 0, 0, 4, 2, 2, 3, 2}, "zlib") + R"(</data>
 </layer>
</map>
)";
    const fs::path pack = dir / "mod.res";
    // The pack to write comes first on the command line, then the folder to pack.
    command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
    ASSERT_EQ(r.status, 0) << r.output;
    // The headless start comes before loadResources() here and wherever this file loads a pack.
    headless_start();
    ASSERT_EQ(loadResources(pack.c_str()), 0);
    // The level, the table from the tile properties and the image packed
    // under the tileset's name; Tiled's own files are not packed.
    ASSERT_NE(res_get_map("untitled").data, nullptr);
    EXPECT_NE(res_get_texture("rock").data, nullptr);
    const blob table = res_get_collision("rock");
    ASSERT_EQ(table.size, 16u);
    const auto *flags = static_cast<const uint32_t *>(table.data);
    // A tile without properties has no flags. "solid" alone sets TILE_SEMISOLID too, as tile 1
    // shows, so code that asks for semisolid tiles also finds the solid ones, and a test for a
    // plain one-way tile has to look at both flags.
    EXPECT_EQ(flags[0], 0u);
    EXPECT_EQ(flags[1], TILE_SOLID | TILE_SEMISOLID);
    EXPECT_EQ(flags[2], TILE_SOLID | TILE_SEMISOLID | TILE_HAZARD);
    EXPECT_EQ(flags[3], TILE_SEMISOLID);
    // The tileset file has the same stem as the texture and the collision table, but it must not
    // become a level.
    EXPECT_EQ(res_get_map("rock").data, nullptr);
    const blob level = res_get_map("untitled");
    tile_map *map = tilemap_load(level.data, size_t(level.size));
    ASSERT_NE(map, nullptr);
    // A tile is 8 pixels here, the size of a level cell, so the cells have the map's own
    // coordinates.
    EXPECT_TRUE(tilemap_tile_raw(map, 0, 2) & TILE_SOLID);
    EXPECT_TRUE(tilemap_tile_raw(map, 1, 2) & TILE_SOLID);
    EXPECT_TRUE(tilemap_tile_raw(map, 2, 2) & TILE_HAZARD);
    tilemap_free(map);
    // A pack is a zip archive; -Z1 prints the bare member names, one a line. Comparing the whole
    // listing also shows that neither rock.tsx nor untitled.tmx got in.
    const std::string listing = run("unzip -Z1 " + pack.string()).output;
    EXPECT_EQ(listing, "rock.col\nrock.png\nuntitled.map\n");

    // A hand-written table wins, and says so.
    std::ofstream(mod / "rock.col") << std::string(16, '\n');
    // The table just written has 16 empty lines, one for each tile, so it would take the collision
    // away that the tile properties gave. The comparison below is with the whole output, so a
    // second line would fail it.
    r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "info: rock.col: the hand-written file wins over the tileset's tile properties\n");

    // With --base, the result is a whole game: the base's members stay
    // where the mod does not replace them.
    const fs::path whole = dir / "whole.res";
    r = run(BUILD + "/zobrit-pack --base " + BUILD + "/assets.res " + whole.string() + " " + mod.string());
    ASSERT_EQ(r.status, 0) << r.output;
    headless_start();
    ASSERT_EQ(loadResources(whole.c_str()), 0);
    EXPECT_NE(res_get_texture("kelo").data, nullptr);  // from the base
    EXPECT_NE(res_get_map("caves").data, nullptr);
    EXPECT_NE(res_get_texture("rock").data, nullptr);  // from the mod
    const blob replaced = res_get_map("untitled");
    tile_map *mine = tilemap_load(replaced.data, size_t(replaced.size));
    ASSERT_NE(mine, nullptr);
    // The base has an "untitled" of its own, so finding the level is not enough; the width of 4
    // cells tells that the mod's map is the one in the pack.
    EXPECT_EQ(mine->width, 4u);  // the mod's level, not the base's
    tilemap_free(mine);
}

// Packs a handful of files with one mistake or more in each and expects zobrit-pack --check to
// name them, with errors for what is broken in a level and warnings for what is merely skipped or
// doubtful.
TEST_F(Tiled, CheckNamesWhatTheGameWouldGetWrongWithoutSaying) {
    auto level = [](const std::string &tileset, uint32_t middle, const std::string &entities) {
        // The layer's 12 cells all hold value 1, and the messages below show the level's size: 32
        // by 24 pixels, which is 4x3 cells. middle counts layers from 1; 0 means that no layer is
        // the ground, which is what b.map is for.
        map_spec layout;
        layout.tilesets = {{8, tileset}};
        layout.layers = {std::vector<uint8_t>(12, 1)};
        layout.middle = middle;
        layout.entities = entities;
        return map_bytes(layout);
    };
    const std::string warp_nowhere = entity_group("warp", {{"x", "0"}, {"y", "0"}, {"map", "nowhere"}});
    const std::string warp_outside =
        entity_group("warp", {{"x", "8"}, {"y", "0"}, {"map", "b"}, {"tox", "900"}, {"toy", "10"}});
    // "c" is in the pack but is cut short, so this warp needs another message than the one that
    // leads to a name no pack holds.
    const std::string warp_damaged = entity_group("warp", {{"x", "4"}, {"y", "0"}, {"map", "c"}});
    // c.map keeps its first 40 bytes, so its one layer of 12 cells has 2 bytes left. u.png is
    // 128x8 and so has 16 tiles against the 20 lines of u.col. In d.map every cell is tile 1,
    // which the second line of s.col makes solid, so the walker and the start at (12, 16) both
    // stand inside rock.
    const std::string pack = zip_archive({
        {"a.map", level("nope", 1, entity_group("walkr", {{"x", "3"}, {"y", "4"}}) + warp_nowhere + warp_damaged)},
        {"c.map", level("t", 1, "").substr(0, 40)},
        {"b.map", level("t", 0, warp_outside)},
        {"t.png", png_solid(128, 8, 0x808080FF)},
        {"README", "hello"},
        {"Tiles.PNG", png_solid(8, 8, 0)},
        {"b.tmx", "<map/>"},
        {"u.png", png_solid(128, 8, 0)},
        {"u.col", std::string(20, '\n')},
        {"sfx/jump.wav", "not a sound at all"},
        {"d.map", level("s", 1, entity_group("walker", {{"x", "12"}, {"y", "16"}}) +
                                    entity_group("start", {{"x", "12"}, {"y", "16"}}))},  // in the rock
        {"s.png", png_solid(128, 8, 0x808080FF)},
        {"s.col", std::string("\nsolid\n").append(std::string(14, '\n'))},
    });
    const fs::path path = dir / "mod.res";
    std::ofstream(path, std::ios::binary) << pack;
    command_result r = run(BUILD + "/zobrit-pack --check " + path.string());
    // Six of the findings are errors, and one is enough for a failing status.
    EXPECT_EQ(r.status, 1);
    const std::string p = path.string();
    // A line has to be there whole, from its first word to its newline, but the order of the lines
    // is left open.
    for (const std::string &line : {
             "warn: " + p + ": README: it has no extension, so the game skips it",
             "warn: " + p + ": Tiles.PNG: the game does not know the extension \".PNG\" (extensions are lower case), so it skips it",
             "warn: " + p + ": b.tmx: a Tiled source, which the game skips: pack the folder with zobrit-pack, which compiles maps to .map",
             "warn: " + p + ": u.col: 20 lines, but its tileset has 16 tiles",
             "warn: " + p + ": sfx/jump.wav: not a WAV or Ogg Vorbis sound, so the game skips it",
             "error: " + p + ": a.map: tileset \"nope\" matches no texture: its tiles are invisible and not solid",
             "error: " + p + ": a.map: \"walkr\" at (3, 4) is not a kind the game knows (clock, flier, start, walker, warp)",
             "error: " + p + ": a.map: warp at (0, 0) leads to \"nowhere\", which no pack holds",
             "error: " + p + ": c.map: layer 1 runs past the end of the map (needs 12 bytes, 2 left)",
             "error: " + p + ": a.map: warp at (4, 0) leads to \"c\", which cannot be loaded (see its own error)",
             "warn: " + p + ": b.map: tileset \"t\" has no collision table (t.col): none of its tiles is solid",
             "warn: " + p + ": b.map: no layer is the middle layer: nothing is solid, and the player falls forever",
             "error: " + p + ": b.map: warp at (8, 0) lands at (900, 10), outside \"b\" (32 by 24 pixels)",
             "warn: " + p + ": d.map: the actor standing at (12, 16) starts inside solid tiles, where it can never move: "
                            "move it into the open",
             "warn: " + p + ": d.map: the player's start at (12, 16) is inside solid tiles, where the player can never "
                            "move: move it into the open",
             std::string("warn: no pack holds the level \"untitled\", where the game starts: a pack chosen in the launcher is "
                         "loaded alone, so it must hold the whole game"),
             std::string("warn: no pack holds the texture \"kelo\": a pack chosen in the launcher is loaded alone, so it "
                         "must hold the whole game"),
         })
        EXPECT_NE(r.output.find(line + "\n"), std::string::npos) << line << "\n---\n" << r.output;
    // The total matches the six "error: " lines above, so one error too many would be noticed
    // here. An extra warning would not be.
    EXPECT_NE(r.output.find("6 errors, "), std::string::npos) << r.output;
}

TEST_F(Tiled, TryPlaysTheOpenMapOnTheDefaultPackPlusItsFolder) {
    // A level of the mod's own, named by its file, started where asked.
    const fs::path mod = dir / "mod";
    fs::create_directories(mod);
    // The map is a default level, so its tilesets are known to the default pack, but it gets a
    // file name that no default level has: finding it shows that the mod's folder was added.
    const json m = json::parse(slurp(ZOBRIT_SOURCE_DIR "/assets/levels/caves.tmj"));
    json mine = m;
    for (json &t : mine["tilesets"]) t.erase("image");  // the default pack has the images
    std::ofstream(mod / "cellar.tmj") << mine.dump();
    // Sound opens after the first picture: once the disk audio driver has
    // written something, the game is playing, and SIGTERM closes it.
    command_result r = run("cd " + dir.string() + " && (SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk "
                           "SDL_DISKAUDIOFILE=played.raw " + BUILD + "/zobrit-try mod/cellar.tmj 100,80 & pid=$!; "
                           "n=0; until [ -s played.raw ] || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); done; "
                           "kill -TERM $pid; wait $pid)");
    // A process ended by SIGTERM would be reported as 143 (128 + 15), so 0 means that the signal
    // was taken as a request to quit.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quitting...\n"), std::string::npos) << r.output;  // it played until closed
    EXPECT_EQ(r.output.find("failed"), std::string::npos) << r.output;
}

TEST_F(Tiled, TryWithWatchBuildsTheMapAgainAsItIsSavedAndTheGamePlaysOn) {
    // The tool is given this empty folder as TMPDIR, so that what it leaves behind can be listed
    // at the end without seeing other programs' files.
    const fs::path mod = dir / "mod", temporary = dir / "tmp";
    fs::create_directories(mod);
    fs::create_directories(temporary);
    json m = json::parse(slurp(ZOBRIT_SOURCE_DIR "/assets/levels/caves.tmj"));
    for (json &t : m["tilesets"]) t.erase("image");
    std::ofstream(mod / "cellar.tmj") << m.dump();
    // The changed map differs from the first in one cell, the top left one of the ground. It is
    // written outside the mod folder before the game starts, so copying it over the map is the
    // single save that the tool can notice.
    json changed = m;
    for (json &l : changed["layers"])
        if (l["name"] == "middle") l["data"][0] = 0;
    std::ofstream(dir / "changed.tmj") << changed.dump();
    // The game plays (its sound has started), a save of the map is built and
    // entered again, a save that does not build leaves the game as it was,
    // and a stop ends the game and takes the temporary mod away.
    const std::string wait_for = "w() { n=0; until grep -q \"$1\" log || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); done; }; ";
    // The steps wait for each other through the log: the first save is made once sound has
    // started, the second once "entered again" is in the log, and the stop once "not built again"
    // is. Without the waits two saves could be seen as one. At the end the status, the listing of
    // tmp and the log are printed, in that order, for the checks below.
    command_result r = run("cd " + dir.string() + " && " + wait_for +
                           "(TMPDIR=" + temporary.string() + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk "
                           "SDL_DISKAUDIOFILE=played.raw " + BUILD + "/zobrit-try --watch mod/cellar.tmj 100,80 > log 2>&1 & "
                           "pid=$!; n=0; until [ -s played.raw ] || [ $n -ge 400 ]; do sleep 0.05; n=$((n+1)); done; "
                           "cp changed.tmj mod/cellar.tmj; w 'entered again'; "
                           "echo '{ not json' > mod/cellar.tmj; w 'not built again'; "
                           "kill -TERM $pid; wait $pid; echo status $?; ls tmp; cat log)");
    EXPECT_NE(r.output.find("status 0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("info: the packs were read again: cellar entered again with the player at ("), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("/mod/cellar.tmj: not built again: the game plays on as it was\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("quitting...\n"), std::string::npos) << r.output;
    // ls has printed the temporary folder into the output, so a mod folder that was not removed
    // would show by its name.
    EXPECT_EQ(r.output.find("zobrit-try-"), std::string::npos) << r.output;  // nothing left in the temporary folder
}

TEST_F(Tiled, TheToolsRefuseWhatTheGameWouldRefuse) {
    // Hides the function of the same name within this test: here it only wraps given layers in a
    // map element of the size asked for. The size is what the file claims, whether the data bears
    // it out or not.
    auto tmx = [](uint32_t width, uint32_t height, const std::string &layers) {
        return "<map orientation=\"orthogonal\" width=\"" + std::to_string(width) + "\" height=\"" +
               std::to_string(height) + "\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\">" + layers + "</map>";
    };
    // Layer 0 is called "middle" and the others "l1", "l2" and so on, which are the names the
    // messages below give.
    auto layer = [](int n, uint32_t width, uint32_t height, const std::string &data) {
        return "<layer name=\"" + (n ? "l" + std::to_string(n) : std::string("middle")) + "\" width=\"" +
               std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + data + "</layer>";
    };
    const std::string zlib_zeros = "<data encoding=\"base64\" compression=\"zlib\">eJxjYBgFAAAAmQAB</data>";
    // Three maps past a limit. huge claims 8 layers of 16384x8192 cells in a short file, so it
    // must be refused by the claim, before memory is taken for it. two_big holds real data. many
    // is one layer past the 64 a level can hold.
    std::string huge, two_big, many;
    for (int i = 0; i < 8; i++) huge += layer(i, 16384, 8192, zlib_zeros);  // a few bytes claiming 2^27 tiles each
    // A full layer of 1024x1024 empty cells, 4 MiB of ids before compression. Its data has the
    // right length, so what is wrong with the map is the memory it would need: the message counts
    // 512 MiB for two such layers, 256 bytes a cell, which means the first fills the budget of 256
    // MiB exactly and the second, "l1", is past it.
    const std::string whole = "<data encoding=\"base64\" compression=\"zlib\">" +
                              encoded(std::vector<uint32_t>(1024 * 1024, 0), "zlib") + "</data>";
    for (int i = 0; i < 2; i++) two_big += layer(i, 1024, 1024, whole);
    for (int i = 0; i < 65; i++) many += layer(i, 1, 1, "<data encoding=\"csv\">0</data>");
    // JSON numbers may be larger than an integer type can hold, and converting such a double to an
    // integer is undefined in C++, so the reader has to check the range before it converts.
    json wide = {{"orientation", "orthogonal"}, {"width", 1e20}, {"height", 1}, {"tilewidth", 8}, {"tileheight", 8}};
    // The copies set the width back to 1, so that the reader gets past it to the number the row is
    // about.
    json far_gid = wide;
    far_gid["width"] = 1;
    far_gid["tilesets"] = {{{"firstgid", 1e30}, {"name", "t"}}};
    json huge_id = wide;
    huge_id["width"] = 1;
    huge_id["layers"] = {{{"type", "objectgroup"}, {"name", "o"}, {"objects", {{{"id", 1e300}, {"type", "walker"}}}}}};
    // An edge tileset, marked by a property on the tileset itself and not on its tiles. Two rows
    // below use it where an edge tile cannot be shown as drawn: on a tinted layer and with a tile
    // offset.
    const std::string rim = R"(<tileset firstgid="1" name="rim" tilewidth="8" tileheight="8" tilecount="16" columns="16">)"
                            R"(<properties><property name="edge" type="bool" value="true"/></properties>)"
                            R"(<image source="rim.png" width="128" height="8"/></tileset>)";
    // 2,000 attributes and 70,000 objects are past the limits of 1,024 and 65,536 that the
    // messages name.
    std::string attributes, objects;
    for (int i = 0; i < 2000; i++) attributes += " a" + std::to_string(i) + "=\"1\"";
    for (int i = 0; i < 70000; i++) objects += "{\"name\": \"{ in a string }\"},";
    // In the row "base64 with 2 bytes over" the text has 8 characters of 6 bits, which is 6 bytes:
    // one whole id of 4 bytes and 2 bytes more. The rows about numbers and object counts are .tmj
    // files, the others .tmx.
    struct {
        const char *what, *file;
        std::string text, says;
    } cases[] = {
        {"compressed data claiming gigabytes", "huge.tmx", tmx(16384, 8192, huge),
         "layer \"middle\": the map's tile layers would need more than the game's budget of 256 MiB"},
        {"layers past the layer budget", "big.tmx", tmx(1024, 1024, two_big),
         "layer \"l1\": the map's tile layers would need 512 MiB, more than the game's budget of 256 MiB"},
        {"65 layers", "many.tmx", tmx(1, 1, many), "65 tile layers, more than the 64 a level can hold"},
        {"base64 with 2 bytes over", "odd.tmx", tmx(1, 1, layer(0, 1, 1, "<data encoding=\"base64\">AAAAAAAA</data>")),
         "layer \"middle\": the data is 6 bytes, not whole 4-byte tile ids"},
        {"a width past 64 bits", "wide.tmj", wide.dump(), "width is out of range"},
        {"a firstgid past 64 bits", "gid.tmj", far_gid.dump(), "firstgid is out of range"},
        {"an object id past 64 bits", "id.tmj", huge_id.dump(), "id is out of range"},
        {"2,000 attributes on one element", "attrs.tmx", "<map" + attributes + "/>",
         "an element with more than 1024 attributes"},
        {"70,000 JSON objects", "objects.tmj", "{\"properties\": [" + objects + "{}]}", "more than 65536 objects"},
        {"an edge tile on a tinted layer", "tinted.tmx",
         tmx(1, 1, rim + "<layer name=\"middle\" width=\"1\" height=\"1\" tintcolor=\"#ff0000\"><data encoding=\"csv\">1</data></layer>"),
         "layer \"middle\": tile at (0, 0): an edge tile on a faded or tinted layer"},
        {"an edge tileset with a tile offset", "moved.tmx",
         tmx(1, 1, std::string(rim).insert(rim.find("<image"), "<tileoffset x=\"0\" y=\"4\"/>") + layer(0, 1, 1, "<data encoding=\"csv\">1</data>")),
         "tileset \"rim\": the edge tileset has a tile offset"},
        {"a tint that is no colour", "tint.tmx", tmx(1, 1, "<layer name=\"middle\" width=\"1\" height=\"1\" tintcolor=\"red\"><data encoding=\"csv\">0</data></layer>"),
         "layer \"middle\": tint colour \"red\" is not #rrggbb or #aarrggbb"},
    };
    for (const auto &c : cases) {
        std::ofstream(dir / c.file) << c.text;
        std::string error;
        // A refused map gives no bytes at all, so a half-made level cannot be taken for a good
        // one.
        EXPECT_EQ(compile_file(dir / c.file, &error), "") << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(Tiled, ToolsReadAndWriteOnlyRegularFiles) {
    // A mod folder whose tileset image is whatever the row names; a map and a
    // pack to point the other tools at; a FIFO and a symlink beside them.
    const fs::path mod = dir / "mod", fifo = dir / "fifo", notes = dir / "notes.txt";
    fs::create_directories(mod);
    // Opening a FIFO for reading waits until something opens it for writing, and nothing here
    // does. A tool that opened it before looking at its kind would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(notes) << "not an image\n";
    std::ofstream(dir / "tiles.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    // Writes a one-cell map into the mod folder whose tileset takes its picture from the given
    // path. An absolute path is used as it is; "../tiles.png" is relative to the mod folder and
    // leads to the good picture beside it.
    auto level_with_image = [&](const std::string &image) {
        json m = {{"orientation", "orthogonal"}, {"width", 1}, {"height", 1}, {"tilewidth", 8}, {"tileheight", 8},
                  {"infinite", false},
                  {"tilesets", {{{"firstgid", 1}, {"name", "t"}, {"image", image}, {"imagewidth", 128},
                                 {"imageheight", 8}, {"tilewidth", 8}, {"tileheight", 8}, {"tilecount", 16}}}},
                  {"layers", {{{"type", "tilelayer"}, {"name", "middle"}, {"width", 1}, {"height", 1}, {"data", {1}}}}}};
        std::ofstream(mod / "untitled.tmj") << m.dump();
    };
    const std::string pack = (dir / "out.res").string(), map = (mod / "untitled.tmj").string();
    const std::string pack_tool = BUILD + "/zobrit-pack ", mapc = BUILD + "/zobrit-mapc ";
    // The link points to a file that does not exist yet, so the last row has to create real.res
    // through it.
    fs::create_symlink(dir / "real.res", dir / "link.res");
    // A row with an image writes the map anew before its command runs; a row with an empty one
    // leaves the map of the row before, so its command must fail before that map matters. The
    // output is compared as a whole.
    struct {
        const char *what;
        std::string image;  // the tileset's image, for the rows that pack the folder
        std::string command;
        int status;
        std::string says;  // the whole output
    } cases[] = {
        {"a text file as the image", notes.string(), pack_tool + pack + " " + mod.string(), 1,
         "error: " + map + ": tileset \"t\": image " + notes.string() + ": unknown image format\n"},
        {"a device as the image", "/dev/zero", pack_tool + pack + " " + mod.string(), 1,
         "error: " + map + ": tileset \"t\": image /dev/zero: not a regular file (a device)\n"},
        {"a FIFO as the image", fifo.string(), pack_tool + pack + " " + mod.string(), 1,
         "error: " + map + ": tileset \"t\": image " + fifo.string() + ": not a regular file (a FIFO)\n"},
        {"a folder as the image", "/", pack_tool + pack + " " + mod.string(), 1,
         "error: " + map + ": tileset \"t\": image /: not a regular file (a folder)\n"},
        {"a device as the map", "", mapc + "/dev/urandom " + (dir / "x.map").string(), 1,
         "error: /dev/urandom: not a regular file (a device)\n"},
        {"a FIFO as the base pack", "", pack_tool + "--base " + fifo.string() + " " + pack + " " + mod.string(), 1,
         "error: " + fifo.string() + ": not a regular file (a FIFO)\n"},
        {"a device as the output", "../tiles.png", pack_tool + "/dev/full " + mod.string(), 1,
         "error: /dev/full: will not write over a device\n"},
        {"a folder as the output", "../tiles.png", mapc + map + " " + dir.string(), 1,
         "error: " + dir.string() + ": will not write over a folder\n"},
        {"a symlink as the output: its target is written", "../tiles.png",
         pack_tool + (dir / "link.res").string() + " " + mod.string(), 0, ""},
    };
    for (const auto &c : cases) {
        if (!c.image.empty()) level_with_image(c.image);
        // timeout ends a command that reads a FIFO or an endless device for 10 seconds, and its
        // own status is then 124, which no row expects. So a tool that hangs fails its row and
        // does not stop the tests.
        command_result r = run("timeout 10 " + c.command);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.output;
        EXPECT_EQ(without_info(r.output), c.says) << c.what;
    }
    // A tool that writes a new file and renames it over the output would replace the link by a
    // plain file. The link has to stay, the target has to hold the pack, and /dev/full has to be
    // the device it was.
    EXPECT_TRUE(fs::is_symlink(dir / "link.res"));
    EXPECT_GT(fs::file_size(dir / "real.res"), 0u);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(Tiled, TheGroundLayerIsFoundHoweverTheMapMarksIt) {
    // Tile 1 is plain, tile 2 solid; hidden layers are left out.
    const std::string tileset = R"(<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="16" columns="16">
 <image source="t.png" width="128" height="8"/>
 <tile id="1"><properties><property name="solid" type="bool" value="true"/></properties></tile></tileset>)";
    // A layer of 2x1 cells. extra goes into the tag as it is and so starts with a space.
    auto layer = [](const std::string &name, const std::string &cells, const std::string &extra = "") {
        return "<layer name=\"" + name + "\" width=\"2\" height=\"1\"" + extra + "><data encoding=\"csv\">" + cells +
               "</data></layer>";
    };
    // The one way to choose a ground that is called something else: a property "middle" set on the
    // layer. Its row puts solid tiles into another layer to show that the mark outweighs them.
    const std::string marked = "<layer name=\"ground\" width=\"2\" height=\"1\"><properties><property name=\"middle\" "
                               "type=\"bool\" value=\"true\"/></properties><data encoding=\"csv\">1,1</data></layer>";
    // The rows run from the strongest sign to the weakest: the name "middle" or the property, then
    // tiles with collision, then a telling name, then the number of tiles. So "Ground" wins over a
    // fuller "sky", "b" over "a" with two cells drawn against one, and "Platforms 2" over two
    // fuller layers. "Background" has the word ground in it and is still not taken. middle counts
    // the layers that are written, from 1.
    struct {
        const char *what;
        std::string layers;
        uint32_t middle, layer_count;  // 0: refused
        std::string says;              // the line that says which was chosen and why, or the refusal
    } cases[] = {
        {"named middle", layer("back", "1,1") + layer("middle", "1,1"), 2, 2, ""},
        {"named in another case", layer("back", "1,1") + layer("Middle", "1,1"), 2, 2, ""},
        {"marked with the property", layer("back", "2,2") + marked + layer("front", "1,1"), 2, 3, ""},
        {"the only layer with solid tiles", layer("sky", "1,1") + layer("Ground", "2,0") + layer("grass", "1,0"), 2, 3,
         "layer \"Ground\" is the ground the actors stand on (its tiles carry collision); name another \"middle\" to choose it"},
        {"a hidden middle is left out", layer("middle", "1,1", " visible=\"0\"") + layer("Ground", "2,2"), 1, 1,
         "layer \"Ground\" is the ground the actors stand on (its tiles carry collision)"},
        // Maps saved for other games: what their layers' names and tiles say.
        {"of two layers with solid tiles the fuller", layer("a", "2,0") + layer("b", "1,2"), 2, 2,
         "layer \"b\" is the ground the actors stand on (its tiles carry collision)"},
        {"a name that says ground", layer("Background", "1,1") + layer("Platforms 2", "1,0") + layer("Decor", "1,1"), 2, 3,
         "layer \"Platforms 2\" is the ground the actors stand on (its name says so)"},
        {"else the layer with the most tiles", layer("Tile Layer 1", "1,0") + layer("Tile Layer 2", "1,1"), 2, 2,
         "layer \"Tile Layer 2\" is the ground the actors stand on (it has the most tiles)"},
        {"only an object layer: a blank ground", "<objectgroup name=\"o\"/>", 1, 1,
         "the map has no tile or image layer: the level has one blank layer, \"ground\""},
    };
    std::ofstream(dir / "t.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    for (const auto &c : cases) {
        const fs::path path = dir / "ground.tmx";
        std::ofstream(path) << "<map orientation=\"orthogonal\" width=\"2\" height=\"1\" tilewidth=\"8\" "
                               "tileheight=\"8\" infinite=\"0\">" + tileset + c.layers + "</map>";
        std::string error;
        tiled_map map;
        tiled_level built;
        // tiled_build is called in place of compile_file() because the reason for the choice is in
        // its notes.
        const bool made = tiled_read(path, &map, &error) == 0 && tiled_build(map, &built, &error) == 0;
        const std::string level = made ? built.map : "";
        if (!c.middle) {
            EXPECT_EQ(level, "") << c.what;
            EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
            continue;
        }
        // A ground that the map names itself needs no word, so there must be no note at all.
        // Otherwise the first note has to begin with the expected text; more may follow.
        if (c.says.empty()) EXPECT_TRUE(built.notes.empty()) << c.what;
        else EXPECT_TRUE(!built.notes.empty() && built.notes[0].find(c.says) == 0) << c.what << ": "
                         << (built.notes.empty() ? "no note" : built.notes[0]);
        map_header header;
        ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0) << c.what << ": " << error;
        EXPECT_EQ(header.middle, c.middle) << c.what;
        EXPECT_EQ(header.layer_count, c.layer_count) << c.what;
    }
}

TEST_F(Tiled, TheGroundCollidesWithWhatTheMapMarksOrElseWithWhatItDraws) {
    // A map of 3x2 cells, its ground on the bottom row, and no tile with
    // collision: the shapes of a layer named for collision (hidden ones too)
    // are solid; without them, the ground's drawn cells are; a map of a
    // picture stands on it; a map of objects alone gets a blank ground. Each
    // marks a start over a solid cell, so the build need not find one.
    const std::string tileset = R"(<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="16" columns="16"><image source="t.png" width="128" height="8"/></tileset>)";
    // Two rows of three cells: an empty one and 1, 0, 1 below it. With the drawn cells as
    // collision the bottom row is "S.S".
    const std::string ground = R"(<layer name="Tile Layer 1" width="3" height="2"><data encoding="csv">0,0,0,1,0,1</data></layer>)";
    // Puts a start at pixel x on the line between the two rows (y = 8), so that 4, 12 and 20 stand
    // over cells 0, 1 and 2 of the bottom row. The rows below choose the one over their solid
    // cell.
    const auto start = [](int x) {
        return "<objectgroup name=\"spawn\"><object id=\"9\" class=\"start\" x=\"" + std::to_string(x) + "\" y=\"8\"/></objectgroup>";
    };
    // The wall covers cell (1, 1) exactly. The last row's shape covers pixels 17 to 20 by 10 to
    // 13, a small part of cell (2, 1), and the whole cell becomes solid. The picture is 8x8 and
    // moved down by 8, so it is drawn over cell (0, 1) and nothing else.
    struct {
        const char *what;
        std::string layers;
        const char *solid;  // per cell of the bottom row
        const char *says;   // the start of the note that says where collision came from
    } cases[] = {
        {"the drawn cells", ground + start(4), "S.S", "no tile carries collision and no layer of shapes is named for it"},
        {"a hidden layer of walls", ground + R"(<objectgroup name="Walls" visible="0"><object id="1" x="8" y="8" width="8" height="8"/></objectgroup>)" + start(12),
         ".S.", "no tile carries collision: the 1 shapes of layer \"Walls\" are solid"},
        {"a picture alone", R"(<imagelayer name="scene" offsety="8"><image source="p.png" width="8" height="8"/></imagelayer>)" + start(4), "S..",
         "no tile carries collision and no layer of shapes"},
        {"objects alone", R"(<objectgroup name="collision"><object id="1" x="17" y="10" width="3" height="3"/></objectgroup>)" + start(20),
         "..S", "no tile carries collision: the 1 shapes of layer \"collision\" are solid"},
    };
    for (const auto &c : cases) {
        const fs::path mod = dir / "mod";
        fs::remove_all(mod);
        fs::create_directories(mod);
        std::ofstream(mod / "t.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
        std::ofstream(mod / "p.png", std::ios::binary) << png_solid(8, 8, 0x808080FF);
        std::ofstream(mod / "hut.tmx") << "<map orientation=\"orthogonal\" width=\"3\" height=\"2\" tilewidth=\"8\" "
                                          "tileheight=\"8\" infinite=\"0\">" + tileset + c.layers + "</map>";
        const fs::path pack = dir / "hut.res";
        const command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
        // Shapes the ground collides with are used, not left out.
        EXPECT_EQ(r.output.find("left out"), std::string::npos) << c.what << ": " << r.output;
        headless_start();
        ASSERT_EQ(loadResources(pack.c_str()), 0) << c.what;
        tile_map *map = tilemap_load(res_get_map("hut").data, size_t(res_get_map("hut").size));
        ASSERT_NE(map, nullptr) << c.what;
        // One letter a cell of the bottom row. The & binds tighter than ?:, so the flag is tested
        // before the letter is chosen.
        std::string solid;
        for (unsigned x = 0; x < 3; x++) solid += tilemap_tile_raw(map, x, 1) & TILE_SOLID ? 'S' : '.';
        EXPECT_EQ(solid, c.solid) << c.what;
        // The upper row is empty in each map, so a solid cell there would mean that a shape or
        // picture was placed a row too high.
        for (unsigned x = 0; x < 3; x++) EXPECT_FALSE(tilemap_tile_raw(map, x, 0) & TILE_SOLID) << c.what;
        tilemap_free(map);
    }
}

TEST_F(Tiled, AMapMadeForAnotherGameIsPlayedFromWhereThePlayerCanStand) {
    // Maps of 8x8 cells drawn with tile 1 ('#') and tile 2 ('o'), none with
    // collision, so the drawn ground is solid. Where the game begins the
    // player (40, 64) is cell (5, 7) standing on row 8.
    const auto rows_of = [](int width, int height, std::vector<std::pair<int, std::string>> drawn) {
        // An empty map with some rows drawn over it; a row is given as its index and its text.
        std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
        for (const auto &[y, row] : drawn) rows[size_t(y)] = row;
        return rows;
    };
    const std::string full(20, '#'), band(20, 'o');
    // The other way round from rows_of: tile 1 everywhere, with some rows replaced. That is the
    // look of a map seen from above, where the floor is drawn too.
    const auto filled = [&](int height, std::vector<std::pair<int, std::string>> drawn) {
        std::vector<std::string> rows(size_t(height), full);
        for (const auto &[y, row] : drawn) rows[size_t(y)] = row;
        return rows;
    };
    // A row index times 8 is the height a player stands at: ground in row 20 gives y = 160, and x
    // = 4 is the middle of the first column. The spawn at (48, 140) of 16x16 has its feet at (48 +
    // 8, 140 + 16) = (56, 156). The spawn at x = 150 is over column 18, past the ten drawn ones,
    // so the first standing place is used. In the floor row 12 x 20 = 240 cells less the band of
    // 20 leave 220 that are open.
    struct {
        const char *what;
        std::string layer;  // the ground's name
        std::vector<std::string> rows;
        std::string objects;  // an object layer's insides
        int x, y;             // where the player begins
        const char *solid;    // the ground's solid rows, one letter a row: 'S' all, '.' none
        const char *says;     // the note of what the build decided, "" for none
    } cases[] = {
        {"ground the game's start lands on", "Tile Layer 1", rows_of(20, 12, {{9, full}}), "", 40, 64, ".........S..", ""},
        {"ground far below: the first place to stand", "Tile Layer 1", rows_of(20, 24, {{20, full}}), "", 4, 160,
         "....................S...", "the player would not land from the game's start (40, 64): it starts at (4, 160)"},
        {"a map that names its ground gets what it draws", "middle", rows_of(20, 24, {{20, full}}), "", 40, 64,
         "....................S...", ""},
        {"... but for a start over nothing at all", "middle", rows_of(20, 24, {{20, std::string(3, '#') + std::string(17, '.')}}),
         "", 4, 160, "....................?...", "the player would not land from the game's start (40, 64): it starts at (4, 160)"},
        {"a spawn by class", "Tile Layer 1", rows_of(20, 24, {{20, full}}), R"(<object id="1" type="SPAWN" x="50" y="150"/>)",
         50, 150, "....................S...", "the player starts at the map's start (50, 150)"},
        {"a spawn by name, feet at its bottom middle", "Tile Layer 1", rows_of(20, 24, {{20, full}}),
         R"(<object id="1" name="Player Start" x="48" y="140" width="16" height="16"/>)", 56, 156, "....................S...",
         "the player starts at the map's start (56, 156)"},
        {"a spawn by a property's name", "Tile Layer 1", rows_of(20, 24, {{20, full}}),
         R"(<object id="1" x="90" y="152"><properties><property name="player_spawn" value="x"/></properties></object>)", 90,
         152, "....................S...", "the player starts at the map's start (90, 152)"},
        {"a spawn over nothing: the first place to stand", "Tile Layer 1", rows_of(20, 24, {{20, std::string(10, '#') + std::string(10, '.')}}),
         R"(<object id="1" type="spawn" x="150" y="20"/>)", 4, 160, "....................?...",
         "the player would fall from the map's start (150, 20): it starts at (4, 160)"},
        {"a floor seen from above: its most common tile is open", "Ground", filled(12, {{8, band}}), "", 40, 64,
         "........S...", "but for the 220 of its 240 cells that show its most common tile (1)"},
        {"nothing to stand on: an invisible floor", "Tile Layer 1", filled(12, {}), "", 40, 64, "...........S",
         "nothing in the level holds the player up: the bottom row of the ground is solid"},
    };
    for (const auto &c : cases) {
        // The folder is made anew for each row, so that no file of the row before is packed with
        // this one.
        const fs::path mod = dir / "mod";
        fs::remove_all(mod);
        fs::create_directories(mod);
        std::ofstream(mod / "t.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
        // The letters become ids: 1 for '#', 2 for 'o' and 0 for '.'. The comma is put in front of
        // an id when something is there already, so none stands at the end.
        std::string cells;
        for (const std::string &row : c.rows)
            for (char ch : row) cells += std::string(cells.empty() ? "" : ",") + (ch == '#' ? "1" : ch == 'o' ? "2" : "0");
        const std::string width = std::to_string(c.rows[0].size()), height = std::to_string(c.rows.size());
        std::ofstream(mod / "far.tmx")
            << "<map orientation=\"orthogonal\" width=\"" + width + "\" height=\"" + height +
                   "\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\">"
                   R"(<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="16" columns="16"><image source="t.png" width="128" height="8"/></tileset>)"
                   "<layer name=\"" + c.layer + "\" width=\"" + width + "\" height=\"" + height +
                   "\"><data encoding=\"csv\">" + cells + "</data></layer><objectgroup name=\"things\">" + c.objects +
                   "</objectgroup></map>";
        const fs::path pack = dir / "far.res";
        const command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.output;
        // A row without a note expects the build to be silent about the start, so that word must
        // not be in the output at all. Other lines, such as the one on where collision came from,
        // may be.
        if (*c.says) EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
        else EXPECT_EQ(r.output.find("start"), std::string::npos) << c.what << ": " << r.output;
        headless_start();
        ASSERT_EQ(loadResources(pack.c_str()), 0) << c.what;
        // The position goes in as the game's own start and comes out as where the player begins,
        // so a level without a start leaves the defaults in place, as the first row with (40, 64)
        // shows.
        int x = DEFAULT_START_X, y = DEFAULT_START_Y;
        why_buffer why = {};
        ASSERT_EQ(level_enter_first("far", &x, &y, false, &why), 0) << c.what << ": " << why.text;
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
        std::string solid;
        // Entering the level made it the live one, so the cells are read from the global tilemap.
        // A row of cells counts as 'S' when all are solid, '.' when none is and '?' in between,
        // which is what a row drawn in part gives.
        for (unsigned row = 0; row < tilemap->height; row++) {
            unsigned count = 0;
            for (unsigned col = 0; col < tilemap->width; col++) count += (tilemap_tile_raw(tilemap, col, row) & TILE_SOLID) != 0;
            solid += count == tilemap->width ? 'S' : count == 0 ? '.' : '?';
        }
        EXPECT_EQ(solid, c.solid) << c.what;
    }
}

TEST_F(Tiled, ShapesFromTheTilesetCollisionEditorMakeThePiecesTheyCoverSolid) {
    // 16x16 tiles: tile 0's shape covers its bottom half, tile 1's triangle
    // its top-left piece. A level of 4x2 cells; flipped, tile 0 is solid on
    // top (and the level is baked). TMX and JSON say the same.
    const std::string tsx_tiles =
        R"(<tile id="0"><objectgroup><object id="1" x="0" y="8" width="16" height="8"/></objectgroup></tile>)"
        R"(<tile id="1"><objectgroup><object id="1" x="0" y="0"><polygon points="0,0 8,0 0,8"/></object></objectgroup></tile>)";
    // The same two shapes in JSON, where the points of a polygon are objects with x and y and not
    // a text of pairs.
    const json json_tiles = json::array(
        {json{{"id", 0}, {"objectgroup", {{"objects", json::array({json{{"x", 0}, {"y", 8}, {"width", 16}, {"height", 8}}})}}}},
         json{{"id", 1},
              {"objectgroup", {{"objects", json::array({json{{"x", 0}, {"y", 0}, {"polygon", json::array({json{{"x", 0}, {"y", 0}},
                                                                                                          json{{"x", 8}, {"y", 0}},
                                                                                                          json{{"x", 0}, {"y", 8}}})}}})}}}}});
    // A map of two tiles with a tileset of 8. It hides the function of the same name in this test.
    auto tmx = [&](const std::string &cells) {
        return "<map orientation=\"orthogonal\" width=\"2\" height=\"1\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\">"
               "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"8\" columns=\"8\">"
               "<image source=\"t.png\" width=\"128\" height=\"16\"/>" + tsx_tiles + "</tileset>"
               "<layer name=\"middle\" width=\"2\" height=\"1\"><data encoding=\"csv\">" + cells + "</data></layer></map>";
    };
    json ts = {{"firstgid", 1}, {"name", "t"}, {"image", "t.png"}, {"imagewidth", 128}, {"imageheight", 16}, {"tilewidth", 16},
               {"tileheight", 16}, {"tilecount", 8}, {"columns", 8}, {"tiles", json_tiles}};
    json m = {{"orientation", "orthogonal"}, {"width", 2}, {"height", 1}, {"tilewidth", 16}, {"tileheight", 16}, {"infinite", false},
              {"tilesets", json::array({ts})},
              {"layers", json::array({json{{"type", "tilelayer"}, {"name", "middle"}, {"width", 2}, {"height", 1}, {"data", {1, 2}}}})}};
    // A tile covers 2x2 cells of the level. Tile 0's lower half is its two bottom cells, so the
    // first two columns are empty above and solid below; tile 1's triangle touches its top left
    // cell, and the whole cell becomes solid. In the second row 1073741825 is id 1 with the
    // vertical flip flag (1073741824 + 1), which moves tile 0's solid half to the top row.
    struct {
        const char *what, *file;
        std::string text;
        const char *rows;  // the level's two rows of four cells
    } cases[] = {
        {"as drawn", "hut.tmx", tmx("1,2"), "..S.|SS.."},
        {"tile 0 flipped upside down", "hut.tmx", tmx("1073741825,2"), "SSS.|...."},
        {"saved as JSON", "hut.tmj", m.dump(), "..S.|SS.."},
    };
    for (const auto &c : cases) {
        const fs::path mod = dir / "mod";
        // Needed as well as tidy: hut.tmx and hut.tmj side by side would both make the level
        // "hut", which zobrit-pack refuses.
        fs::remove_all(mod);
        fs::create_directories(mod);
        std::ofstream(mod / "t.png", std::ios::binary) << png_solid(128, 16, 0x808080FF);
        std::ofstream(mod / c.file) << c.text;
        const fs::path pack = dir / "hut.res";
        const command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.output;
        headless_start();
        ASSERT_EQ(loadResources(pack.c_str()), 0) << c.what;
        tile_map *map = tilemap_load(res_get_map("hut").data, size_t(res_get_map("hut").size));
        ASSERT_NE(map, nullptr) << c.what;
        std::string rows;
        // The two rows are joined with a bar between them, so that one comparison shows the whole
        // level.
        for (unsigned y = 0; y < 2; y++) {
            for (unsigned x = 0; x < 4; x++) rows += tilemap_tile_raw(map, x, y) & TILE_SOLID ? 'S' : '.';
            if (y == 0) rows += '|';
        }
        EXPECT_EQ(rows, c.rows) << c.what;
        tilemap_free(map);
    }
}

TEST_F(Tiled, ALevelIsNamedByItsMapsFileNameWhereverItLies) {
    const fs::path mod = dir / "mod";
    fs::create_directories(mod / "maps");
    fs::create_directories(mod / "more");
    std::ofstream(mod / "t.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    // The image is named from the map's folder, so "../t.png" leads from maps back to the mod
    // folder, and the same text serves the map in more.
    json tileset = {{"name", "t"}, {"image", "../t.png"}, {"imagewidth", 128}, {"imageheight", 8}, {"tilewidth", 8},
                    {"tileheight", 8}, {"tilecount", 16}, {"columns", 16}};
    json m = {{"orientation", "orthogonal"}, {"width", 1}, {"height", 1}, {"tilewidth", 8}, {"tileheight", 8},
              {"infinite", false}, {"tilesets", {tileset}},
              {"layers", {{{"type", "tilelayer"}, {"name", "middle"}, {"width", 1}, {"height", 1}, {"data", {0}}}}}};
    // firstgid is added to the map's copy only. The tileset by itself is written to a file further
    // down, and a tileset file has no such number.
    m["tilesets"][0]["firstgid"] = 1;
    std::ofstream(mod / "maps" / "level1.tmj") << m.dump();
    std::ofstream(mod / "maps" / "old.json") << m.dump();  // as Tiled up to 1.8 saved maps
    // A .json file may be a map or a tileset, and nothing in its name tells which; the tileset
    // says so in its "type". The maps here have no "type" and are still taken as maps.
    tileset["type"] = "tileset";
    std::ofstream(mod / "maps" / "t.json") << tileset.dump();  // and tilesets
    const fs::path pack = dir / "mod.res";
    command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
    ASSERT_EQ(r.status, 0) << r.output;
    headless_start();
    ASSERT_EQ(loadResources(pack.c_str()), 0);
    EXPECT_NE(res_get_map("level1").data, nullptr);
    EXPECT_NE(res_get_map("old").data, nullptr);
    // The folder is not part of a level's name, so a warp to "level1" works wherever the map lies,
    // and the price is that two files of one name clash, as below.
    EXPECT_EQ(res_get_map("maps/level1").data, nullptr);
    // Two maps that would make one level: refused, naming both.
    std::ofstream(mod / "more" / "level1.tmj") << m.dump();
    r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(without_info(r.output), "error: " + (mod / "maps" / "level1.tmj").string() + " and " + (mod / "more" / "level1.tmj").string() +
                            " both make the level \"level1\": a level is named by its map's file name without folders, so "
                            "rename one\n");
}

TEST_F(Tiled, TilesOfAnyMultipleOfEightAreCutIntoCells) {
    // A 16x16 map over a 128x32 tileset of 16x16 tiles (8 a row): tile 9 is
    // solid. Its cells 1 and 10 become 2x2 cells each.
    auto map_of = [](int map_tile, int set_tile) {
        // The tile sizes are arguments, so the same picture can be cut to the grid or off it. Tile
        // 9 is the second tile of the second row when 16x16 tiles stand 8 to a row, and the map
        // shows it as id 10.
        json solid = {{"name", "solid"}, {"type", "bool"}, {"value", true}};
        json tile9 = {{"id", 9}, {"properties", json::array({solid})}};
        json tileset = {{"firstgid", 1}, {"name", "big"}, {"image", "big.png"}, {"imagewidth", 128}, {"imageheight", 32},
                        {"tilewidth", set_tile}, {"tileheight", set_tile}, {"tilecount", 16}, {"columns", 8},
                        {"tiles", json::array({tile9})}};
        json ground = {{"type", "tilelayer"}, {"name", "middle"}, {"width", 2}, {"height", 1}, {"data", {1, 10}}};
        json walker = {{"id", 1}, {"type", "walker"}, {"x", 20}, {"y", 16}, {"point", true}};
        json actors = {{"type", "objectgroup"}, {"name", "o"}, {"objects", json::array({walker})}};
        return json{{"orientation", "orthogonal"}, {"width", 2}, {"height", 1}, {"tilewidth", map_tile},
                    {"tileheight", map_tile}, {"infinite", false}, {"tilesets", json::array({tileset})},
                    {"layers", json::array({ground, actors})}};
    };
    // No big.png is there yet. At 16 pixels the tiles fall on the level's cells, so the map
    // compiles from the numbers alone.
    std::ofstream(dir / "big.tmj") << map_of(16, 16).dump();
    tiled_map map;
    std::string level, error;
    ASSERT_EQ(tiled_read(dir / "big.tmj", &map, &error), 0) << error;
    ASSERT_EQ(tiled_compile(map, &level, &error), 0) << error;
    map_header header;
    ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0);
    EXPECT_EQ(header.width, 4u);
    EXPECT_EQ(header.height, 2u);
    // The picture is 16 cells wide. Tile 0 is cells 0 and 1 with 16 and 17 below them. Tile 9
    // begins at pixel (16, 16), cell (2, 2), which is 2 x 16 + 2 = 34, so it is 34 and 35 with 50
    // and 51 below. The level's first row takes the upper halves of both tiles, the second row the
    // lower ones.
    EXPECT_EQ(std::vector<uint8_t>(header.tiles, header.tiles + 8), (std::vector<uint8_t>{0, 1, 34, 35, 16, 17, 50, 51}));
    // The length is given because the text has zero bytes in it; 18 counts the literal's own
    // closing zero. The literal is cut into pieces because a digit right after \0 would be read as
    // part of an octal escape.
    EXPECT_NE(level.find(std::string("walker\0x\0" "20\0y\0" "16\0", 18)), std::string::npos);  // objects keep their pixels
    // The collision table has a line for each 8x8 piece: tile 9's four are solid.
    const std::string table = tiled_collision(map.tilesets[0]);
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = table.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(table.substr(at, next - at));
    // The picture has 16 x 4 = 64 cells, and the table has a line for each, empty ones included,
    // since a line's place is what ties it to its cell.
    ASSERT_EQ(lines.size(), 64u);
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], (i == 34 || i == 35 || i == 50 || i == 51) ? "solid" : "") << i;

    // Other sizes are drawn and cut: the level is the map's pixels rounded up.
    struct {
        int map_tile, set_tile;
        uint32_t width, height;
    } drawn[] = {{12, 12, 3, 2}, {32, 16, 8, 4}, {20, 16, 5, 3}};
    // The map is 2x1 tiles: at 12 pixels it is 24x12, so 3 cells by 1.5, rounded up to 2; at 20 it
    // is 40x20, so 5 by 2.5, rounded up to 3. The picture is written now because levels like these
    // are made from its pixels.
    for (const auto &c : drawn) {
        std::ofstream(dir / "big.tmj") << map_of(c.map_tile, c.set_tile).dump();
        std::ofstream(dir / "big.png", std::ios::binary) << png_solid(128, 32, 0x808080FF);
        level = compile_file(dir / "big.tmj", &error);
        ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0) << c.map_tile << ": " << error;
        EXPECT_EQ(header.width, c.width) << c.map_tile;
        EXPECT_EQ(header.height, c.height) << c.map_tile;
    }
}

TEST_F(Tiled, GroupsOffsetsAndOpacityAreWhatTiledShowsOrOneLine) {
    // A 4x2 map of one 8x8 tileset; "middle" holds tile 1 at its first cell.
    // Its parallax origin is the picture's middle, where a layer's factor
    // does not move it.
    const std::string tileset = R"(<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="16" columns="16"><image source="t.png" width="128" height="8"/></tileset>)";
    // Id 2 in the first cell is tile 1, which the level stores as 1 where the map needs no
    // drawing. Following that single 1 shows where offsets move the layer.
    auto middle = [](const std::string &attributes) {
        return "<layer name=\"middle\" width=\"4\" height=\"2\"" + attributes +
               "><data encoding=\"csv\">2,0,0,0,0,0,0,0</data></layer>";
    };
    const std::string walker = R"(<objectgroup name="o"><object id="1" class="walker" x="4" y="8"/></objectgroup>)";
    // In the second row the offsets add up to 16 pixels right and 8 down, two columns and one row,
    // which is index 4 + 2 in a level 4 cells wide. The walker is in the group but not in the
    // layer, so it moves by the group's 8 pixels alone, from 4 to 12. The lengths given for
    // walker_at take in a closing zero, so that a "y" of 8 is not found in 80.
    struct {
        const char *what;
        std::string layers;
        std::string says;               // empty: it compiles
        int first_cell;                 // where tile 1 lands, as an index of the level's cells
        float parallax_x;
        std::string walker_at;          // "x\0X\0y\0Y"
    } cases[] = {
        {"as it is", middle("") + walker, "", 0, 1.0f, std::string("x\0" "4\0y\0" "8", 8)},
        {"a group's offset and the layer's add up", "<group offsetx=\"8\">" + middle(" offsetx=\"8\" offsety=\"8\"") +
                                                        walker + "</group>",
         "", 4 + 2, 1.0f, std::string("x\0" "12\0y\0" "8", 9)},
        {"parallax factors multiply", "<group parallaxx=\"0.5\">" + middle(" parallaxx=\"0.5\"") + "</group>", "", 0, 0.25f, ""},
        {"a hidden group is left out", "<group visible=\"0\"><layer name=\"sketch\" width=\"4\" height=\"2\"><data "
                                       "encoding=\"csv\">1,1,1,1,1,1,1,1</data></layer></group>" + middle(""),
         "", 0, 1.0f, ""},
        {"an offset past any map", middle(" offsetx=\"1e12\""), "layer \"middle\": offset (1000000000000, 0) is past any map", 0, 0, ""},
        {"an image layer whose image is missing", "<imagelayer name=\"sky\"><image source=\"sky.png\"/></imagelayer>" + middle(""),
         "layer \"sky\": image " + (dir / "sky.png").string() + ": cannot be opened", 0, 0, ""},
    };
    for (const auto &c : cases) {
        const fs::path path = dir / "groups.tmx";
        std::ofstream(path) << "<map orientation=\"orthogonal\" width=\"4\" height=\"2\" tilewidth=\"8\" tileheight=\"8\" "
                               "infinite=\"0\" parallaxoriginx=\"80\" parallaxoriginy=\"45\">" + tileset + c.layers + "</map>";
        std::string error;
        const std::string level = compile_file(path, &error);
        if (!c.says.empty()) {
            EXPECT_EQ(level, "") << c.what;
            EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
            continue;
        }
        map_header header;
        ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0) << c.what << ": " << error;
        // One layer in each of these levels: the hidden group has left nothing behind, not even an
        // empty layer.
        ASSERT_EQ(header.layer_count, 1u) << c.what;
        for (int i = 0; i < 8; i++) EXPECT_EQ(header.tiles[i], i == c.first_cell ? 1 : 0) << c.what << " cell " << i;
        // 0.5, 0.25 and 1 are exact in binary, so the factors can be compared without a tolerance.
        EXPECT_EQ(mapfile_parallax(header, 0).first, c.parallax_x) << c.what;
        if (!c.walker_at.empty()) {
            EXPECT_NE(level.find(c.walker_at), std::string::npos) << c.what;
        }
    }
    // A group's opacity fades its layers on top of their own: half of half.
    std::ofstream(dir / "t.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    // The layer shows at 0.5 x 0.5 = 0.25 of its strength. A level cell has no opacity of its own,
    // so the fade has to be in the art: the build makes a new picture, named after the map's file.
    std::ofstream(dir / "faded.tmx") << "<map orientation=\"orthogonal\" width=\"4\" height=\"2\" tilewidth=\"8\" "
                                        "tileheight=\"8\" infinite=\"0\">" + tileset + "<group opacity=\"0.5\">" +
                                            middle(" opacity=\"0.5\"") + "</group></map>";
    {
        tiled_map faded;
        tiled_level baked;
        std::string why;
        ASSERT_EQ(tiled_read(dir / "faded.tmx", &faded, &why), 0) << why;
        ASSERT_EQ(tiled_build(faded, &baked, &why), 0) << why;
        ASSERT_EQ(baked.pages.size(), 1u);
        ASSERT_EQ(baked.pages[0].name, "baked/faded");
        map_header header;
        ASSERT_EQ(mapfile_read(baked.map.data(), baked.map.size(), &header, nullptr), 0);
        // A cell's value is its place in the atlas, 16 pieces to a row: the piece begins at column
        // value % 16 and row value / 16, times 8 pixels. A pixel has 4 channels, the last of them
        // alpha, and a quarter of 255 is 63.75, rounded to 64.
        const unsigned value = header.tiles[0];
        unsigned code = 0;
        plum_image *atlas = plum_load_image(baked.pages[0].png.data(), baked.pages[0].png.size(), 4, &code);
        ASSERT_NE(atlas, nullptr);
        const size_t at = (size_t(value / 16 * 8) * atlas->width + value % 16 * 8) * 4;
        EXPECT_EQ(atlas->data[at + 3], 64) << "a quarter of full alpha";
        plum_destroy_image(atlas);
    }

    // The same in JSON: a group moving and slowing its layer.
    json ground = {{"type", "tilelayer"}, {"name", "middle"}, {"width", 4}, {"height", 2}, {"offsetx", 8},
                   {"parallaxx", 0.5}, {"data", {2, 0, 0, 0, 0, 0, 0, 0}}};
    json group = {{"type", "group"}, {"name", "g"}, {"offsety", 8}, {"parallaxx", 0.5}, {"layers", json::array({ground})}};
    json ts = {{"firstgid", 1}, {"name", "t"}, {"image", "t.png"}, {"imagewidth", 128}, {"imageheight", 8},
               {"tilewidth", 8}, {"tileheight", 8}, {"tilecount", 16}};
    json m = {{"orientation", "orthogonal"}, {"width", 4}, {"height", 2}, {"tilewidth", 8}, {"tileheight", 8},
              {"infinite", false}, {"parallaxoriginx", 80}, {"parallaxoriginy", 45}, {"tilesets", json::array({ts})},
              {"layers", json::array({group})}};
    std::ofstream(dir / "groups.tmj") << m.dump();
    std::string error;
    const std::string level = compile_file(dir / "groups.tmj", &error);
    map_header header;
    ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0) << error;
    EXPECT_EQ(header.tiles[4 + 1], 1);
    EXPECT_EQ(mapfile_parallax(header, 0).first, 0.25f);
}

TEST_F(Tiled, ObjectTemplatesGiveWhatThePlacedObjectLeavesOut) {
    // A walker template: class, a 8x16 box and two properties; the placed
    // object sets one property again and adds none of its own size.
    std::ofstream(dir / "guard.tx") << R"(<?xml version="1.0"?><template><object name="guard" class="walker" width="8" height="16">
 <properties><property name="idle time" type="int" value="30"/><property name="attack delay" type="int" value="90"/></properties>
</object></template>)";
    // The JSON template names its class under "type" where the XML one has "class"; both have to
    // give the same walker.
    json base = {{"type", "template"},
                 {"object", {{"name", "guard"}, {"type", "walker"}, {"width", 8}, {"height", 16},
                             {"properties", json::array({json{{"name", "idle time"}, {"type", "int"}, {"value", 30}},
                                                         json{{"name", "attack delay"}, {"type", "int"}, {"value", 90}}})}}}};
    // A template's format goes with its own file: the TMX map below names guard.tx and the JSON
    // map guard.tj.
    std::ofstream(dir / "guard.tj") << base.dump();
    const std::string tileset = R"(<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="16" columns="16"><image source="t.png" width="128" height="8"/></tileset>)";
    auto tmx = [&](const std::string &object) {
        return "<map orientation=\"orthogonal\" width=\"4\" height=\"2\" tilewidth=\"8\" tileheight=\"8\" infinite=\"0\">" +
               tileset + "<layer name=\"middle\" width=\"4\" height=\"2\"><data encoding=\"csv\">0,0,0,0,0,0,0,0</data>"
               "</layer><objectgroup name=\"o\">" + object + "</objectgroup></map>";
    };
    // The object brings its place and one property. Class, size and the other property have to
    // come from the template, or the walker would be left out or stand with its feet in the wrong
    // spot.
    json placed = {{"id", 1}, {"template", "guard.tj"}, {"x", 16}, {"y", 0},
                   {"properties", json::array({json{{"name", "idle time"}, {"type", "int"}, {"value", 5}}})}};
    json ts = {{"firstgid", 1}, {"name", "t"}, {"image", "t.png"}, {"imagewidth", 128}, {"imageheight", 8},
               {"tilewidth", 8}, {"tileheight", 8}, {"tilecount", 16}};
    json m = {{"orientation", "orthogonal"}, {"width", 4}, {"height", 2}, {"tilewidth", 8}, {"tileheight", 8},
              {"infinite", false}, {"tilesets", json::array({ts})},
              {"layers", json::array({json{{"type", "tilelayer"}, {"name", "middle"}, {"width", 4}, {"height", 2},
                                           {"data", {0, 0, 0, 0, 0, 0, 0, 0}}},
                                      json{{"type", "objectgroup"}, {"name", "o"}, {"objects", json::array({placed})}}})}};
    // Feet at the middle of the box's bottom: (16 + 4, 0 + 16).
    const std::string walker = entity_group("walker", {{"x", "20"}, {"y", "16"}, {"idle time", "5"}, {"attack delay", "90"}});
    struct {
        const char *what, *file;
        std::string text, expected;  // expected: the entity section, or the error's end
    } cases[] = {
        {"TMX", "placed.tmx", tmx(R"(<object id="1" template="guard.tx" x="16" y="0"><properties><property name="idle time" type="int" value="5"/></properties></object>)"), walker},
        {"JSON", "placed.tmj", m.dump(), walker},
        {"a missing template", "missing.tmx", tmx(R"(<object id="1" template="gone.tx" x="16" y="0"/>)"),
         "object 1: the template " + (dir / "gone.tx").string() + ": cannot be opened: No such file or directory"},
    };
    for (const auto &c : cases) {
        std::ofstream(dir / c.file) << c.text;
        std::string error;
        const std::string level = compile_file(dir / c.file, &error);
        // A map that should have compiled but did not lands here as well, and it fails, since its
        // expected text is an entity section and not the end of a message.
        if (level.empty()) {
            EXPECT_GE(error.size(), c.expected.size()) << c.what;
            // The end is compared because the message starts with the path of the map. std::min
            // keeps the start of the cut from going below zero when the message is shorter than
            // the text expected.
            EXPECT_EQ(error.substr(error.size() - std::min(error.size(), c.expected.size())), c.expected) << c.what;
            continue;
        }
        map_header header;
        ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0) << c.what;
        // The entity section runs to the end of the level, so this finds extra actors and extra
        // properties too.
        EXPECT_EQ(level.substr(size_t(header.entities_offset)), c.expected) << c.what;
    }
}

TEST_F(Tiled, InfiniteMapsAreCroppedToTheChunksThatHoldTiles) {
    // 4x4 chunks: one empty at (-4, -4), one with tile 1 at (3, -1), one with
    // tile 1 at (4, 0). The level is the 8x8 tiles from (0, -4); a walker at
    // pixel (24, -8) moves with it.
    auto chunk = [](int x, int y, int hole) {
        // hole is the index of the one filled cell in the chunk's 16, or -1 for an empty chunk.
        // Index 15 is the last column of the last row, (3, 3), so in the chunk at (0, -4) it is
        // map tile (3, -1).
        std::vector<uint32_t> gids(16, 0);
        if (hole >= 0) gids[size_t(hole)] = 2;
        return json{{"x", x}, {"y", y}, {"width", 4}, {"height", 4}, {"data", gids}};
    };
    json ground = {{"type", "tilelayer"}, {"name", "middle"}, {"startx", -4}, {"starty", -4},
                   {"chunks", json::array({chunk(-4, -4, -1), chunk(0, -4, 15), chunk(4, 0, 0)})}};
    json walker = {{"id", 1}, {"type", "walker"}, {"x", 24}, {"y", -8}, {"point", true}};
    json ts = {{"firstgid", 1}, {"name", "t"}, {"image", "t.png"}, {"imagewidth", 128}, {"imageheight", 8},
               {"tilewidth", 8}, {"tileheight", 8}, {"tilecount", 16}};
    // Width and height cover the three chunks, 12x8 tiles from (-4, -4). The level must come out
    // smaller, so these numbers cannot be what its size is taken from.
    json m = {{"orientation", "orthogonal"}, {"width", 12}, {"height", 8}, {"tilewidth", 8}, {"tileheight", 8},
              {"infinite", true}, {"tilesets", json::array({ts})},
              {"layers", json::array({ground, json{{"type", "objectgroup"}, {"name", "o"},
                                                   {"objects", json::array({walker})}}})}};
    std::string tmx = "<map orientation=\"orthogonal\" width=\"12\" height=\"8\" tilewidth=\"8\" tileheight=\"8\" infinite=\"1\">"
                      "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"16\" columns=\"16\">"
                      "<image source=\"t.png\" width=\"128\" height=\"8\"/></tileset><layer name=\"middle\"><data encoding=\"csv\">";
    // The TMX text is made from the JSON chunks, so the two files cannot drift apart when a chunk
    // is changed.
    for (const json &c : ground["chunks"]) {
        tmx += "<chunk x=\"" + c["x"].dump() + "\" y=\"" + c["y"].dump() + "\" width=\"4\" height=\"4\">";
        std::string cells;
        for (const json &g : c["data"]) cells += (cells.empty() ? "" : ",") + g.dump();
        tmx += cells + "</chunk>";
    }
    tmx += "</data></layer><objectgroup name=\"o\"><object id=\"1\" class=\"walker\" x=\"24\" y=\"-8\"/></objectgroup></map>";
    std::ofstream(dir / "wide.tmj") << m.dump();
    std::ofstream(dir / "wide.tmx") << tmx;
    for (const char *file : {"wide.tmj", "wide.tmx"}) {
        std::string error;
        const std::string level = compile_file(dir / file, &error);
        map_header header;
        ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0) << file << ": " << error;
        EXPECT_EQ(header.width, 8u) << file;
        EXPECT_EQ(header.height, 8u) << file;
        // The crop begins at (0, -4), so 4 is added to a tile's y: (3, -1) becomes column 3 of row
        // 3 and (4, 0) column 4 of row 4. The walker goes down by the same 4 tiles, 32 pixels,
        // from -8 to 24.
        for (uint32_t i = 0; i < 64; i++)
            EXPECT_EQ(header.tiles[i], (i == 3 * 8 + 3 || i == 4 * 8 + 4) ? 1 : 0) << file << " cell " << i;
        EXPECT_NE(level.find(std::string("walker\0x\0" "24\0y\0" "24\0", 18)), std::string::npos) << file;
    }
    // Chunks spread wider than a level can hold are refused before anything that large is made.
    ground["chunks"] = json::array({chunk(0, 0, 0), chunk(1 << 20, 1 << 20, 0)});
    // Two filled chunks of 4x4, the second beginning at tile 1048576 both ways, span 1048576 + 4 =
    // 1048580 tiles. The file is small; the level between them would have over a million million
    // cells, so the span has to be checked before the grid is made.
    m["layers"][0] = ground;
    std::ofstream(dir / "spread.tmj") << m.dump();
    std::string error;
    EXPECT_EQ(compile_file(dir / "spread.tmj", &error), "");
    EXPECT_NE(error.find("its chunks span 1048580x1048580 tiles, more than a level can hold"), std::string::npos) << error;
}

TEST_F(Tiled, AModReplacingTheBaseGamesArtSaysSoUnlessItIsMeant) {
    const fs::path mod = dir / "mod";
    fs::create_directories(mod);
    // The base pack has a tiles.png and no rock.png, so the first picture replaces something and
    // the second is merely new. Only the first may be spoken of.
    std::ofstream(mod / "tiles.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    std::ofstream(mod / "rock.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    const std::string base = BUILD + "/assets.res", pack = (dir / "mod.res").string();
    const std::string says = "warn: tiles.png replaces tiles.png of " + base + "; list it in replaces.txt if that is meant\n";
    command_result r = run(BUILD + "/zobrit-pack --base " + base + " " + pack + " " + mod.string());
    EXPECT_EQ(r.status, 0) << r.output;
    // The whole output is compared: one warning and nothing else. It does not fail the build,
    // since replacing art may be what the mod is for.
    EXPECT_EQ(r.output, says);
    // Packed without the base, the game is told by --check when both are loaded.
    r = run(BUILD + "/zobrit-pack " + pack + " " + mod.string() + " && " + BUILD + "/zobrit-pack --check " + base + " " + pack);
    // The check was the second command after "&&", so run() caught its output alone. The packs are
    // given in the order they are loaded, the base first, which makes the mod the one that
    // replaces.
    EXPECT_NE(r.output.find("warn: " + pack + ": tiles.png replaces tiles.png of " + base +
                            "; list it in replaces.txt if that is meant\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("rock.png replaces"), std::string::npos) << r.output;
    // Listed as meant: nothing said, at build or in --check.
    std::ofstream(mod / "replaces.txt") << "tiles\n";
    // replaces.txt names the asset as "tiles", without its extension. No output at all is
    // expected, which also shows that the list itself is not reported as a strange file.
    r = run(BUILD + "/zobrit-pack --base " + base + " " + pack + " " + mod.string());
    EXPECT_EQ(r.output, "");
    // The pack is built without --base here, so the list has to travel inside it for the later
    // check to know that the replacement is meant.
    r = run(BUILD + "/zobrit-pack " + pack + " " + mod.string() + " && " + BUILD + "/zobrit-pack --check " + base + " " + pack);
    EXPECT_EQ(r.output.find(" replaces "), std::string::npos) << r.output;
}

TEST_F(Tiled, AnimatedTilesShowTheirFirstFrameWithALine) {
    // Tile 1 is animated through tiles 5 and 6; the cell showing it shows 5.
    json frames = json::array({json{{"tileid", 5}, {"duration", 100}}, json{{"tileid", 6}, {"duration", 100}}});
    // The map shows ids 2 and 3, tiles 1 and 2 counted from firstgid 1. Tile 1 is the animated
    // one; tile 2 is there to show that a still tile keeps its own picture.
    json ts = {{"firstgid", 1}, {"name", "t"}, {"image", "t.png"}, {"imagewidth", 128}, {"imageheight", 8},
               {"tilewidth", 8}, {"tileheight", 8}, {"tilecount", 16},
               {"tiles", json::array({json{{"id", 1}, {"animation", frames}}})}};
    json m = {{"orientation", "orthogonal"}, {"width", 2}, {"height", 1}, {"tilewidth", 8}, {"tileheight", 8},
              {"infinite", false}, {"tilesets", json::array({ts})},
              {"layers", json::array({json{{"type", "tilelayer"}, {"name", "middle"}, {"width", 2}, {"height", 1},
                                           {"data", {2, 3}}}})}};
    const std::string tmx = R"(<map orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8" infinite="0">
<tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="16" columns="16"><image source="t.png" width="128" height="8"/>
<tile id="1"><animation><frame tileid="5" duration="100"/><frame tileid="6" duration="100"/></animation></tile></tileset>
<layer name="middle" width="2" height="1"><data encoding="csv">2,3</data></layer></map>)";
    std::ofstream(dir / "anim.tmj") << m.dump();
    std::ofstream(dir / "anim.tmx") << tmx;
    for (const char *file : {"anim.tmj", "anim.tmx"}) {
        command_result r = run(BUILD + "/zobrit-mapc " + (dir / file).string() + " " + (dir / "anim.map").string());
        EXPECT_EQ(r.status, 0) << file << ": " << r.output;
        // Just the first line is compared, up to its newline; the tool may say more after it, for
        // instance about collision.
        EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1),
                  "info: " + (dir / file).string() +
                      ": tileset \"t\": 1 animated tile shows the first frame; levels do not animate tiles\n")
            << file;
        const std::string level = slurp(dir / "anim.map");
        map_header header;
        ASSERT_EQ(mapfile_read(level.data(), level.size(), &header, nullptr), 0) << file;
        EXPECT_EQ(header.tiles[0], 5) << file;  // the first frame
        EXPECT_EQ(header.tiles[1], 2) << file;  // a still tile as it is
    }
}

namespace {

// Tileset art whose every pixel differs from its neighbours, so that a
// piece taken from the wrong place, or flipped the wrong way, shows.
std::vector<uint32_t> patterned(int width, int height, uint32_t seed, uint8_t alpha = 0xFF) {
    std::vector<uint32_t> rgba(size_t(width) * height);
    // A step right changes red by 5 and a step down changes green by 7, both modulo 256; blue
    // mixes the two places, so a turned piece differs as well. With seed 1 the pixel (2, 3) is red
    // 2 x 5 + 1 = 11, green 3 x 7 + 3 = 24 and blue (2 ^ 3) x 11 + 1 = 12, which makes 0x0B180CFF.
    // Other seeds keep two pictures apart.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            rgba[size_t(y) * width + x] = uint32_t((x * 5 + seed) & 0xFF) << 24 | uint32_t((y * 7 + seed * 3) & 0xFF) << 16 |
                                          uint32_t(((x ^ y) * 11 + seed) & 0xFF) << 8 | alpha;
    return rgba;
}

// The game's picture of the live level at camera (0, 0), as 0xRRGGBBAA.
std::vector<uint32_t> level_picture(int cam_x = 0, int cam_y = 0) {
    // game_render draws into the framebuffer texture. SDL reads pixels from the current target, so
    // the texture is made the target for the reading and then taken off again, or later drawing
    // would go into it.
    game_render(framebuffer, cam_x, cam_y);
    SDL_SetRenderTarget(renderer, framebuffer);
    std::vector<uint32_t> pixels(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, pixels.data(), SCREEN_WIDTH * 4);
    SDL_SetRenderTarget(renderer, nullptr);
    return pixels;
}

// How far the game's picture of a level, loaded from a pack, is from the
// map drawn straight from its files as Tiled shows it, the camera's view
// at (view_x, view_y): channels off by more than the two blending steps'
// rounding, and the worst.
struct picture_gap {
    // differ counts channels, not pixels, and only those past the tolerance; worst is the largest
    // distance seen, within the tolerance or not.
    int differ = 0, worst = 0;
};
// The checks in here are EXPECTs because GoogleTest's ASSERT macros need a function that returns
// nothing. The level stays loaded and entered afterwards, and callers rely on that when they look
// at its cells or its format.
picture_gap gap_to_reference(const fs::path &map_file, const fs::path &pack, const char *level, int width, int height,
                             int view_x = 0, int view_y = 0) {
    // The reference is written beside the pack and overwritten by the next call.
    const fs::path reference = pack.parent_path() / "reference.ppm";
    const std::string view = "--view=" + std::to_string(view_x) + "," + std::to_string(view_y) + " ";
    command_result r = run("python3 " ZOBRIT_SOURCE_DIR "/tests/tiled_reference.py " + view +
                           map_file.string() + " " + reference.string());
    EXPECT_EQ(r.status, 0) << r.output;
    headless_start();
    EXPECT_EQ(loadResources(pack.c_str()), 0);
    why_buffer why = {};
    EXPECT_EQ(level_enter(level, 4000, 4000, &why), 0) << why.text;  // the player far off the picture
    const std::vector<uint32_t> shown = level_picture(view_x, view_y);
    const std::string ppm = slurp(reference);
    // Comparing the exact PPM header settles the picture's size before the loops index into its
    // pixels. If it does not match, the gap returned is one that no caller accepts.
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    picture_gap gap;
    if (ppm.compare(0, head.size(), head) != 0) {
        ADD_FAILURE() << map_file << ": the reference is not " << width << "x" << height;
        return {1, 255};
    }
    // The loops stop at the edge of the map or of the screen, whichever comes first, so with the
    // view moved just the part that both pictures have is compared.
    for (int y = 0; y + view_y < height && y < SCREEN_HEIGHT; y++) {
        for (int x = 0; x + view_x < width && x < SCREEN_WIDTH; x++) {
            const uint32_t got = shown[size_t(y) * SCREEN_WIDTH + x];
            for (int c = 0; c < 3; c++) {
                // A PPM pixel is three bytes, red, green, blue; the game's pixel is 0xRRGGBBAA, so
                // channel c is 24 - 8c bits up: 24, 16 and 8. Alpha is left out, as the reference
                // has none. The step through uint8_t keeps bytes above 127 from turning negative.
                const int want = uint8_t(ppm[head.size() + (size_t(y + view_y) * width + x + view_x) * 3 + c]);
                const int off = std::abs(int((got >> (24 - 8 * c)) & 0xFF) - want);
                gap.worst = std::max(gap.worst, off);
                gap.differ += off > 4;  // each of the game's two blending steps rounds
            }
        }
    }
    return gap;
}

}  // namespace

TEST_F(Tiled, WhatTiledShowsIsBakedIntoTheLevelPixelForPixel) {
    // A 6x3 map of 24-pixel tiles (144x72 pixels, a level of 18x9 cells):
    // "stone", a 100-pixel-wide image with a margin and spacing (3x3 tiles,
    // its first tile not blank; tile 1 solid, tile 2 a hazard, tile 4
    // half transparent, tile 5 animated through tile 3); "bits", an image
    // collection of two tiles. Behind all, an image layer one cell down,
    // repeated across; the back layer sits in a faded group moved one tile
    // right and shows every flip; the front one shows the collection,
    // flipped; a hidden layer holds notes. The stone tileset and the sky
    // image have a transparent colour (magenta), shown as holes.
    const fs::path art = dir / "art";
    fs::create_directories(art);
    std::vector<uint32_t> stone = patterned(100, 78, 1);
    // A tile begins every 24 + 2 = 26 pixels after the margin of 1, so tile 4, the middle one of
    // the 3x3, covers 27 to 50 both ways. The mask turns its alpha from 0xFF to 0x80 and keeps the
    // colours. The three tiles and their margins take 78 of the 100 pixels of width, so the rest
    // of the picture must not be counted as tiles.
    for (int y = 1 + 26; y < 1 + 26 + 24; y++)
        for (int x = 1 + 26; x < 1 + 26 + 24; x++) stone[size_t(y) * 100 + x] &= 0xFFFFFF80u;  // tile 4
    constexpr uint32_t MAGENTA = 0xFF00FFFFu;
    for (int x = 0; x < 100; x++) stone[size_t(6) * 100 + x] = MAGENTA;  // a keyed row across the first tiles
    std::ofstream(art / "stone.png", std::ios::binary) << png_pixels(100, 78, stone);
    std::ofstream(art / "bit0.png", std::ios::binary) << png_pixels(24, 24, patterned(24, 24, 40));
    std::vector<uint32_t> bit1 = patterned(24, 24, 90);
    // Every third pixel is cleared, so a part of the lower layers shows through this tile and
    // their order is tested with it.
    for (size_t i = 0; i < bit1.size(); i += 3) bit1[i] = 0;  // holes: the layers below show through
    std::ofstream(art / "bit1.png", std::ios::binary) << png_pixels(24, 24, bit1);
    std::vector<uint32_t> sky = patterned(48, 16, 200);
    for (size_t i = 0; i < sky.size(); i += 5) sky[i] = MAGENTA;
    std::ofstream(art / "sky.png", std::ios::binary) << png_pixels(48, 16, sky);

    // Tiled keeps the flips of a cell in the top three bits of its id: horizontal, vertical and
    // diagonal. The diagonal one swaps x and y and comes before the other two, so combinations of
    // them give the quarter turns.
    constexpr uint32_t H = 0x80000000u, V = 0x40000000u, D = 0x20000000u;
    // Six ids to a row. Ids 1 to 9 are the nine stone tiles and 10 and 11 the two of the
    // collection, so between them the first two rows of this layer show each stone tile once, and
    // all but tile 5 (id 6) and tile 8 (id 9) flipped.
    const std::vector<uint32_t> back = {1 | H, 2 | V, 3 | D, 4 | H | V, 5 | H | D, 0, 6, 7 | V | D, 8 | H | V | D, 9, 0, 0,
                                        0, 0, 0, 0, 0, 0};
    // The last six ids are the floor: tile 1, solid, but for one tile 2, the hazard. The 6 above
    // it is the animated tile 5, which has to be drawn as its first frame, tile 3.
    const std::vector<uint32_t> middle = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 2, 2, 3, 2, 2, 2};
    const std::vector<uint32_t> front = {10, 0, 11 | H, 0, 10 | D, 0, 0, 0, 0, 11 | V, 0, 0, 0, 0, 0, 0, 0, 0};
    // The first stone tile in each cell. The layer is hidden, and if it were drawn it would cover
    // the whole picture.
    const std::vector<uint32_t> notes(18, 1);
    // Tile 5's frames are other tiles of the same set, and the picture lies outside the folder
    // that is packed.
    const std::string stone_tsx = R"(<tileset name="stone" tilewidth="24" tileheight="24" margin="1" spacing="2" tilecount="9" columns="3">
 <image source="../art/stone.png" trans="ff00ff" width="100" height="78"/>
 <tile id="1"><properties><property name="solid" type="bool" value="true"/></properties></tile>
 <tile id="2"><properties><property name="hazard" type="bool" value="true"/></properties></tile>
 <tile id="5"><animation><frame tileid="3" duration="100"/><frame tileid="4" duration="100"/></animation></tile>
</tileset>)";
    const std::string bits_tsx = R"(<tileset name="bits" tilewidth="24" tileheight="24" tilecount="2" columns="0">
 <grid orientation="orthogonal" width="1" height="1"/>
 <tile id="0"><image source="../art/bit0.png" width="24" height="24"/></tile>
 <tile id="1"><image source="../art/bit1.png" width="24" height="24"/></tile>
</tileset>)";
    const fs::path as_tmx = dir / "tmx", as_json = dir / "json";
    fs::create_directories(as_tmx);
    fs::create_directories(as_json);
    std::ofstream(as_tmx / "stone.tsx") << "<?xml version=\"1.0\"?>\n" << stone_tsx;
    auto layer = [](const char *name, const std::vector<uint32_t> &gids, const std::string &more) {
        return std::string("<layer name=\"") + name + "\" width=\"6\" height=\"3\"" + more + "><data encoding=\"csv\">" +
               csv(gids) + "</data></layer>\n";
    };
    // The collection is embedded: substr(9) cuts "<tileset " from its text, and the rest follows a
    // new tag that has firstgid. The stone tileset stays in its own file, so one map has both
    // kinds.
    std::ofstream(as_tmx / "scene.tmx")
        << "<?xml version=\"1.0\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"6\" height=\"3\" "
           "tilewidth=\"24\" tileheight=\"24\" infinite=\"0\" backgroundcolor=\"#203040\">\n"
           "<tileset firstgid=\"1\" source=\"stone.tsx\"/>\n<tileset firstgid=\"10\" " + bits_tsx.substr(9) + "\n"
        << "<imagelayer name=\"sky\" offsety=\"8\" repeatx=\"1\"><image source=\"../art/sky.png\" trans=\"ff00ff\" width=\"48\" "
           "height=\"16\"/></imagelayer>\n"
        << "<group name=\"far\" opacity=\"0.5\" offsetx=\"24\">" << layer("back", back, "") << "</group>\n"
        << layer("middle", middle, "") << layer("front", front, " opacity=\"0.75\"")
        << layer("notes", notes, " visible=\"0\"") << "</map>\n";

    // The same map as JSON, tilesets embedded, layer data compressed.
    auto tile_props = [](const char *name) {
        // One boolean property set true, in the array form a JSON tile has it.
        return json::array({json{{"name", name}, {"type", "bool"}, {"value", true}}});
    };
    json stone_ts = {{"firstgid", 1}, {"name", "stone"}, {"image", "../art/stone.png"}, {"transparentcolor", "#ff00ff"}, {"imagewidth", 100},
                     {"imageheight", 78}, {"tilewidth", 24}, {"tileheight", 24}, {"margin", 1}, {"spacing", 2},
                     {"tilecount", 9}, {"columns", 3},
                     {"tiles", json::array({json{{"id", 1}, {"properties", tile_props("solid")}},
                                            json{{"id", 2}, {"properties", tile_props("hazard")}},
                                            json{{"id", 5}, {"animation", json::array({json{{"tileid", 3}, {"duration", 100}}})}}})}};
    json bits_ts = {{"firstgid", 10}, {"name", "bits"}, {"tilewidth", 24}, {"tileheight", 24}, {"tilecount", 2}, {"columns", 0},
                    {"tiles", json::array({json{{"id", 0}, {"image", "../art/bit0.png"}, {"imagewidth", 24}, {"imageheight", 24}},
                                           json{{"id", 1}, {"image", "../art/bit1.png"}, {"imagewidth", 24}, {"imageheight", 24}}})}};
    // The ids are compressed here and plain CSV in the TMX, so the two files share the picture and
    // hardly any of the reading.
    auto json_layer = [](const char *name, const std::vector<uint32_t> &gids) {
        return json{{"type", "tilelayer"}, {"name", name}, {"width", 6}, {"height", 3}, {"encoding", "base64"},
                    {"compression", "zlib"}, {"data", encoded(gids, "zlib")}};
    };
    json front_layer = json_layer("front", front);
    front_layer["opacity"] = 0.75;
    json notes_layer = json_layer("notes", notes);
    notes_layer["visible"] = false;
    json m = {{"orientation", "orthogonal"}, {"width", 6}, {"height", 3}, {"tilewidth", 24}, {"tileheight", 24},
              {"infinite", false}, {"backgroundcolor", "#203040"}, {"tilesets", json::array({stone_ts, bits_ts})},
              {"layers", json::array({json{{"type", "imagelayer"}, {"name", "sky"}, {"image", "../art/sky.png"},
                                           {"transparentcolor", "#ff00ff"}, {"offsety", 8}, {"repeatx", true}},
                                      json{{"type", "group"}, {"name", "far"}, {"opacity", 0.5}, {"offsetx", 24},
                                           {"layers", json::array({json_layer("back", back)})}},
                                      json_layer("middle", middle), front_layer, notes_layer})}};
    std::ofstream(as_json / "scene.tmj") << m.dump();

    for (const fs::path &map_file : {as_tmx / "scene.tmx", as_json / "scene.tmj"}) {
        const fs::path pack = dir / "scene.res";
        command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + map_file.parent_path().string());
        ASSERT_EQ(r.status, 0) << map_file << ": " << r.output;
        // The level draws from the atlas in baked/, so none of the source pictures is packed, nor
        // is a collision table for "stone": the atlas brings its own.
        EXPECT_EQ(run("unzip -Z1 " + pack.string()).output, "baked/scene.col\nbaked/scene.png\nscene.map\n") << map_file;
        const picture_gap gap = gap_to_reference(map_file, pack, "scene", 144, 72);
        EXPECT_EQ(gap.differ, 0) << map_file << ": worst channel off by " << gap.worst;
        // The ground keeps its tiles' collision: a solid and a hazard row.
        for (unsigned cx = 0; cx < 18; cx++) {
            // A tile is 3 cells wide, so cx / 3 is its column, and 12 is where the bottom row of
            // the map begins. That row covers cell rows 6 to 8, and 7 is the middle one.
            const uint32_t gid = middle[12 + cx / 3];
            EXPECT_EQ(tilemap_tile_raw(tilemap, cx, 7) & (TILE_SOLID | TILE_HAZARD),
                      gid == 2 ? TILE_SOLID : gid == 3 ? TILE_HAZARD : 0u)
                << map_file << " cell " << cx;
        }
    }
}

TEST_F(Tiled, ParallaxTintsTileOffsetsAndTranslucencyShowWhatTiledShows) {
    // A 30x15 map of 8-pixel tiles (240x120 pixels) over a half-clear green
    // background: "far", slowed to a half and a quarter about the parallax
    // origin (16, 5); "ground", in a tinted group and tinted itself, its art
    // half translucent; "front", of a tileset whose tiles Tiled draws moved
    // by (3, -5). Seen from two camera places, as Tiled shows each (places
    // where the layers move by whole pixels, as the game moves them).
    std::vector<uint32_t> art = patterned(128, 16, 7);
    // Every second pixel gets alpha 0x60, so the ground's art has to be blended with what is
    // behind it and cannot be stored as opaque pieces.
    for (size_t i = 0; i < art.size(); i += 2) art[i] = (art[i] & 0xFFFFFF00u) | 0x60;  // every other pixel see-through
    std::ofstream(dir / "t.png", std::ios::binary) << png_pixels(128, 16, art);
    std::ofstream(dir / "o.png", std::ios::binary) << png_pixels(128, 16, patterned(128, 16, 90));
    std::vector<uint32_t> far(30 * 15, 0), ground(30 * 15, 0), front(30 * 15, 0);
    // "far" has a tile in every third cell, with ids 1 to 32 from the first tileset. The ground is
    // two full rows, ids 1 to 16 over 17 to 32. "front" takes ids from 33 on, the second tileset,
    // the one with the tile offset, and is sparse enough to see the layers below.
    for (size_t i = 0; i < far.size(); i += 3) far[i] = 1 + uint32_t(i % 32);
    for (size_t x = 0; x < 30; x++) ground[11 * 30 + x] = 1 + uint32_t(x % 16), ground[12 * 30 + x] = 17 + uint32_t(x % 16);
    for (size_t i = 40; i < front.size(); i += 37) front[i] = 33 + uint32_t(i % 32);
    auto layer = [](const char *name, const std::vector<uint32_t> &gids, const std::string &more) {
        return std::string("<layer name=\"") + name + "\" width=\"30\" height=\"15\"" + more + "><data encoding=\"csv\">" +
               csv(gids) + "</data></layer>\n";
    };
    const fs::path mod = dir / "mod";
    fs::create_directories(mod);
    fs::copy_file(dir / "t.png", mod / "t.png", fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "o.png", mod / "o.png", fs::copy_options::overwrite_existing);
    std::ofstream(mod / "view.tmx")
        << "<?xml version=\"1.0\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"30\" height=\"15\" "
           "tilewidth=\"8\" tileheight=\"8\" infinite=\"0\" backgroundcolor=\"#8040c060\" parallaxoriginx=\"16\" "
           "parallaxoriginy=\"5\">\n"
           "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"32\" columns=\"16\">"
           "<image source=\"t.png\" width=\"128\" height=\"16\"/></tileset>\n"
           "<tileset firstgid=\"33\" name=\"o\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"32\" columns=\"16\">"
           "<tileoffset x=\"3\" y=\"-5\"/><image source=\"o.png\" width=\"128\" height=\"16\"/></tileset>\n"
        << layer("far", far, " parallaxx=\"0.5\" parallaxy=\"0.25\"")
        << "<group name=\"lit\" tintcolor=\"#ff8040\">" << layer("ground", ground, " tintcolor=\"#c0ffffff\"") << "</group>\n"
        << layer("front", front, "") << "</map>\n";
    const fs::path pack = dir / "view.res";
    const command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + mod.string());
    ASSERT_EQ(r.status, 0) << r.output;
    // The colour is written #aarrggbb: alpha 0x80 is about half, so over black 0x40, 0xC0 and 0x60
    // become 0x20, 0x60 and 0x30.
    EXPECT_NE(r.output.find("the background colour \"#8040c060\" is translucent: the level shows it over black, as #206030"),
              std::string::npos) << r.output;
    // From the first place to the second the camera moves by (80, 32), and the far layer by half
    // and a quarter of that, (40, 8), both whole pixels.
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{80, 32}}) {
        const picture_gap gap = gap_to_reference(mod / "view.tmx", pack, "view", 240, 120, x, y);
        EXPECT_EQ(gap.differ, 0) << "view at (" << x << ", " << y << "): worst channel off by " << gap.worst;
    }
    // Translucent art makes a level of the wide format, which blends once.
    map_header header;
    // Reads the level from the pack that the last call of gap_to_reference loaded, so this has to
    // come after the loop.
    const blob level = res_get_map("view");
    ASSERT_EQ(mapfile_read(level.data, size_t(level.size), &header, nullptr), 0);
    EXPECT_EQ(header.format, &TMV2);
}

TEST_F(Tiled, TilesOfAnySizeAndArtPastTheByteFormatShowWhatTiledShows) {
    // "twenty": a grid of 20 pixels, its layer moved by 3 pixels; "tall":
    // a grid of 16 under tiles of 32 and an image collection's tile of
    // 16x40, which reach up and right over their neighbours; "rich": a
    // picture of 220 distinct pieces under 128 patterned tiles, more than
    // the byte format's 240 values, so the level is written wide.
    const fs::path art = dir / "art";
    fs::create_directories(art);
    std::ofstream(art / "p20.png", std::ios::binary) << png_pixels(100, 60, patterned(100, 60, 5));
    std::ofstream(art / "p32.png", std::ios::binary) << png_pixels(64, 64, patterned(64, 64, 17));
    std::ofstream(art / "post.png", std::ios::binary) << png_pixels(16, 40, patterned(16, 40, 29));
    std::ofstream(art / "p8.png", std::ios::binary) << png_pixels(128, 64, patterned(128, 64, 61));
    std::ofstream(art / "sky.png", std::ios::binary) << png_pixels(160, 88, patterned(160, 88, 83));
    // Unlike the layer helpers of the tests above, this one and the map helper below take their
    // sizes as arguments, since the three maps have different grids.
    auto layer = [](const char *name, int w, int h, const std::vector<uint32_t> &gids, const std::string &more) {
        return std::string("<layer name=\"") + name + "\" width=\"" + std::to_string(w) + "\" height=\"" +
               std::to_string(h) + "\"" + more + "><data encoding=\"csv\">" + csv(gids) + "</data></layer>\n";
    };
    auto map = [](int w, int h, int tile, const std::string &body) {
        return "<?xml version=\"1.0\"?>\n<map version=\"1.10\" orientation=\"orthogonal\" width=\"" + std::to_string(w) +
               "\" height=\"" + std::to_string(h) + "\" tilewidth=\"" + std::to_string(tile) + "\" tileheight=\"" +
               std::to_string(tile) + "\" infinite=\"0\" backgroundcolor=\"#102030\">\n" + body + "</map>\n";
    };
    constexpr uint32_t H = 0x80000000u, V = 0x40000000u;
    std::vector<uint32_t> twenty(7 * 4), tall(9 * 5, 0), rich(20 * 11, 0);
    // Every fifth cell is empty. The others run through the 15 tiles, every third of them flipped
    // sideways and every seventh upside down, so cell 21 shows tile 6 (id 7) with both flips.
    for (size_t i = 0; i < twenty.size(); i++) twenty[i] = i % 5 == 4 ? 0 : uint32_t(1 + i % 15) | (i % 3 ? 0 : H) | (i % 7 ? 0 : V);
    // The cells are an index into rows of 9, so 19 is column 1 of row 2. The tiles are twice as
    // wide and high as the grid, and several stand close enough to overlap, which makes the order
    // of drawing show.
    for (size_t i : {19, 21, 23, 28, 30, 37, 40, 42}) tall[i] = 1 + uint32_t(i % 4);
    tall[32] = 5, tall[25] = 5;  // the post
    // The 128 tiles fill the cells from index 40 on, the third row of 20, one cell a tile.
    for (size_t i = 0; i < 128; i++) rich[i + 40] = uint32_t(i + 1);
    struct {
        const char *name;
        std::string text;
        int width, height;  // the map's pixels
        bool wide;
    } cases[] = {
        {"twenty",
         map(7, 4, 20, "<tileset firstgid=\"1\" name=\"p20\" tilewidth=\"20\" tileheight=\"20\" tilecount=\"15\" columns=\"5\">"
                       "<image source=\"../art/p20.png\" width=\"100\" height=\"60\"/></tileset>\n" +
                           layer("middle", 7, 4, twenty, " offsetx=\"3\" offsety=\"-2\"")),
         140, 80, false},
        {"tall",
         map(9, 5, 16, "<tileset firstgid=\"1\" name=\"p32\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"4\" columns=\"2\">"
                       "<image source=\"../art/p32.png\" width=\"64\" height=\"64\"/></tileset>\n"
                       "<tileset firstgid=\"5\" name=\"posts\" tilewidth=\"16\" tileheight=\"40\" tilecount=\"1\" columns=\"0\">"
                       "<tile id=\"0\"><image source=\"../art/post.png\" width=\"16\" height=\"40\"/></tile></tileset>\n" +
                           layer("middle", 9, 5, tall, "")),
         144, 80, false},
        {"rich",
         map(20, 11, 8, "<tileset firstgid=\"1\" name=\"p8\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"128\" columns=\"16\">"
                        "<image source=\"../art/p8.png\" width=\"128\" height=\"64\"/></tileset>\n"
                        "<imagelayer name=\"sky\"><image source=\"../art/sky.png\" width=\"160\" height=\"88\"/></imagelayer>\n" +
                            layer("middle", 20, 11, rich, "")),
         160, 88, true},
    };
    for (const auto &c : cases) {
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        const fs::path map_file = folder / (std::string(c.name) + ".tmx");
        std::ofstream(map_file) << c.text;
        const fs::path pack = dir / (std::string(c.name) + ".res");
        command_result r = run(BUILD + "/zobrit-pack " + pack.string() + " " + folder.string());
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
        map_header header;
        std::string error;
        // The level is compiled a second time within the test, so that its header can be read
        // before any pack is loaded.
        const std::string bytes = compile_file(map_file, &error);
        ASSERT_EQ(mapfile_read(bytes.data(), bytes.size(), &header, nullptr), 0) << c.name << ": " << error;
        EXPECT_EQ(header.format == &TMV2, c.wide) << c.name;
        // The map's width in pixels, rounded up to cells: 140 gives 147 / 8 = 18, the last cell
        // half used, and 144 gives 18 as well.
        EXPECT_EQ(header.width, uint32_t(c.width + 7) / 8) << c.name;
        const picture_gap gap = gap_to_reference(map_file, pack, c.name, c.width, c.height);
        EXPECT_EQ(gap.differ, 0) << c.name << ": worst channel off by " << gap.worst;
    }
}

TEST_F(Tiled, ALevelPastTheWideFormatsPiecesIsRefusedWithItsCount) {
    // A picture of 2048x2048 pixels whose every 8x8 piece has a colour of
    // its own: 65536 pieces and the blank one, where a level holds 65520.
    std::vector<uint32_t> rgba(size_t(2048) * 2048);
    for (size_t i = 0; i < rgba.size(); i++) {
        // The number of a pixel's piece: its column of 256 plus 256 times its row. The colour
        // holds that number, the row in red and the column in green. The pixel (8, 16) is in
        // column 1 of row 2, piece 513, and is 0x020180FF, so no two pieces look the same.
        const uint32_t piece = uint32_t((i % 2048) / 8 + 256 * (i / 2048 / 8));
        rgba[i] = (piece >> 8) << 24 | (piece & 0xFF) << 16 | 0x80FF;
    }
    std::ofstream(dir / "huge.png", std::ios::binary) << png_pixels(2048, 2048, rgba);
    // No tileset and no tile layer: the picture alone brings all the pieces, so the message can be
    // held to an exact count, 256 x 256 from "sky" and the blank one.
    json m = {{"orientation", "orthogonal"}, {"width", 256}, {"height", 256}, {"tilewidth", 8}, {"tileheight", 8},
              {"infinite", false}, {"tilesets", json::array()},
              {"layers", json::array({json{{"type", "imagelayer"}, {"name", "sky"}, {"image", "huge.png"}}})}};
    std::ofstream(dir / "huge.tmj") << m.dump();
    std::string error;
    EXPECT_EQ(compile_file(dir / "huge.tmj", &error), "");
    EXPECT_EQ(error, (dir / "huge.tmj").string() +
                         ": the layers show 65537 distinct 8x8 pieces (a blank one, and each flip or fade of a piece "
                         "counted apart), more than the 65520 a level's tiles hold (the atlas fills at layer \"sky\", "
                         "which adds 65536): use fewer distinct tiles, or split the map into levels joined by warps");
}

TEST_F(Tiled, OnlyMapsTheLevelCannotShowAsTheyAreAreBaked) {
    // A 128x8 tileset of 8x8 tiles (its first tile blank or not) under a
    // 4x1 map; a 128x128 one for a map whose tilesets pass the 120 rows
    // the level's values reach.
    std::vector<uint32_t> art = patterned(128, 8, 7);
    // The picture is written before its first tile is cleared, so the two files differ in that
    // tile alone.
    std::ofstream(dir / "solid.png", std::ios::binary) << png_pixels(128, 8, art);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) art[size_t(y) * 128 + x] = 0;
    std::ofstream(dir / "blank.png", std::ios::binary) << png_pixels(128, 8, art);
    // 128 pixels high is 16 rows of tiles, one more than the 15 rows that 120 pixels make.
    std::ofstream(dir / "tall.png", std::ios::binary) << png_pixels(128, 128, patterned(128, 128, 3));
    // A level value of 0 stands both for an empty cell and for the first tile, so the first tile
    // may be drawn only if the map has no empty cells, or is blank itself; the third row breaks
    // that and is baked. 2147483651 is id 3 with the horizontal flip flag (2147483648 + 3).
    struct {
        const char *what;
        const char *image;
        int image_h;
        std::string cells, layer_attributes;
        bool baked;
    } cases[] = {
        {"a blank first tile under empty cells", "blank.png", 8, "0,2,0,3", "", false},
        {"a first tile that is not blank, no empty cells", "solid.png", 8, "1,2,1,3", "", false},
        {"a first tile that is not blank under empty cells", "solid.png", 8, "0,2,0,3", "", true},
        {"a flipped tile", "blank.png", 8, "0,2,0,2147483651", "", true},
        {"a faded layer", "blank.png", 8, "0,2,0,3", " opacity=\"0.5\"", true},
        {"tilesets past the level's values", "tall.png", 128, "0,2,0,3", "", true},
    };
    for (const auto &c : cases) {
        std::ofstream(dir / "m.tmx") << "<map orientation=\"orthogonal\" width=\"4\" height=\"1\" tilewidth=\"8\" "
                                        "tileheight=\"8\" infinite=\"0\"><tileset firstgid=\"1\" name=\"t\" "
                                        "tilewidth=\"8\" tileheight=\"8\"><image source=\"" +
                                            std::string(c.image) + "\" width=\"128\" height=\"" +
                                            std::to_string(c.image_h) +
                                            "\"/></tileset><layer name=\"middle\" width=\"4\" height=\"1\"" +
                                            c.layer_attributes + "><data encoding=\"csv\">" + c.cells +
                                            "</data></layer></map>";
        tiled_map map;
        tiled_level level;
        std::string error;
        ASSERT_EQ(tiled_read(dir / "m.tmx", &map, &error), 0) << c.what << ": " << error;
        ASSERT_EQ(tiled_build(map, &level, &error), 0) << c.what << ": " << error;
        // A level that needs no new art has no pages and names the map's own tileset; a baked one
        // has a page and names it in the tileset's place.
        EXPECT_EQ(level.pages.empty() ? "" : level.pages[0].name, c.baked ? "baked/m" : "") << c.what;
        map_header header;
        ASSERT_EQ(mapfile_read(level.map.data(), level.map.size(), &header, nullptr), 0) << c.what;
        ASSERT_EQ(header.tileset_count, 1u) << c.what;
        EXPECT_STREQ(header.tilesets[0].name, c.baked ? "baked/m" : "t") << c.what;
        // The rows with an empty first cell; the one map without empty cells starts with id 1 and
        // is left out here.
        if (c.cells[0] == '0') {
            // Empty cells stay value 0, and value 0 shows nothing.
            EXPECT_EQ(header.tiles[0], 0) << c.what;
            if (c.baked) {
                unsigned code = 0;
                plum_image *atlas = plum_load_image(level.pages[0].png.data(), level.pages[0].png.size(), 4, &code);
                ASSERT_NE(atlas, nullptr) << c.what;
                EXPECT_EQ(atlas->width, 128u) << c.what;
                // The first 8x8 piece of the atlas has to be clear in all its pixels, since the
                // empty cells point at it.
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++) EXPECT_EQ(atlas->data[(y * 128 + x) * 4 + 3], 0) << c.what;
                plum_destroy_image(atlas);
            }
        }
    }
}

TEST_F(Tiled, TilesThatLookAlikeKeepTheirOwnCollisionWhenBaked) {
    // Tiles 1 and 2 have the same pixels; only tile 2 is solid. The first
    // tile is not blank and the map has empty cells, so the level is baked.
    std::vector<uint32_t> art = patterned(128, 8, 5);
    // Copies the pixels of tile 1, columns 8 to 15, over those of tile 2, columns 16 to 23.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) art[size_t(y) * 128 + 16 + x] = art[size_t(y) * 128 + 8 + x];
    std::ofstream(dir / "alike.png", std::ios::binary) << png_pixels(128, 8, art);
    std::ofstream(dir / "m.tmx") << R"(<map orientation="orthogonal" width="4" height="1" tilewidth="8" tileheight="8"
 infinite="0"><tileset firstgid="1" name="t" tilewidth="8" tileheight="8"><image source="alike.png" width="128"
 height="8"/><tile id="2"><properties><property name="solid" type="bool" value="true"/></properties></tile>
 </tileset><layer name="middle" width="4" height="1"><data encoding="csv">0,2,0,3</data></layer></map>)";
    tiled_map map;
    tiled_level level;
    std::string error;
    ASSERT_EQ(tiled_read(dir / "m.tmx", &map, &error), 0) << error;
    ASSERT_EQ(tiled_build(map, &level, &error), 0) << error;
    ASSERT_EQ(level.pages.size(), 1u);
    ASSERT_EQ(level.pages[0].name, "baked/m");
    map_header header;
    ASSERT_EQ(mapfile_read(level.map.data(), level.map.size(), &header, nullptr), 0);
    // The ids 2 and 3 stand in cells 1 and 3, so these are the atlas values of tiles 1 and 2.
    // Pieces are shared by their pixels and their collision together; by pixels alone both would
    // become one value, and the plain tile would turn solid or the solid one plain.
    const uint8_t plain = header.tiles[1], solid = header.tiles[3];
    EXPECT_NE(plain, solid) << "one piece for both";
    std::vector<std::string> lines;
    std::istringstream col(level.pages[0].col);
    for (std::string line; std::getline(col, line);) lines.push_back(line);
    // A value is used as a line number of the collision table, so the table has to reach past the
    // larger one before the lines are looked at.
    ASSERT_GT(lines.size(), size_t(std::max(plain, solid)));
    EXPECT_EQ(lines[plain], "");
    EXPECT_EQ(lines[solid], "solid");
}

TEST_F(Tiled, ObjectsOfAnotherGameAreLeftOutWithOneLineALayer) {
    const fs::path path = dir / "other.tmx";
    std::ofstream(dir / "t.png", std::ios::binary) << png_solid(128, 8, 0x808080FF);
    std::ofstream(path) << R"(<map orientation="orthogonal" width="2" height="1" tilewidth="8" tileheight="8" infinite="0">
 <tileset firstgid="1" name="t" tilewidth="8" tileheight="8" tilecount="16" columns="16"><image source="t.png" width="128" height="8"/></tileset>
 <layer name="middle" width="2" height="1"><data encoding="csv">1,1</data></layer>
 <objectgroup name="spawns"><object id="1" type="PlayerSpawn" x="0" y="0"/><object id="2" x="1" y="1"/><object id="5" class="Floor" x="1" y="1"/>
  <object id="3" class="walker" x="4" y="8"/></objectgroup>
 <objectgroup name="notes"><object id="4" name="todo" x="0" y="0"/></objectgroup>
</map>)";
    tiled_map map;
    tiled_level level;
    std::string error;
    ASSERT_EQ(tiled_read(path, &map, &error), 0) << error;
    ASSERT_EQ(tiled_build(map, &level, &error), 0) << error;
    // The notes are compared as a whole list, in order. Of the four objects in "spawns" the walker
    // is kept and "PlayerSpawn" is used as the start, which leaves 2 to report; the one in "notes"
    // gets the singular. The tileset has no collision, which is why the drawn cells are spoken of
    // first.
    EXPECT_EQ(level.notes, (std::vector<std::string>{
                               "no tile carries collision and no layer of shapes is named for it: the drawn cells of "
                               "layer \"middle\" are solid",
                               "layer \"spawns\": 2 objects without a class the game knows (walker, flier, warp, start or clock) left out",
                               "layer \"notes\": 1 object without a class the game knows (walker, flier, warp, start or clock) left out"}));
    map_header header;
    ASSERT_EQ(mapfile_read(level.map.data(), level.map.size(), &header, nullptr), 0);
    EXPECT_NE(level.map.find("walker"), std::string::npos);
    // The other game's spawn point is where the player starts.
    EXPECT_NE(level.map.find(entity_group("start", {{"x", "0"}, {"y", "0"}})), std::string::npos);
    // The other game's class name itself must not reach the level, only the start made from it.
    EXPECT_EQ(level.map.find("PlayerSpawn"), std::string::npos);
}

TEST_F(Tiled, CollisionAsOtherGamesMarkItBecomesTheGamesOwn) {
    // Several names may mean one kind of collision, and case and hyphens do not matter. The line
    // lists solid, hazard and semisolid in that fixed order, however the properties are ordered:
    // "kill,platform,wall" gives "solid,hazard,semisolid".
    const struct {
        const char *properties;  // boolean properties set true on tile 1
        const char *line;        // tile 1's line of the collision table
    } cases[] = {
        {"solid", "solid"},
        {"collides", "solid"},
        {"Blocked", "solid"},  // any case
        {"oneway", "semisolid"},
        {"one-way", "semisolid"},
        {"damage", "hazard"},
        {"spikes,collides", "solid,hazard"},
        {"kill,platform,wall", "solid,hazard,semisolid"},
        {"slippery", ""},  // not collision: the table holds nothing
    };
    for (const auto &c : cases) {
        std::string props;
        // Takes one name off the front at a time. Without a comma substr(0, npos) gives all that
        // is left, and the rest becomes empty, which ends the loop.
        for (std::string rest = c.properties; !rest.empty();) {
            const size_t comma = rest.find(',');
            props += "<property name=\"" + rest.substr(0, comma) + "\" type=\"bool\" value=\"true\"/>";
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        }
        std::ofstream(dir / "t.tsx") << "<tileset name=\"t\" tilewidth=\"8\" tileheight=\"8\" tilecount=\"16\" "
                                        "columns=\"16\"><image source=\"t.png\" width=\"128\" height=\"8\"/>"
                                        "<tile id=\"1\"><properties>" + props + "</properties></tile></tileset>";
        std::ofstream(dir / "c.tmx") << "<map orientation=\"orthogonal\" width=\"2\" height=\"1\" tilewidth=\"8\" "
                                        "tileheight=\"8\" infinite=\"0\"><tileset firstgid=\"1\" source=\"t.tsx\"/>"
                                        "<layer name=\"middle\" width=\"2\" height=\"1\"><data encoding=\"csv\">2,2</data>"
                                        "</layer></map>";
        tiled_map map;
        std::string error;
        ASSERT_EQ(tiled_read(dir / "c.tmx", &map, &error), 0) << error;
        // The table comes straight from the tileset that was read, so the level need not be
        // compiled, and no picture is needed.
        const std::string table = tiled_collision(map.tilesets[0]);
        // A tileset without any collision gives an empty table, not 16 empty lines.
        if (!*c.line) {
            EXPECT_EQ(table, "") << c.properties;
            continue;
        }
        // The inner find gives the end of the first line and the outer one the end of the second,
        // so the cut holds the lines of tiles 0 and 1. The first has to be empty, as tile 0 has no
        // properties.
        EXPECT_EQ(table.substr(0, table.find('\n', table.find('\n') + 1) + 1), std::string("\n") + c.line + "\n")
            << c.properties;
    }
}

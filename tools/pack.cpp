// SPDX-License-Identifier: Zlib
// zobrit-pack: builds a resource pack from a folder, or checks packs with
// the game's own loader.
#include "body.h"
#include "controls.h"
#include "display.h"
#include "files.h"
#include "image.h"
#include "kinds.h"
#include "level.h"
#include "loader.h"
#include "platform.h"
#include "sound.h"
#include "tiled.h"
#include "tilemap.h"
#include "util.h"
#include "world.h"
#include "zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t STABLE_TIME = 0;            // 00:00:00
constexpr uint16_t STABLE_DATE = (2026 - 1980) << 9 | 1 << 5 | 1;  // 2026-01-01

const char usage[] =
    "usage: zobrit-pack [--base PACK] OUT.res FOLDER...\n"
    "       zobrit-pack --check PACK...\n"
    "Builds a resource pack from the files under the folders (names relative to\n"
    "their folder, '/' separators, sorted; a later folder's file replaces an\n"
    "earlier one's). Tiled maps (.tmx, .tmj) become levels (.map) of the same\n"
    "name, and each tileset they use gives NAME.col from its tiles' solid,\n"
    "hazard and semisolid properties (a hand-written NAME.col wins) and NAME.png\n"
    "when its image is not already packed under that name; Tiled's own files\n"
    "are not packed. With --base, every member of PACK that the folders do not\n"
    "replace is copied too, so the result is a whole game.\n"
    "--check loads the packs in order as the game does and names every problem.\n"
    "A map's ground is its layer named \"middle\" (else the tools choose and say\n"
    "which); objects of class walker, flier, warp and start place things; a mod\n"
    "played alone holds the whole game (--base). The modding guide, MODDING.txt,\n"
    "lies beside the game on Windows and in /usr/share/doc/zobrit when installed.\n";

void put16(std::string &out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
void put32(std::string &out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

struct member {
    std::string name;
    std::string data;      // as stored
    uint16_t method;
    uint32_t crc;
    uint32_t size;
    uint32_t offset;
};

bool deflate_raw(const std::string &in, std::string &out) {
    z_stream s = {};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&s, uLong(in.size())));
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    int result = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return result == Z_STREAM_END;
}

std::string lower(std::string s) {
    for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether the game would refuse to decode an image, with its decoder's why.
bool image_refused(const std::string &bytes, std::string *cause) {
    unsigned error = 0;
    plum_image *image = plum_load_image_within(bytes.data(), bytes.size(), PLUM_COLOR_32 | PLUM_ALPHA_INVERT, PLUM_MAX_PIXELS,
                                                 &error);
    if (image) {
        plum_destroy_image(image);
        return false;
    }
    *cause = plum_get_error_text(error);
    return true;
}

// The members of a pack, inflated, by name.
int read_base(const char *path, std::map<std::string, std::string> *out) {
    std::string archive, cause;
    if (files_read(files_path(path), FILES_MAX_PACK, &archive, &cause)) {
        util_say("error: %s: %s\n", util_printable(path).text, cause.c_str());
        return 1;
    }
    int error = 0;
    zip_index_block *index = zip_index(archive.data(), archive.size(), &error);
    if (!index) {
        util_say("error: %s: %s\n", util_printable(path).text, zip_error(error));
        return 1;
    }
    const unsigned char *end = reinterpret_cast<const unsigned char *>(archive.data()) + archive.size();
    int failed = 0;
    std::set<const unsigned char *> copied;  // a range several records point at is read once
    for (uint64_t i = 0; i < index->count && !failed; i++) {
        const zip_entry &e = index->entries[i];
        if (!copied.insert(e.data).second) continue;
        const std::string name(e.name, size_t(e.name_length));
        why_buffer why = {};
        unsigned char *bytes = res_extract(e, end, &why);
        if (!bytes) {
            util_say("error: %s: %s: %s\n", path, util_printable(name.c_str(), name.size()).text, why.text);
            failed = 1;
        } else {
            (*out)[name] = std::string(reinterpret_cast<const char *>(bytes), e.uncompressed_size);
        }
        free(bytes);
    }
    free(index);
    return failed;
}

// Adds one folder's files to the members: Tiled maps compiled, the tables
// and images of their tilesets made, Tiled's own files and packs (the one
// being made among them, when it lies in the folder) left out.
int add_folder(const char *dir, std::map<std::string, std::string> *members) {
    std::error_code ec;
    const fs::path folder = files_path(dir);
    if (!fs::is_directory(folder, ec)) {
        util_say("error: %s: not a folder\n", util_printable(dir).text);
        return 1;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec) {
        util_say("error: %s: %s\n", util_printable(dir).text, ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    std::map<std::string, std::string> made;  // from Tiled's files: a folder's own file wins
    std::map<std::string, fs::path> level_sources;  // each level's name and the map that makes it
    for (const fs::path &path : files) {
        const std::string name = files_text(fs::relative(path, folder), true);
        const std::string ext = lower(files_text(path.extension()));
        if (ext == ".tsx" || ext == ".tsj") continue;
        if (ext == ".res") {
            util_say("warn: %s: a pack, left out of the pack being made\n", util_printable(files_text(path).c_str()).text);
            continue;
        }
        const std::string kind = ext == ".json" ? tiled_json_kind(path) : "";
        if (kind == "tileset") continue;  // a tileset as Tiled up to 1.8 saved it
        if (ext == ".tmx" || ext == ".tmj" || kind == "map") {
            tiled_map map;
            tiled_level level;
            std::string error;
            if (tiled_read(path, &map, &error) || tiled_build(map, &level, &error)) {
                util_say("error: %s\n", util_escaped(error).c_str());
                return 1;
            }
            std::vector<std::string> notes = tiled_notes(map);
            notes.insert(notes.end(), level.notes.begin(), level.notes.end());
            for (const std::string &note : notes)
                util_say("info: %s: %s\n", util_escaped(files_text(path)).c_str(), util_escaped(note).c_str());
            // A level is named by its map's file name alone, as zobrit-try
            // and warps name it, wherever the map lies in the folder.
            const std::string level_name = files_text(path.stem());
            if (level_sources.count(level_name)) {
                util_say("error: %s and %s both make the level \"%s\": a level is named by its map's file "
                                "name without folders, so rename one\n",
                        util_escaped(files_text(level_sources[level_name])).c_str(), util_escaped(files_text(path)).c_str(),
                        util_printable(level_name.c_str()).text);
                return 1;
            }
            level_sources[level_name] = path;
            made[level_name + ".map"] = level.map;
            const bool baked = !level.pages.empty();
            for (const baked_page &page : level.pages) {
                made[page.name + ".png"] = page.png;
                if (!page.col.empty()) made[page.name + ".col"] = page.col;
            }
            for (const tiled_tileset &set : map.tilesets) {
                if (baked && !set.edge) continue;  // what it shows is in the level's atlas
                const auto made_table = level.tables.find(set.name);
                const std::string table = made_table != level.tables.end() ? made_table->second : tiled_collision(set);
                if (!table.empty()) made[set.name + ".col"] = table;
                std::string image, cause;
                if (set.image.empty()) continue;
                if (files_read(set.image, FILES_MAX_SOURCE, &image, &cause) || image_refused(image, &cause)) {
                    util_say("error: %s: tileset \"%s\": image %s: %s\n", util_printable(files_text(path).c_str()).text,
                            util_printable(set.name.c_str()).text, util_printable(files_text(set.image).c_str()).text,
                            cause.c_str());
                    return 1;
                }
                made.emplace(set.name + ".png", image);
            }
            continue;
        }
        std::string data, cause;
        if (files_read(path, FILES_MAX_SOURCE, &data, &cause)) {
            util_say("error: %s: %s\n", util_printable(files_text(path).c_str()).text, cause.c_str());
            return 1;
        }
        // An editor may save a table without its last newline; the game
        // reads a table only whole, so the newline is added here.
        if (ext == ".col" && !data.empty() && data.back() != '\n') {
            util_say("warn: %s: no newline at its end; one is added, as the game reads only a table ending in one\n",
                     util_printable(files_text(path).c_str()).text);
            data += '\n';
        }
        (*members)[name] = std::move(data);
    }
    for (auto &[name, data] : made) {
        if (members->count(name)) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".col") == 0)
                util_say("info: %s: the hand-written file wins over the tileset's tile properties\n",
                        util_escaped(name).c_str());
            continue;
        }
        (*members)[name] = std::move(data);
    }
    return 0;
}

// A member's resource as the game looks it up: its table and its stem
// ("t:tiles" for tiles.png or tiles.gif); empty for what the game skips.
std::string resource_key(const std::string &name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    const resource_type type = get_extension_type(name.c_str() + dot + 1, unsigned(name.size() - dot - 1));
    if (type == RES_NONE) return "";
    return std::to_string(int(type)) + ":" + name.substr(0, dot);
}

// The names a mod lists in its REPLACES_FILE: the members it means to put
// in place of the base game's (one a line, file name or resource name).
constexpr char REPLACES_FILE[] = "replaces.txt";

bool listed_as_meant(const std::string &listed, const std::string &name) {
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && (line == name || line == name.substr(0, name.rfind('.')))) return true;
    }
    return false;
}

// The pack's files by name: the base pack's, then the folders' in order,
// a folder's taking the place of the base's (said unless listed as meant).
int gather_files(int folder_count, char **folders, const char *base, std::map<std::string, std::string> *out) {
    std::map<std::string, std::string> &files = *out;
    if (base && read_base(base, &files)) return 1;
    std::map<std::string, std::string> own;
    for (int i = 0; i < folder_count; i++)
        if (add_folder(folders[i], &own)) return 1;
    // A folder's file that takes the place of one of the base pack's is said,
    // unless the folder lists it as meant.
    std::map<std::string, std::string> base_keys;
    for (const auto &[name, data] : files)
        if (!resource_key(name).empty()) base_keys[resource_key(name)] = name;
    const std::string meant = own.count(REPLACES_FILE) ? own[REPLACES_FILE] : "";
    for (const auto &[name, data] : own) {
        const auto replaced = base_keys.find(resource_key(name));
        if (resource_key(name).empty() || replaced == base_keys.end() || listed_as_meant(meant, name)) continue;
        util_say("warn: %s replaces %s of %s; list it in %s if that is meant\n", util_escaped(name).c_str(),
                util_escaped(replaced->second).c_str(), util_escaped(base).c_str(), REPLACES_FILE);
    }
    for (auto &[name, data] : own) files[name] = std::move(data);
    return 0;
}

// One member a file, sorted by name; 1 when one cannot go into a ZIP.
int pack_members(std::map<std::string, std::string> &files, const char *out_path, std::vector<member> *out) {
    std::vector<member> &members = *out;
    for (auto &[name, data] : files) {
        if (name.size() > 0xFFFF || data.size() > 0xFFFFFFFEu) {
            util_say("error: %s: too large for a pack\n", util_escaped(name).c_str());
            return 1;
        }
        members.push_back({name, std::move(data), 0, 0, 0, 0});
    }
    if (members.size() > 0xFFFF) {
        util_say("error: %s: more than 65535 files\n", util_printable(out_path).text);
        return 1;
    }
    std::sort(members.begin(), members.end(), [](const member &a, const member &b) { return a.name < b.name; });

    return 0;
}

// The ZIP archive of the members (deflated where that saves enough), with
// fixed times so that the same files make the same bytes. 1 past 4 GiB.
int write_archive(std::vector<member> &members, std::string *out) {
    std::string &archive = *out;
    for (member &m : members) {
        m.size = uint32_t(m.data.size());
        m.crc = uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(m.data.data()), uInt(m.data.size())));
        // Deflated only where that saves an eighth or more: sounds and
        // pictures come compressed already and gain a few per cent, which
        // costs every load more to inflate than it saves on the disk.
        std::string packed;
        if (deflate_raw(m.data, packed) && packed.size() <= m.data.size() - m.data.size() / 8) {
            m.data = std::move(packed);
            m.method = 8;
        }
        if (archive.size() > 0xFFFFFFFFu - 30 - m.name.size() - m.data.size()) {
            util_say("error: pack would exceed 4 GiB\n");
            return 1;
        }
        m.offset = uint32_t(archive.size());
        put32(archive, 0x04034b50);
        put16(archive, m.method == 8 ? 20 : 10);
        put16(archive, 0);
        put16(archive, m.method);
        put16(archive, STABLE_TIME);
        put16(archive, STABLE_DATE);
        put32(archive, m.crc);
        put32(archive, uint32_t(m.data.size()));
        put32(archive, m.size);
        put16(archive, uint16_t(m.name.size()));
        put16(archive, 0);
        archive += m.name;
        archive += m.data;
    }
    size_t directory_start = archive.size();
    for (const member &m : members) {
        put32(archive, 0x02014b50);
        put16(archive, 3 << 8 | 20);  // made on Unix
        put16(archive, m.method == 8 ? 20 : 10);
        put16(archive, 0);
        put16(archive, m.method);
        put16(archive, STABLE_TIME);
        put16(archive, STABLE_DATE);
        put32(archive, m.crc);
        put32(archive, uint32_t(m.data.size()));
        put32(archive, m.size);
        put16(archive, uint16_t(m.name.size()));
        put16(archive, 0);
        put16(archive, 0);
        put16(archive, 0);
        put16(archive, 0);
        put32(archive, 0100644u << 16);
        put32(archive, m.offset);
        archive += m.name;
    }
    size_t directory_size = archive.size() - directory_start;
    if (archive.size() > 0xFFFFFFFFu - 22) {
        util_say("error: pack would exceed 4 GiB\n");
        return 1;
    }
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, uint16_t(members.size()));
    put16(archive, uint16_t(members.size()));
    put32(archive, uint32_t(directory_size));
    put32(archive, uint32_t(directory_start));
    put16(archive, 0);

    return 0;
}

int build(const char *out_path, int folder_count, char **folders, const char *base) {
    std::map<std::string, std::string> files;
    std::vector<member> members;
    std::string archive;
    if (gather_files(folder_count, folders, base, &files) || pack_members(files, out_path, &members) ||
        write_archive(members, &archive))
        return 1;
    std::string cause;
    if (files_write(files_path(out_path), archive, &cause)) {
        util_say("error: %s: %s\n", util_printable(out_path).text, cause.c_str());
        return 1;
    }
    return 0;
}

void list_table(const char *title, const res_table &table) {
    printf("%s (%llu):", title, (unsigned long long)table.count);
    for (uint64_t i = 0; i < table.count; i++) printf(" %s", util_printable(table.entries[i].name).text);
    printf("\n");
}

// A member's own bytes, for checking it apart from what overrides it.
std::string member_bytes(const zip_entry &e, const unsigned char *end) {
    unsigned char *bytes = res_extract(e, end, nullptr);
    std::string out = bytes ? std::string(reinterpret_cast<const char *>(bytes), e.uncompressed_size) : std::string();
    free(bytes);
    return out;
}

// A pack file mapped as the game reads it, for a second look after the
// loader; whatever is wrong with the file itself the loader has said.
struct mapped_pack {
    platform_file_view view = {};
    bool open(const char *path) {
        // Opened by its UTF-8 path as the loader opens it, on every system.
        uint64_t size = 0;
        why_buffer already_said = {};
        FILE *file = platform_open_regular(path, &size, &already_said);
        if (!file) return false;
        const bool readable = size <= FILES_MAX_PACK && platform_view_file(file, size, &view) == 0;
        fclose(file);
        return readable;
    }
    ~mapped_pack() { platform_view_close(&view); }
};

struct member_findings {
    unsigned errors, warnings;
    std::vector<std::string> names;  // every member's, for what later packs replace
    std::string replaces;            // the pack's REPLACES_FILE, if it has one
};

// Every finding is counted; a pack or map with many shows the first few.
constexpr size_t MAX_LINES_PER_PACK = 20;
constexpr size_t MAX_LINES_PER_MAP = 20;

// The members the game will skip, with the reason: an image it cannot
// decode is an error (its art is missing), the others are warnings.
member_findings check_members(const char *path) {
    mapped_pack pack;
    if (!pack.open(path)) return {};
    int error = 0;
    zip_index_block *index = zip_index(pack.view.data, size_t(pack.view.size), &error);
    if (!index) return {};
    const unsigned char *end = pack.view.data + pack.view.size;
    member_findings found = {};
    // Each member's data is read once and within the loader's budget: past
    // it, or for records sharing data, the loader has already said why.
    res_reading reading = {};
    unsigned image_errors = 0;
    for (uint64_t i = 0; i < index->count; i++) {
        const zip_entry &e = index->entries[i];
        const std::string name(e.name, size_t(e.name_length));
        found.names.push_back(name);
        if (res_claim(&reading, e) != RES_CLAIM_NEW) continue;
        if (name == REPLACES_FILE) found.replaces = member_bytes(e, end);
        if (name == CONTROLS_MEMBER) {
            const std::string text = member_bytes(e, end), where = std::string(util_printable(path).text) + ": " + name;
            found.warnings += controls_bind_text(text.data(), text.size(), where.c_str());
            continue;
        }
        if (name == PAD_MAPPINGS_MEMBER || (!name.empty() && name.back() == '/')) continue;
        const size_t dot = name.rfind('.');
        const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
        const std::string shown = util_printable(name.c_str(), name.size()).text;
        const char *why = nullptr;
        std::string text;
        if (ext.empty()) {
            why = "it has no extension, so the game skips it";
        } else if (ext == "tmx" || ext == "tmj" || ext == "tsx" || ext == "tsj") {
            why = "a Tiled source, which the game skips: pack the folder with zobrit-pack, which compiles maps to .map";
        } else if (get_extension_type(ext.c_str(), unsigned(ext.size())) == RES_NONE) {
            text = "the game does not know the extension \"." + std::string(util_printable(ext.c_str(), ext.size()).text) + "\"" +
                   (lower(ext) != ext && get_extension_type(lower(ext).c_str(), unsigned(ext.size())) != RES_NONE
                        ? " (extensions are lower case)" : "") + ", so it skips it";
            why = text.c_str();
        } else if (get_extension_type(ext.c_str(), unsigned(ext.size())) == RES_SOUND) {
            const std::string stem = name.substr(0, dot), bytes = member_bytes(e, end);
            uint64_t declared = 0, held = 0;
            if (const char *bad = sound_check(stem.c_str(), bytes.data(), bytes.size())) {
                text = std::string(bad) + ", so the game skips it";
                why = text.c_str();
            } else if (sound_cut_short(bytes.data(), bytes.size(), &declared, &held)) {
                text = "its data chunk declares " + std::to_string(declared) + " bytes but holds " +
                       std::to_string(held) + ": only those play";
                why = text.c_str();
            }
        } else if (get_extension_type(ext.c_str(), unsigned(ext.size())) == RES_TEXTURE) {
            std::string cause;
            if (image_refused(member_bytes(e, end), &cause)) {
                if (image_errors++ < MAX_LINES_PER_PACK)
                    util_say("error: %s: %s: %s, so the game skips it\n", util_printable(path).text, shown.c_str(),
                             cause.c_str());
                found.errors++;
            }
        } else if (ext == "col") {
            const std::string stem = name.substr(0, dot);
            const blob table = res_get_collision(stem.c_str());
            auto *texture = static_cast<SDL_Texture *>(res_get_texture(stem.c_str()).data);
            int h = 0;
            if (table.data && texture && SDL_QueryTexture(texture, nullptr, nullptr, nullptr, &h) == 0 &&
                table.size > uint64_t(h / 8) * 16) {
                text = std::to_string(table.size) + " lines, but its tileset has " + std::to_string(h / 8 * 16) + " tiles";
                why = text.c_str();
            }
        }
        if (why) {
            if (found.warnings < MAX_LINES_PER_PACK)
                util_say("warn: %s: %s: %s\n", util_printable(path).text, shown.c_str(), why);
            found.warnings++;
        }
    }
    if (image_errors > MAX_LINES_PER_PACK)
        util_say("error: %s: %u more images the game skips\n", util_printable(path).text,
                 image_errors - unsigned(MAX_LINES_PER_PACK));
    if (found.warnings > MAX_LINES_PER_PACK)
        util_say("warn: %s: %u more members like these\n", util_printable(path).text,
                found.warnings - unsigned(MAX_LINES_PER_PACK));
    free(index);
    return found;
}

// Members of a later pack that take the place of an earlier pack's, not
// listed as meant: one line each, naming both packs. Returns the count.
unsigned check_replacements(int count, char **paths, const std::vector<member_findings> &packs) {
    std::map<std::string, std::pair<std::string, const char *>> earlier;  // key: member name, pack
    unsigned found = 0;
    for (int i = 0; i < count; i++) {
        const std::string &meant = packs[size_t(i)].replaces;
        const std::vector<std::string> &names = packs[size_t(i)].names;
        for (const std::string &name : names) {
            const std::string key = resource_key(name);
            if (key.empty()) continue;
            const auto before = earlier.find(key);
            if (before != earlier.end() && before->second.second != paths[i] && !listed_as_meant(meant, name)) {
                if (found < MAX_LINES_PER_PACK)
                    util_say("warn: %s: %s replaces %s of %s; list it in %s if that is meant\n",
                            util_printable(paths[i]).text, util_escaped(name).c_str(),
                            util_escaped(before->second.first).c_str(), util_escaped(before->second.second).c_str(),
                            REPLACES_FILE);
                found++;
            }
        }
        for (const std::string &name : names)
            if (!resource_key(name).empty()) earlier[resource_key(name)] = {name, paths[i]};
    }
    if (found > MAX_LINES_PER_PACK)
        util_say("warn: %u more members replace earlier packs' like these\n", found - unsigned(MAX_LINES_PER_PACK));
    return found;
}


struct map_findings {
    std::vector<std::string> lines;  // "error ..." or "warn ..."
    unsigned errors, warnings;
};

// Width and height in tiles of a map held by the packs, when it reads.
enum class target_map { readable, missing, damaged };
target_map map_size(const char *name, uint32_t *width, uint32_t *height) {
    const blob b = res_get_map(name);
    if (!b.data) return target_map::missing;
    map_header header;
    if (mapfile_read(b.data, size_t(b.size), &header, nullptr)) return target_map::damaged;
    *width = header.width, *height = header.height;
    return target_map::readable;
}

// What a map that loads may still get wrong: tilesets without textures or
// tables, no middle layer, unknown kinds, warps that lead nowhere.
map_findings check_map(const res_entry &entry) {
    map_findings f = {{}, 0, 0};
    auto error = [&](const std::string &text) { f.lines.push_back("error " + text), f.errors++; };
    auto warn = [&](const std::string &text) { f.lines.push_back("warn " + text), f.warnings++; };
    map_header header;
    if (mapfile_read(entry.data, size_t(entry.size), &header, nullptr)) return f;  // its own error says why
    std::vector<const char *> tilesets;
    for (uint32_t i = 0; i < header.tileset_count; i++) tilesets.push_back(header.tilesets[i].name);
    if (header.has_edges) tilesets.push_back(header.edge.name);
    for (const char *name : tilesets) {
        const std::string shown = "\"" + std::string(util_printable(name).text) + "\"";
        if (!res_get_texture(name).data)
            error("tileset " + shown + " matches no texture: its tiles are invisible and not solid");
        else if (!res_get_collision(name).data)
            warn("tileset " + shown + " has no collision table (" + name + ".col): none of its tiles is solid");
    }
    if (header.middle == 0) warn("no layer is the middle layer: nothing is solid, and the player falls forever");
    // The kinds as the registry holds them, by name.
    std::string kind_names;
    for (uint64_t k = 0; k < funs.count; k++) kind_names += std::string(k ? ", " : "") + funs.entries[k].name;
    // The map loaded, so its entity section reads whole.
    map_entity_reader in = mapfile_entities(entry.data, size_t(entry.size), header.entities_offset);
    const char *kind_name;
    while (mapfile_next_entity(&in, &kind_name) == MAP_ENTITY_NEXT) {
        const std::string kind = kind_name;
        std::string target;
        bool has_target = false;
        long tox = 0, toy = 0;
        const char *key, *value;
        while (mapfile_next_property(&in, &key, &value) == MAP_ENTITY_NEXT) {
            if (strcmp(key, "map") == 0) target = value, has_target = true;
            if (strcmp(key, "tox") == 0) tox = strtol(value, nullptr, 10);
            if (strcmp(key, "toy") == 0) toy = strtol(value, nullptr, 10);
        }
        const char *x, *y;
        mapfile_entity_position(in, &x, &y);
        const std::string where = kind + " at (" + x + ", " + y + ")";
        const kind_def *def = kind_find(kind_name);
        if (!def) {
            error("\"" + std::string(util_printable(kind_name).text) + "\" at (" + x + ", " + y +
                  ") is not a kind the game knows (" + kind_names + ")");
            continue;
        }
        if (!def->leads_to_level || !has_target) continue;
        uint32_t w = 0, h = 0;
        const target_map found = map_size(target.c_str(), &w, &h);
        if (found == target_map::missing)
            error(where + " leads to \"" + target + "\", which no pack holds");
        else if (found == target_map::damaged)
            error(where + " leads to \"" + target + "\", which cannot be loaded (see its own error)");
        else if (tox < 0 || toy < 0 || uint64_t(tox) >= uint64_t(w) * 8 || uint64_t(toy) > uint64_t(h) * 8)
            error(where + " lands at (" + std::to_string(tox) + ", " + std::to_string(toy) + "), outside \"" + target +
                  "\" (" + std::to_string(w * 8) + " by " + std::to_string(h * 8) + " pixels)");
    }
    return f;
}

// Loads the packs in order as the game does, then every map they hold
// through the game's own map and entity loaders, and prints one line for
// each failure with its pack, its member and its cause. 0 when all load.
int check(int count, char **paths) {
    // A software renderer on a surface: textures are made as the game makes
    // them, without a window or a display.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 160, 90, 32, SDL_PIXELFORMAT_RGBA8888);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        util_say("error: cannot create renderer: %s\n", SDL_GetError());
        return 1;
    }
    funs_init();
    unsigned errors = 0;
    std::map<const void *, const char *> map_pack;  // each map's data, and the pack it came from
    for (int i = 0; i < count; i++) {
        printf("pack %s\n", util_printable(paths[i]).text);
        why_buffer why = {};
        if (loadResourcesFileWhy(paths[i], &why)) {
            util_say("error: %s: %s\n", util_printable(paths[i]).text, why.text[0] ? why.text : "cannot be loaded");
            errors++;
        }
        for (uint64_t m = 0; m < maps.count; m++) map_pack.emplace(maps.entries[m].data, paths[i]);
    }
    unsigned warnings = res_warn_end();  // every finding counts, the collisions too
    std::vector<member_findings> packs;
    for (int i = 0; i < count; i++) {
        packs.push_back(check_members(paths[i]));
        errors += packs.back().errors;
        warnings += packs.back().warnings;
    }
    warnings += check_replacements(count, paths, packs);
    static world scratch;
    for (uint64_t m = 0; m < maps.count; m++) {
        const res_entry &entry = maps.entries[m];
        const char *pack = map_pack[entry.data];
        why_buffer why = {};
        tile_map *map = nullptr;
        level_load(entry.data, size_t(entry.size), &map, &scratch, &why);
        std::vector<std::string> stuck_lines;
        if (map) {
            const entity *stuck[MAX_ACTORS];
            const uint32_t count = level_stuck_actors(map, scratch, stuck, MAX_ACTORS);
            for (uint32_t s = 0; s < count; s++)
                stuck_lines.push_back("warn the actor standing at (" + std::to_string(stuck[s]->x / 16) + ", " +
                                      std::to_string(stuck[s]->y / 16) +
                                      ") starts inside solid tiles, where it can never move: move it into the open");
            const level_start &start = scratch.start;
            if (start.marked && (body_collide_in(map, start.x * 16, start.y * 16) & TILE_SOLID))
                stuck_lines.push_back("warn the player's start at (" + std::to_string(start.x) + ", " +
                                      std::to_string(start.y) +
                                      ") is inside solid tiles, where the player can never move: move it into the open");
        }
        entities_free(&scratch);
        if (!map) {
            util_say("error: %s: %s.map: %s\n", util_printable(pack).text, util_printable(entry.name).text,
                    why.text[0] ? why.text : "cannot be loaded");
            errors++;
            continue;
        }
        tilemap_free(map);
        map_findings findings = check_map(entry);
        findings.lines.insert(findings.lines.end(), stuck_lines.begin(), stuck_lines.end());
        findings.warnings += unsigned(stuck_lines.size());
        errors += findings.errors;
        warnings += findings.warnings;
        for (size_t l = 0; l < findings.lines.size() && l < MAX_LINES_PER_MAP; l++) {
            const std::string &line = findings.lines[l];
            util_say("%s: %s: %s.map: %s\n", line.rfind("error", 0) == 0 ? "error" : "warn",
                    util_printable(pack).text, util_printable(entry.name).text,
                    util_escaped(line.substr(line.find(' ') + 1)).c_str());
        }
        if (findings.lines.size() > MAX_LINES_PER_MAP)
            util_say("warn: %s: %s.map: %zu more like these\n", util_printable(pack).text,
                    util_printable(entry.name).text, findings.lines.size() - MAX_LINES_PER_MAP);
    }
    for (const char *needed : {"untitled"})
        if (!res_get_map(needed).data) {
            util_say("warn: no pack holds the level \"%s\", where the game starts: a pack chosen in the launcher is loaded alone, so it must hold the whole game\n", needed);
            warnings++;
        }
    std::vector<const char *> needed_textures;
    for (const char *const *t = GAME_TEXTURES; *t; t++) needed_textures.push_back(*t);
    for (size_t k = 0; k < KIND_COUNT; k++)
        if (KINDS[k].texture) needed_textures.push_back(KINDS[k].texture);
    for (const char *needed : needed_textures)
        if (!res_get_texture(needed).data) {
            util_say("warn: no pack holds the texture \"%s\": a pack chosen in the launcher is loaded alone, so it must hold the whole game\n", needed);
            warnings++;
        }
    list_table("textures", textures);
    list_table("maps", maps);
    list_table("collisions", collisions);
    list_table("sounds", sounds);
    printf("%u error%s, %u warning%s\n", errors, errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
    return errors ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--check") == 0) return check(argc - 2, argv + 2);
    if (argc >= 5 && strcmp(argv[1], "--base") == 0 && argv[3][0] != '-') return build(argv[3], argc - 4, argv + 4, argv[2]);
    if (argc >= 3 && argv[1][0] != '-') return build(argv[1], argc - 2, argv + 2, nullptr);
    fputs(usage, stderr);
    return 2;
}

// zobrit-pack: builds a resource pack from a folder, or checks packs with
// the game's own loader.
#include "loader.h"
#include "main.h"
#include "tilemap.h"
#include "util.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t STABLE_TIME = 0;            // 00:00:00
constexpr uint16_t STABLE_DATE = (2026 - 1980) << 9 | 1 << 5 | 1;  // 2026-01-01

const char usage[] =
    "usage: zobrit-pack OUT.res DIR\n"
    "       zobrit-pack --check PACK...\n"
    "Builds a resource pack from the files under DIR (names relative to DIR,\n"
    "'/' separators, sorted; deflated unless storing is smaller), or loads the\n"
    "given packs in order as the game does and lists what they hold.\n";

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

int build(const char *out_path, const char *dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fprintf(stderr, "error: %s: not a folder\n", dir);
        return 1;
    }
    std::vector<member> members;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string name = fs::relative(it->path(), dir).generic_string();
        std::ifstream in(it->path(), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            fprintf(stderr, "error: %s: cannot read\n", it->path().c_str());
            return 1;
        }
        if (name.size() > 0xFFFF || data.size() > 0xFFFFFFFEu) {
            fprintf(stderr, "error: %s: too large for a pack\n", name.c_str());
            return 1;
        }
        members.push_back({name, std::move(data), 0, 0, 0, 0});
    }
    if (ec) {
        fprintf(stderr, "error: %s: %s\n", dir, ec.message().c_str());
        return 1;
    }
    if (members.size() > 0xFFFF) {
        fprintf(stderr, "error: %s: more than 65535 files\n", dir);
        return 1;
    }
    std::sort(members.begin(), members.end(), [](const member &a, const member &b) { return a.name < b.name; });

    std::string archive;
    for (member &m : members) {
        m.size = uint32_t(m.data.size());
        m.crc = uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(m.data.data()), uInt(m.data.size())));
        std::string packed;
        if (deflate_raw(m.data, packed) && packed.size() < m.data.size()) {
            m.data = std::move(packed);
            m.method = 8;
        }
        if (archive.size() > 0xFFFFFFFFu - 30 - m.name.size() - m.data.size()) {
            fprintf(stderr, "error: pack would exceed 4 GiB\n");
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
        fprintf(stderr, "error: pack would exceed 4 GiB\n");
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

    std::string temporary = std::string(out_path) + ".tmp";
    FILE *out = fopen(temporary.c_str(), "wb");
    if (!out) {
        perror(temporary.c_str());
        return 1;
    }
    bool written = fwrite(archive.data(), 1, archive.size(), out) == archive.size();
    if (fclose(out) != 0 || !written || rename(temporary.c_str(), out_path) != 0) {
        perror(out_path);
        remove(temporary.c_str());
        return 1;
    }
    return 0;
}

void list_table(const char *title, const res_table &table) {
    printf("%s (%llu):", title, (unsigned long long)table.count);
    for (uint64_t i = 0; i < table.count; i++) printf(" %s", table.entries[i].name);
    printf("\n");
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
        fprintf(stderr, "error: cannot create renderer: %s\n", SDL_GetError());
        return 1;
    }
    funs_init();
    unsigned errors = 0;
    std::map<const void *, const char *> map_pack;  // each map's data, and the pack it came from
    for (int i = 0; i < count; i++) {
        printf("pack %s\n", paths[i]);
        why_buffer why = {};
        if (loadResourcesFileWhy(paths[i], &why)) {
            fprintf(stderr, "error: %s: %s\n", paths[i], why.text[0] ? why.text : "cannot be loaded");
            errors++;
        }
        for (uint64_t m = 0; m < maps.count; m++) map_pack.emplace(maps.entries[m].data, paths[i]);
    }
    static world scratch;
    for (uint64_t m = 0; m < maps.count; m++) {
        const res_entry &entry = maps.entries[m];
        const char *pack = map_pack[entry.data];
        why_buffer why = {};
        tile_map *map = tilemap_load_why(entry.data, size_t(entry.size), &why);
        if (map && entities_load_why(&scratch, static_cast<const char *>(entry.data), size_t(entry.size),
                                     size_t(map->entities_offset), &why) != 0) {
            tilemap_free(map);
            map = nullptr;
        }
        entities_free(&scratch);
        if (!map) {
            fprintf(stderr, "error: %s: %s.map: %s\n", pack, util_printable(entry.name).text,
                    why.text[0] ? why.text : "cannot be loaded");
            errors++;
            continue;
        }
        tilemap_free(map);
    }
    list_table("textures", textures);
    list_table("maps", maps);
    list_table("collisions", collisions);
    list_table("sounds", sounds);
    printf("%u error%s\n", errors, errors == 1 ? "" : "s");
    return errors ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--check") == 0) return check(argc - 2, argv + 2);
    if (argc == 3 && argv[1][0] != '-') return build(argv[1], argv[2]);
    fputs(usage, stderr);
    return 2;
}

// SPDX-License-Identifier: Zlib
// zobrit-mapc: compiles a map saved by the Tiled editor (TMX or JSON, with
// embedded or external tilesets) into the game's "TMv1" level format.
#include "files.h"
#include "tiled.h"
#include "util.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

const char usage[] =
    "usage: zobrit-mapc MAP OUT.map\n"
    "Compiles a Tiled map (.tmx or .tmj; orthogonal, tiles whose sides are\n"
    "multiples of 8) into a level. Tilesets 128 pixels wide that the level can\n"
    "use as they are keep their names; any other map is baked: its tiles go\n"
    "into an atlas of its own, written as baked/NAME.png (and .col) beside\n"
    "OUT.map. The tileset with the custom property edge=true is the edge\n"
    "tileset. The tile layer named \"middle\" is the ground the actors\n"
    "stand on. Objects become entities: their class is the kind, their custom\n"
    "properties its settings. Nothing is written when the map has an error.\n";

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
    tiled_map map;
    tiled_level level;
    std::string error;
    if (tiled_read(files_path(in_path), &map, &error) || tiled_build(map, &level, &error)) {
        util_say("error: %s\n", util_escaped(error).c_str());
        return 1;
    }
    std::vector<std::string> notes = tiled_notes(map);
    notes.insert(notes.end(), level.notes.begin(), level.notes.end());
    for (const std::string &note : notes)
        util_say("info: %s: %s\n", util_printable(in_path).text, util_escaped(note).c_str());
    // A baked level's atlas goes where a pack must hold it, from the
    // level's folder: baked/STEM.png and .col (and STEM-2 on for a level of
    // more pieces than a page holds).
    std::vector<std::pair<std::string, const std::string *>> files = {{out_path, &level.map}};
    const std::string folder = files_text(files_path(out_path).parent_path());
    const auto beside = [&](const std::string &name) { return (folder.empty() ? "" : folder + "/") + name; };
    for (const baked_page &page : level.pages) {
        std::error_code ec;
        std::filesystem::create_directories(files_path(beside(page.name)).parent_path(), ec);
        files.push_back({beside(page.name) + ".png", &page.png});
        if (!page.col.empty()) files.push_back({beside(page.name) + ".col", &page.col});
    }
    // Tables that make the ground's tiles solid go beside the level too; a
    // table already there is the modder's own and is never written over.
    for (const auto &[name, text] : level.tables) {
        const std::string table = beside(name + ".col");
        std::error_code ec;
        if (std::filesystem::exists(files_path(table), ec)) {
            util_say("info: %s: %s is kept as it is; without it the tiles its ground shows would be solid\n",
                     util_printable(in_path).text, util_escaped(table).c_str());
            continue;
        }
        files.push_back({table, &text});
        util_say("info: %s: the tiles its ground shows are solid in %s: pack it as %s.col beside the level\n",
                 util_printable(in_path).text, util_escaped(table).c_str(), util_escaped(name).c_str());
    }
    if (!level.pages.empty()) {
        const std::string first = beside(level.pages[0].name);
        if (level.pages.size() == 1)
            util_say("info: %s: its tiles are baked into %s.png: pack it as %s.png beside the level\n",
                     util_printable(in_path).text, util_escaped(first).c_str(), util_escaped(level.pages[0].name).c_str());
        else
            util_say("info: %s: its tiles are baked into %s.png and %zu more pages (%s-2.png on): pack them as %s.png "
                     "and on beside the level\n",
                     util_printable(in_path).text, util_escaped(first).c_str(), level.pages.size() - 1,
                     util_escaped(first).c_str(), util_escaped(level.pages[0].name).c_str());
    }
    for (const auto &[path, data] : files) {
        if (files_write(files_path(path), *data, &error)) {
            util_say("error: %s: %s\n", util_printable(path.c_str()).text, error.c_str());
            return 1;
        }
    }
    return 0;
}

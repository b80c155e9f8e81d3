// SPDX-License-Identifier: Zlib
// zobrit-mapc: compiles a map saved by the Tiled editor (TMX or JSON, with
// embedded or external tilesets) into the game's "TMv1" level format.
#include "files.h"
#include "tiled.h"
#include "util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char usage[] =
    "usage: zobrit-mapc MAP OUT.map\n"
    "Compiles a Tiled map (.tmx or .tmj; orthogonal, finite, 8x8 tiles) into a\n"
    "level. Tilesets, embedded or in .tsx/.tsj files, are 128 pixels wide and\n"
    "named like their textures; the one with the custom property edge=true is\n"
    "the edge tileset. The tile layer named \"middle\" is the ground the actors\n"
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
    std::string level, error;
    if (tiled_read(in_path, &map, &error) || tiled_compile(map, &level, &error)) {
        fprintf(stderr, "error: %s\n", util_escaped(error).c_str());
        return 1;
    }
    for (const std::string &note : tiled_notes(map))
        fprintf(stderr, "info: %s: %s\n", util_escaped(in_path).c_str(), util_escaped(note).c_str());
    if (files_write(out_path, level, &error)) {
        fprintf(stderr, "error: %s: %s\n", util_printable(out_path).text, error.c_str());
        return 1;
    }
    return 0;
}

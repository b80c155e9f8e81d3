// SPDX-License-Identifier: Zlib
// What the tools read and write: regular files only, read within a size
// limit, and written by a new file renamed into place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Maps, tilesets, templates, images and the other files of a mod's folder.
constexpr uint64_t FILES_MAX_SOURCE = uint64_t(64) << 20;
// A pack, as the game reads it.
constexpr uint64_t FILES_MAX_PACK = (uint64_t(4) << 30) - 1;

// Paths as the tools take and print them: UTF-8 text on every system (on
// Windows the standard library would read narrow text in another code page).
// generic: with '/' between folders, as pack members are named.
std::filesystem::path files_path(const std::string &utf8);
std::string files_text(const std::filesystem::path &path, bool generic = false);

// Reads a regular file of at most limit bytes. 0 when read; otherwise 1 with
// one phrase of why in *error (a folder, a FIFO or a device, too large,
// cannot be opened or read).
int files_read(const std::filesystem::path &path, uint64_t limit, std::string *data, std::string *error);

// Writes data as the file at path: through a symlink to its target, over a
// regular file, or as a new file; never over a folder, a FIFO or a device.
// The data goes to a new file beside the target first, renamed over it once
// whole. 0 when written; otherwise 1 with why in *error.
int files_write(const std::filesystem::path &path, const std::string &data, std::string *error);

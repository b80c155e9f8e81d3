// SPDX-License-Identifier: Zlib
// Whole-file reading and paths beside the executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Reads the whole stream from its first byte into a new heap buffer (no NUL
// added); stores the byte count through size_out. Null on failure.
void *util_loadFile(FILE *file, size_t *size_out);

// Opens path for reading when it is a regular file, without ever waiting on
// a FIFO that has no writer; path is UTF-8. The descriptor (for ordinary blocking reads),
// with the file's size in *size; -1 when it cannot be opened (errno says
// why); -2 when it is something else, *mode then holding its stat mode.
int util_open_regular(const char *path, uint64_t *size, uint32_t *mode);

// A file opened by its UTF-8 path, as fopen opens it (Windows: through the
// wide call, so any name opens).
FILE *util_fopen(const char *path, const char *mode);

// When a file was last written and how large it is, to tell that it
// changed; path is UTF-8. 0 with *stamp filled; 1 when it cannot be looked at.
struct util_stamp {
    int64_t written;  // in the system's own units (nanoseconds, or 100 ns on Windows)
    uint64_t size;
    bool operator==(const util_stamp &) const = default;
};
int util_file_stamp(const char *path, util_stamp *stamp);

// A new file at a UTF-8 path, opened for writing; null when it cannot be
// made, errno EEXIST when something is already there (never written over).
FILE *util_fopen_new(const char *path);

// ftell and fseek with 64-bit offsets on every system (Windows' long is 32).
int64_t util_ftell(FILE *file);
int util_fseek(FILE *file, int64_t offset, int whence);

#ifdef _WIN32
// A wide string from Windows as UTF-8, the game's own text, and back: empty
// when the text is not UTF-8, or, not strict, with stray bytes replaced.
std::string util_utf8(const wchar_t *wide);
std::wstring util_wide(const char *text, bool strict = true);
// Whether stdout (or stderr) goes anywhere: a console, a file or a pipe. A
// window program started from Explorer has none.
bool util_output_usable(bool error_stream);
#endif

// Returns a new heap string: the directory part of argv0 (up to its last
// '/' or '\\') followed by name. Null when out of memory.
char *util_executableRelativePath(const char *name, const char *argv0);

// MinGW's own printf (the one the game uses there) is checked as GNU's.
#ifdef __MINGW32__
#define UTIL_PRINTF gnu_printf
#else
#define UTIL_PRINTF printf
#endif

// Outside names and words as they go into a diagnostic: control bytes shown
// as \xNN (so a name cannot drive the terminal), and anything past
// PRINTABLE_MAX characters (escapes included) cut with "...". A NUL inside
// the name is shown too.
constexpr size_t PRINTABLE_MAX = 80;
struct printable {
    char text[PRINTABLE_MAX * 4 + 4];
};
printable util_printable(const char *text, size_t length);
printable util_printable(const char *text);

// A whole diagnostic's text shown the same way, cut at max characters: for
// the tools' lines, which quote names, paths and values from the files.
constexpr size_t LINE_MAX_CHARS = 400;
std::string util_escaped(const std::string &text, size_t max = LINE_MAX_CHARS);

// Prints one diagnostic line on stderr: the formatted text with its control
// bytes escaped and cut at LINE_MAX_CHARS, then one newline. Every line the
// game and the tools print goes through here, so no value from a file or an
// argument can flood the terminal or drive it.
void util_say(const char *format, ...) __attribute__((format(UTIL_PRINTF, 1, 2)));

// Counts the warnings of one kind for one member: the first WARN_LIMIT are
// printed, the rest only counted and summed up by warn_limit_end.
constexpr unsigned WARN_LIMIT = 10;
struct warn_limit {
    unsigned seen;
};
// True when this warning is to be printed.
bool util_warn_allowed(warn_limit *limit);
// Prints "warn: NAME: N more like this" when warnings were held back.
void util_warn_end(const warn_limit *limit, const char *name);

// Why a load failed: the loaders fill it and print nothing about the
// failure; whoever decides what the user sees prints it once (the game at
// start-up or at a warp, the pack checker for every member).
struct why_buffer {
    char text[512];
    // Bytes of text that make the loader's own short line ("error: TEXT");
    // 0 for a cause the loader prints no line of its own for.
    size_t loud;
};
// Writes the cause into why (a no-op when why is null or already holds a
// cause, so the deepest, first cause wins).
void util_why(why_buffer *why, const char *format, ...) __attribute__((format(UTIL_PRINTF, 2, 3)));
// The same for a cause whose first `loud` bytes (SIZE_MAX: all of it) are
// the loader's own short line.
void util_why_loud(why_buffer *why, size_t loud, const char *format, ...) __attribute__((format(UTIL_PRINTF, 3, 4)));
// Prints "error: " and the short line of a loud cause; nothing otherwise.
// Returns whether it printed.
bool util_why_print_loud(const why_buffer &why);

// Whole-file reading and paths beside the executable.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads the whole stream from its first byte into a new heap buffer (no NUL
// added); stores the byte count through size_out. Null on failure.
void *util_loadFile(FILE *file, size_t *size_out);

// Returns a new heap string: the directory part of argv0 (up to its last
// '/' or '\\') followed by name. Null when out of memory.
char *util_executableRelativePath(const char *name, const char *argv0);

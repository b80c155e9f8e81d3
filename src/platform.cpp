// SPDX-License-Identifier: Zlib
// What every system shares of the platform layer; each system's own part
// lives in platform_linux.cpp, platform_windows.cpp or platform_web.cpp,
// of which the build compiles the one for its target.
#include "platform.h"

#include "util.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <io.h>
#elif defined(__linux__) || defined(__EMSCRIPTEN__)
#include <unistd.h>
#else
#error "no platform layer for this system: add platform_SYSTEM.cpp"
#endif

FILE *platform_open_regular(const char *path, uint64_t *size_out, why_buffer *why) {
    uint32_t mode = 0;
    const int fd = util_open_regular(path, size_out, &mode);
    if (fd == -2) {
        if (why) util_why(why, "not a regular file");
        else util_say("error: %s: not a regular file\n", util_printable(path).text);
        return nullptr;
    }
    FILE *file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        if (why) util_why(why, "cannot be opened: %s", strerror(errno));
        else perror("fopen");
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return file;
}

int platform_view_file(FILE *file, uint64_t size, platform_file_view *view) {
    // A file under this size is read whole: mapping it costs more than
    // reading it (a page fault for each page, then the unmapping), and it
    // holds no more memory than a loader keeps of a mapped one at a time.
    constexpr uint64_t MAP_FROM = uint64_t(16) << 20;
    *view = {};
    if (size >= MAP_FROM && platform_map_file(file, size, view) == 0) return 0;
    return platform_view_read(file, view);
}

int platform_view_read(FILE *file, platform_file_view *view) {
    size_t read = 0;
    void *data = util_loadFile(file, &read);
    if (!data) return 1;
    *view = {static_cast<const unsigned char *>(data), read, false};
    return 0;
}

char *platform_pack_in_program_folder(const char *argv0) {
    char *folder = SDL_GetBasePath();  // ends with the separator
    if (!folder) return util_executableRelativePath("assets.res", argv0);
    const size_t length = strlen(folder) + sizeof "assets.res";
    char *path = static_cast<char *>(malloc(length));
    if (path) snprintf(path, length, "%sassets.res", folder);
    SDL_free(folder);
    return path;
}

namespace {

// The libraries opened at run time (the mixer, the JPEG and GIF decoders),
// by the name they were opened with.
struct opened_library {
    const char *name;
    void *handle;
};
constexpr int MAX_OPENED_LIBRARIES = 4;
opened_library opened_libraries[MAX_OPENED_LIBRARIES];

opened_library *library_slot(const char *library) {
    opened_library *free_slot = nullptr;
    for (opened_library &l : opened_libraries) {
        if (l.name && strcmp(l.name, library) == 0) return &l;
        if (!l.name && !free_slot) free_slot = &l;
    }
    return free_slot;
}

}  // namespace

void *platform_library_function(const char *library, const char *name) {
    opened_library *l = library_slot(library);
    if (!l) return nullptr;
    if (!l->name) {
        void *handle = SDL_LoadObject(library);
        if (!handle) return nullptr;
        *l = {library, handle};
    }
    return SDL_LoadFunction(l->handle, name);
}

void platform_library_close(const char *library) {
    opened_library *l = library_slot(library);
    if (!l || !l->name) return;
    SDL_UnloadObject(l->handle);
    *l = {};
}

int platform_keep_in_folder(const std::string &folder, const char *name, const std::string &bytes, std::string *where,
                            why_buffer *why) {
    constexpr int MAX_NUMBERED = 100;
    for (int n = 1; n <= MAX_NUMBERED; n++) {
        std::string path = folder;  // appended piece by piece: GCC 12 misreads a chain of + here (-Wrestrict)
        path += '/';
        path += name;
        if (n > 1) path += '-' + std::to_string(n);
        path += ".png";
        FILE *file = util_fopen_new(path.c_str());
        if (!file && errno == EEXIST) continue;
        if (!file) {
            util_why(why, "%s: %s", util_printable(path.c_str()).text, strerror(errno));
            return 1;
        }
        const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (fclose(file) != 0 || !written) {
            util_why(why, "%s: %s", util_printable(path.c_str()).text, strerror(errno));
            remove(path.c_str());
            return 1;
        }
        *where = path;
        return 0;
    }
    util_why(why, "%s: %d pictures of that name are there already", util_printable(folder.c_str()).text, MAX_NUMBERED);
    return 1;
}

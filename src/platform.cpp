// SPDX-License-Identifier: Zlib
#include "platform.h"

#include "main.h"
#include "util.h"

#include <SDL2/SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

FILE *platform_open_regular(const char *path, uint64_t *size_out) {
    uint32_t mode = 0;
    const int fd = util_open_regular(path, size_out, &mode);
    if (fd == -2) {
        fprintf(stderr, "error: %s: not a regular file\n", util_printable(path).text);
        return nullptr;
    }
    FILE *file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        perror("fopen");
        if (fd >= 0) close(fd);
        return nullptr;
    }
    return file;
}

int platform_view_file(FILE *file, uint64_t size, platform_file_view *view) {
    *view = {};
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    if (size > 0) {
        void *mapped = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fileno(file), 0);
        if (mapped != MAP_FAILED) {
            *view = {static_cast<const unsigned char *>(mapped), size, true};
            return 0;
        }
    }
#endif
    size_t read = 0;
    void *data = util_loadFile(file, &read);
    if (!data) return 1;
    *view = {static_cast<const unsigned char *>(data), read, false};
    return 0;
}

void platform_view_done_with(const platform_file_view &view, const void *from, uint64_t length) {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    if (!view.mapped) return;
    // Whole pages inside the range only.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (uintptr_t(from) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(from) + length) / page * page;
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
#else
    (void)view, (void)from, (void)length;
#endif
}

void platform_view_close(platform_file_view *view) {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    if (view->mapped) munmap(const_cast<unsigned char *>(view->data), size_t(view->size));
    else
#endif
        free(const_cast<unsigned char *>(view->data));
    *view = {};
}

namespace {

// Installed as Debian installs games, the program is in /usr/games and its
// pack in /usr/share/games/zobrit: found from the program's folder when
// there is none beside it. Null when that one is missing too.
char *shared_pack_path(const char *beside) {
    const char *slash = strrchr(beside, '/');
    if (!slash) return nullptr;
    const std::string candidate = std::string(beside, size_t(slash - beside + 1)) + "../share/games/zobrit/assets.res";
    return realpath(candidate.c_str(), nullptr);
}

char *beside_program(const char *argv0) {
    struct stat file;
    if (strchr(argv0, '/') && lstat(argv0, &file) == 0 && S_ISREG(file.st_mode))
        return util_executableRelativePath("assets.res", argv0);
    char *folder = SDL_GetBasePath();  // ends with a '/'
    if (!folder) return util_executableRelativePath("assets.res", argv0);
    const size_t length = strlen(folder) + sizeof "assets.res";
    char *path = static_cast<char *>(malloc(length));
    if (path) snprintf(path, length, "%sassets.res", folder);
    SDL_free(folder);
    return path;
}

}  // namespace

char *platform_default_pack_path(const char *argv0) {
    char *path = beside_program(argv0);
    if (!path || access(path, F_OK) == 0) return path;
    char *shared = shared_pack_path(path);
    if (!shared) return path;  // named as the usual place in the message that follows
    free(path);
    return shared;
}

const char PLATFORM_MIXER_LIBRARY[] = "libSDL2_mixer-2.0.so.0";

bool platform_has_display_modes() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}

bool platform_present_waits(bool renderer_vsync) {
#ifdef __EMSCRIPTEN__
    (void)renderer_vsync;
    return true;  // the browser calls each pass at its animation frame, the display's beat
#else
    return renderer_vsync;
#endif
}

#ifdef __EMSCRIPTEN__
namespace {

timing_clock *browser_clock;
uint64_t browser_passes;

void browser_pass() {
    const uint64_t pass = browser_passes++;
    const int ended = game_loop_pass(browser_clock, pass);
    // When the first picture was drawn, for the page's own measure.
    if (pass == 0) EM_ASM(window.zobritFirstPicture = performance.now(););
    if (!ended) return;
    emscripten_cancel_main_loop();
    game_end();
    // The page shows how to play again; the game itself has ended.
    EM_ASM(if (typeof zobritEnded === "function") zobritEnded(););
}

}  // namespace
#endif

bool platform_run_loop(timing_clock *clock) {
#ifdef __EMSCRIPTEN__
    browser_clock = clock;
    emscripten_set_main_loop(browser_pass, 0, false);  // at the browser's animation frames
    return true;
#else
    (void)clock;
    return false;
#endif
}

bool platform_may_block() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}

void platform_start_failed() {
#ifdef __EMSCRIPTEN__
    EM_ASM(if (typeof zobritFailed === "function") zobritFailed(););
#endif
}

bool platform_page_fullscreen() {
#ifdef __EMSCRIPTEN__
    return true;
#else
    return false;
#endif
}

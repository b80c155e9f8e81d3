// SPDX-License-Identifier: Zlib
// The platform layer on Linux: files mapped into memory, the pack beside
// the program or where Debian installs a game's data, SDL_mixer opened by
// its shared library's name, the game's own loop.
#include "platform.h"

#include "util.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// SDL's blocks carry a header: the mapping's length for a large block that
// has a mapping of its own, 0 for one from the C library's heap. Sixteen
// bytes keep the C library's alignment.
constexpr size_t BLOCK_HEADER = 16;
constexpr size_t LARGE_BLOCK = size_t(64) << 10;  // a texture of 128x128 pixels
constexpr size_t LARGE_PAGE = size_t(2) << 20;

void *block_from(void *base, size_t mapped) {
    if (!base) return nullptr;
    *static_cast<size_t *>(base) = mapped;
    return static_cast<char *>(base) + BLOCK_HEADER;
}
char *block_base(void *p) { return static_cast<char *>(p) - BLOCK_HEADER; }
size_t block_mapped(void *p) { return *reinterpret_cast<size_t *>(block_base(p)); }

// A large block has a mapping of its own, with large pages advised where it
// spans one, and its pages made present in one call: SDL writes all of a
// surface's pixels at once, and a page fault for each 4 KiB costs more than
// the writing. Fresh mappings read as zeros, so it needs no clearing.
void *large_block(size_t size) {
    const size_t length = size + BLOCK_HEADER;
    void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    if (length >= LARGE_PAGE) madvise(base, length, MADV_HUGEPAGE);
    madvise(base, length, MADV_POPULATE_WRITE);  // before Linux 5.14 the pages come as they are touched
    return block_from(base, length);
}

void *sdl_malloc(size_t size) {
    if (size > SIZE_MAX - BLOCK_HEADER) return nullptr;
    return size >= LARGE_BLOCK ? large_block(size) : block_from(malloc(size + BLOCK_HEADER), 0);
}

void *sdl_calloc(size_t count, size_t size) {
    if (size && count > (SIZE_MAX - BLOCK_HEADER) / size) return nullptr;
    const size_t total = count * size;
    return total >= LARGE_BLOCK ? large_block(total) : block_from(calloc(1, total + BLOCK_HEADER), 0);
}

void sdl_free(void *p) {
    if (!p) return;
    const size_t mapped = block_mapped(p);
    if (mapped) munmap(block_base(p), mapped);
    else free(block_base(p));
}

void *sdl_realloc(void *p, size_t size) {
    if (!p) return sdl_malloc(size);
    if (size > SIZE_MAX - BLOCK_HEADER) return nullptr;
    const size_t mapped = block_mapped(p);
    if (!mapped && size < LARGE_BLOCK) return block_from(realloc(block_base(p), size + BLOCK_HEADER), 0);
    // To or from a mapping of its own: a new block and a copy.
    const size_t held = mapped ? mapped - BLOCK_HEADER : malloc_usable_size(block_base(p)) - BLOCK_HEADER;
    void *moved = sdl_malloc(size);
    if (!moved) return nullptr;
    memcpy(moved, p, std::min(held, size));
    sdl_free(p);
    return moved;
}

constexpr platform_allocator SDL_ALLOCATOR = {sdl_malloc, sdl_calloc, sdl_realloc, sdl_free};

}  // namespace

const platform_allocator *platform_sdl_allocator() { return &SDL_ALLOCATOR; }

void platform_memory_init() {
    const platform_allocator &a = SDL_ALLOCATOR;
    if (SDL_SetMemoryFunctions(a.allocate, a.allocate_zeroed, a.resize, a.release) != 0)
        util_say("warn: SDL keeps its own allocator: %s\n", SDL_GetError());
}

int platform_map_file(FILE *file, uint64_t size, platform_file_view *view) {
    void *mapped = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (mapped == MAP_FAILED) return 1;
    *view = {static_cast<const unsigned char *>(mapped), size, true};
    return 0;
}

void platform_view_done_with(const platform_file_view &view, const void *from, uint64_t length) {
    if (!view.mapped) return;
    // Whole pages inside the range only.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (uintptr_t(from) + page - 1) / page * page;
    const uintptr_t end = (uintptr_t(from) + length) / page * page;
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
}

void platform_view_close(platform_file_view *view) {
    if (view->mapped) munmap(const_cast<unsigned char *>(view->data), size_t(view->size));
    else free(const_cast<unsigned char *>(view->data));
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
    return platform_pack_in_program_folder(argv0);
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

namespace {
constexpr const char *MIXER_LIBRARY = "libSDL2_mixer-2.0.so.0";
}  // namespace

void *platform_mixer_function(const char *name) { return platform_library_function(MIXER_LIBRARY, name); }
void platform_mixer_close() { platform_library_close(MIXER_LIBRARY); }

bool platform_has_display_modes() { return true; }
uint32_t platform_window_flags() { return 0; }
void platform_window_made(SDL_Window *) {}
bool platform_present_waits(bool renderer_vsync) { return renderer_vsync; }

bool platform_run_loop(timing_clock *, platform_pass_fn, platform_end_fn) { return false; }

bool platform_may_block() { return true; }
void platform_console_open() {}
void platform_start_failed(const char *) {}
bool platform_page_fullscreen() { return false; }
void platform_pad_pressed() {}

namespace {

// XDG's pictures folder: XDG_PICTURES_DIR of user-dirs.dirs (in
// $XDG_CONFIG_HOME, else ~/.config), else ~/Pictures; empty without a home.
std::string pictures_folder() {
    const char *home = getenv("HOME");
    if (!home || !*home) return {};
    const char *config = getenv("XDG_CONFIG_HOME");
    const std::string dirs = (config && *config ? std::string(config) : std::string(home) + "/.config") + "/user-dirs.dirs";
    std::string folder = std::string(home) + "/Pictures";
    if (FILE *file = util_fopen(dirs.c_str(), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, file)) {
            const char *value = strncmp(line, "XDG_PICTURES_DIR=\"", 18) == 0 ? line + 18 : nullptr;
            const char *end = value ? strchr(value, '"') : nullptr;
            if (!end) continue;
            const std::string text(value, size_t(end - value));
            if (text.compare(0, 6, "$HOME/") == 0) folder = std::string(home) + text.substr(5);
            else if (text == "$HOME") folder = home;
            else if (text[0] == '/') folder = text;
        }
        fclose(file);
    }
    return folder;
}

}  // namespace

int platform_keep_picture(const char *name, const std::string &png, std::string *where, why_buffer *why) {
    const std::string folder = pictures_folder();
    if (folder.empty()) {
        util_why(why, "no home folder (HOME is not set) to keep pictures in");
        return 1;
    }
    mkdir(folder.c_str(), 0755);  // the usual folder may not be made yet; one that is there stays
    return platform_keep_in_folder(folder, name, png, where, why);
}

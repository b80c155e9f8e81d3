// SPDX-License-Identifier: Zlib
#include "platform.h"

#include "util.h"

#include <SDL2/SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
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
#elif defined(_WIN32)
    if (size > 0) {
        HANDLE mapping = CreateFileMappingW(HANDLE(_get_osfhandle(fileno(file))), nullptr, PAGE_READONLY, 0, 0, nullptr);
        void *mapped = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (mapping) CloseHandle(mapping);  // the view keeps the mapping alive
        if (mapped) {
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
#if defined(_WIN32)
    if (view->mapped) UnmapViewOfFile(view->data);
    else
#elif !defined(__EMSCRIPTEN__)
    if (view->mapped) munmap(const_cast<unsigned char *>(view->data), size_t(view->size));
    else
#endif
        free(const_cast<unsigned char *>(view->data));
    *view = {};
}

namespace {

// The pack in the program's own folder as the system names it (through
// links, however the program was started; UTF-8 on Windows); beside argv0
// when that cannot be had.
char *pack_in_program_folder(const char *argv0) {
    char *folder = SDL_GetBasePath();  // ends with the separator
    if (!folder) return util_executableRelativePath("assets.res", argv0);
    const size_t length = strlen(folder) + sizeof "assets.res";
    char *path = static_cast<char *>(malloc(length));
    if (path) snprintf(path, length, "%sassets.res", folder);
    SDL_free(folder);
    return path;
}

}  // namespace

#ifdef _WIN32
char *platform_default_pack_path(const char *argv0) { return pack_in_program_folder(argv0); }
#else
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
    return pack_in_program_folder(argv0);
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
#endif

#ifdef _WIN32
const char PLATFORM_MIXER_LIBRARY[] = "SDL2_mixer.dll";
#else
const char PLATFORM_MIXER_LIBRARY[] = "libSDL2_mixer-2.0.so.0";
#endif

bool platform_has_display_modes() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}

uint32_t platform_window_flags() {
#ifdef __EMSCRIPTEN__
    return SDL_WINDOW_OPENGL;
#else
    return 0;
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
platform_pass_fn browser_run_pass;
platform_end_fn browser_end;
uint64_t browser_passes;

void browser_pass() {
    const uint64_t pass = browser_passes++;
    const int ended = browser_run_pass(browser_clock, pass);
    // The page learns when the first picture is drawn.
    if (pass == 0) EM_ASM(if (typeof zobritShown === "function") zobritShown(););
    if (!ended) return;
    emscripten_cancel_main_loop();
    browser_end();
    // The page shows how to play again; the game itself has ended.
    EM_ASM(if (typeof zobritEnded === "function") zobritEnded(););
}

}  // namespace
#endif

bool platform_run_loop(timing_clock *clock, platform_pass_fn pass, platform_end_fn end) {
#ifdef __EMSCRIPTEN__
    browser_clock = clock;
    browser_run_pass = pass;
    browser_end = end;
    emscripten_set_main_loop(browser_pass, 0, false);  // at the browser's animation frames
    return true;
#else
    (void)clock, (void)pass, (void)end;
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

#ifdef _WIN32
namespace {

// Without a console the game's lines go to a file of their own, so a
// failed start can show them; it is removed when the game ends.
wchar_t kept_lines_path[MAX_PATH + 16];

void remove_kept_lines() {
    fflush(stderr);
    _close(2);
    _wremove(kept_lines_path);
}

// Points the runtime's stream at descriptor fd. A window program started
// without a console gets streams tied to no descriptor at all, which even
// freopen refuses to reopen; the stream itself is sound.
void stream_to(FILE *stream, int fd) {
    if (_fileno(stream) < 0) stream->_file = fd;
}

}  // namespace
#endif

void platform_console_open() {
#ifdef _WIN32
    // Output already goes somewhere (a console, a file, a pipe): leave it.
    if (util_output_usable(true)) return;
    // Started from a console window: write to it, opening none of our own.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const int console = _wopen(L"CONOUT$", _O_WRONLY | _O_BINARY);
        if (console < 0) return;
        if (!util_output_usable(false) && _dup2(console, 1) == 0) stream_to(stdout, 1);
        if (_dup2(console, 2) == 0) stream_to(stderr, 2);
        _close(console);
        return;
    }
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (!length || length > MAX_PATH || !GetTempFileNameW(folder, L"zbt", 0, kept_lines_path)) {
        kept_lines_path[0] = L'\0';
        return;
    }
    // The runtime's stderr writes to descriptor 2, which a window program
    // started without a console has not got: it becomes the file.
    const int fd = _wopen(kept_lines_path, _O_RDWR | _O_TRUNC | _O_BINARY);
    if (fd < 0 || _dup2(fd, 2) != 0) {
        if (fd >= 0) _close(fd);
        _wremove(kept_lines_path);
        kept_lines_path[0] = L'\0';
        return;
    }
    _close(fd);
    stream_to(stderr, 2);
    setvbuf(stderr, nullptr, _IONBF, 0);
    atexit(remove_kept_lines);
#endif
}

void platform_start_failed() {
#ifdef __EMSCRIPTEN__
    EM_ASM(if (typeof zobritFailed === "function") zobritFailed(););
#elif defined(_WIN32)
    // Nobody sees stderr: the player is shown why the window is gone.
    if (!kept_lines_path[0]) return;
    std::string lines;
    char chunk[1024];
    fflush(stderr);
    if (_lseeki64(2, 0, SEEK_SET) != 0) return;
    int got;
    while (lines.size() < 16384 && (got = _read(2, chunk, sizeof chunk)) > 0) lines.append(chunk, size_t(got));
    if (lines.empty()) lines = "zobrit could not start.";
    const std::wstring text = util_wide(lines.c_str(), false);
    MessageBoxW(nullptr, text.c_str(), L"zobrit", MB_OK | MB_ICONERROR);
#endif
}

bool platform_page_fullscreen() {
#ifdef __EMSCRIPTEN__
    return true;
#else
    return false;
#endif
}

void platform_pad_pressed() {
#ifdef __EMSCRIPTEN__
    EM_ASM(if (typeof resumeAudio === "function") resumeAudio(););
#endif
}

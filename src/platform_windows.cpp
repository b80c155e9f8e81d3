// SPDX-License-Identifier: Zlib
// The platform layer on Windows: files mapped into memory, the pack beside
// the program, SDL_mixer's DLL, and the game's lines brought to the console
// that started it, or kept for a message box when nobody sees them.
#include "platform.h"

#include "util.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

int platform_map_file(FILE *file, uint64_t size, platform_file_view *view) {
    HANDLE mapping = CreateFileMappingW(HANDLE(_get_osfhandle(fileno(file))), nullptr, PAGE_READONLY, 0, 0, nullptr);
    void *mapped = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping) CloseHandle(mapping);  // the view keeps the mapping alive
    if (!mapped) return 1;
    *view = {static_cast<const unsigned char *>(mapped), size, true};
    return 0;
}

void platform_view_done_with(const platform_file_view &, const void *, uint64_t) {}

void platform_view_close(platform_file_view *view) {
    if (view->mapped) UnmapViewOfFile(view->data);
    else free(const_cast<unsigned char *>(view->data));
    *view = {};
}

void platform_memory_init() {}
const platform_allocator *platform_sdl_allocator() { return nullptr; }

char *platform_default_pack_path(const char *argv0) { return platform_pack_in_program_folder(argv0); }

namespace {
constexpr const char *MIXER_LIBRARY = "SDL2_mixer.dll";
}  // namespace

void *platform_mixer_function(const char *name) { return platform_library_function(MIXER_LIBRARY, name); }
void platform_mixer_close() { platform_library_close(MIXER_LIBRARY); }

bool platform_has_display_modes() { return true; }
uint32_t platform_window_flags() { return 0; }
void platform_window_made(SDL_Window *) {}
bool platform_present_waits(bool renderer_vsync) { return renderer_vsync; }

bool platform_run_loop(timing_clock *, platform_pass_fn, platform_end_fn) { return false; }

bool platform_may_block() { return true; }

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

void platform_console_open() {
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
}

void platform_start_failed(const char *advice) {
    // Nobody sees stderr: the player is shown why the window is gone.
    if (!kept_lines_path[0]) return;
    std::string lines;
    char chunk[1024];
    fflush(stderr);
    if (_lseeki64(2, 0, SEEK_SET) != 0) return;
    int got;
    while (lines.size() < 16384 && (got = _read(2, chunk, sizeof chunk)) > 0) lines.append(chunk, size_t(got));
    if (lines.empty()) lines = "zobrit could not start.";
    if (advice) lines += std::string("\n") + advice;
    const std::wstring text = util_wide(lines.c_str(), false);
    MessageBoxW(nullptr, text.c_str(), L"zobrit", MB_OK | MB_ICONERROR);
}

bool platform_page_fullscreen() { return false; }
void platform_pad_pressed() {}

int platform_keep_picture(const char *name, const std::string &png, std::string *where, why_buffer *why) {
    wchar_t *path = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path) != S_OK) {
        CoTaskMemFree(path);
        util_why(why, "Windows has no Pictures folder for this user");
        return 1;
    }
    const std::string folder = util_utf8(path);
    CoTaskMemFree(path);
    return platform_keep_in_folder(folder, name, png, where, why);
}

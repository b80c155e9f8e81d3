// SPDX-License-Identifier: Zlib
// What differs between the systems the game runs on: Linux, Windows and
// the browser, each in a file of its own (platform_linux.cpp,
// platform_windows.cpp, platform_web.cpp) that the build picks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Keeps a picture the player asked for (a PNG file's bytes) where the system
// keeps a user's pictures: the pictures folder (XDG's on Linux, the
// Pictures known folder on Windows), never over a file already there (a
// number is added to the name), or a download in a browser. name is the
// file's name without ".png". 0 with where it went in *where; 1 with the
// cause in why.
struct why_buffer;
int platform_keep_picture(const char *name, const std::string &png, std::string *where, why_buffer *why);
// The same into a folder named in UTF-8 (the systems that keep files share it).
int platform_keep_in_folder(const std::string &folder, const char *name, const std::string &bytes, std::string *where,
                            why_buffer *why);

// Opens path for reading when it is a regular file (a FIFO with no writer
// must not block the game, a directory is no pack). Null, with one line on
// stderr, otherwise; *size_out receives the file's size.
struct why_buffer;
FILE *platform_open_regular(const char *path, uint64_t *size_out, why_buffer *why = nullptr);

// A whole file's bytes, read-only: a large file (16 MiB on) mapped where the
// system can (pages are read as they are used and can be given back), any
// other read into memory.
struct platform_file_view {
    const unsigned char *data;
    uint64_t size;
    bool mapped;
};
// 0 with the view of file (open, of size bytes); 1 when it cannot be read.
int platform_view_file(FILE *file, uint64_t size, platform_file_view *view);
// Says the view's bytes from..from+length will not be needed again soon,
// so a mapped file's pages can leave memory.
void platform_view_done_with(const platform_file_view &view, const void *from, uint64_t length);
void platform_view_close(platform_file_view *view);

// Called first thing in the program, before SDL allocates anything: where
// the system lets a program make a block's pages present at once, and ask
// for large pages, SDL's large blocks (a level's layers in the software
// renderer, 16 MiB each at 256x256 tiles) get them, so that filling one does
// not fault in 4 KiB at a time. Elsewhere nothing happens.
void platform_memory_init();
// The functions platform_memory_init gives SDL; null where SDL keeps its own.
struct platform_allocator {
    void *(*allocate)(size_t size);
    void *(*allocate_zeroed)(size_t count, size_t size);
    void *(*resize)(void *block, size_t size);
    void (*release)(void *block);
};
const platform_allocator *platform_sdl_allocator();

// The default pack, "assets.res" beside the program: beside argv[0] where
// that names the program's own file; started by name through PATH, or
// through a link, the folder of the program's real file; when there is none
// there, the one in ../share/games/zobrit from that folder (Debian's place
// for a game's data). A new heap string; null when out of memory.
char *platform_default_pack_path(const char *argv0);

// The SDL_mixer function of that name: from the shared library, opened at
// the first call (sound opens it only when it starts), or linked in (a
// browser). Null when the library or the function is missing.
void *platform_mixer_function(const char *name);
// Lets the library go (a function was missing).
void platform_mixer_close();

// Whether the display has a mode to ask (a browser has none).
bool platform_has_display_modes();

// Window flags the renderer will want: in a browser, whose only renderer
// is OpenGL ES, the window is made for it at once rather than made again
// when the renderer is created.
uint32_t platform_window_flags();

// The game's window was made: in a browser the page sizes it as many
// pixels as the device shows of the canvas (the game then scales its
// picture by whole steps inside it). Elsewhere nothing happens.
struct SDL_Window;
void platform_window_made(SDL_Window *window);

// Whether a present waits for the display's beat, given what the renderer
// reports; where it returns at once, the clock's own waits pace the loop.
bool platform_present_waits(bool renderer_vsync);

// Where the system calls the game once a picture (a browser's animation
// frames) rather than the game waiting itself: hands the passes of the loop
// to it and returns true; end runs when a pass returns non-zero, then the
// page offers to play again. False where the game runs its own loop.
struct timing_clock;
using platform_pass_fn = int (*)(timing_clock *clock, uint64_t pass);
using platform_end_fn = void (*)();
bool platform_run_loop(timing_clock *clock, platform_pass_fn pass, platform_end_fn end);

// Whether the game may block to wait (the fade of its sound at the end):
// not in a browser, where blocking stops the page.
bool platform_may_block();

// Where the game's lines go: on Windows, the console of whoever started it,
// or, started from Explorer or the launcher, a file kept for
// platform_start_failed. Elsewhere nothing changes.
void platform_console_open();

// The game could not start (its lines are on stderr): where a page shows
// the game, it shows them with the way back to the default game; a Windows
// game without a console shows them in a message box. Both add advice, what
// the player can do about it, when it is not null.
void platform_start_failed(const char *advice);

// Whether fullscreen belongs to the page around the game (a browser, where
// only the page's own key handler may ask for it): the game then leaves
// F11 and Alt+Enter to it.
bool platform_page_fullscreen();

// A pad's button was pressed: in a browser that counts it as a gesture,
// sound that waits for one may start now (the page asks for it). Elsewhere
// nothing happens.
void platform_pad_pressed();

// ---------------------------------------------------------------- shared
// What the systems' own files build on.

// Reads the rest of file into a view of its own memory. 0 ok; 1 when it
// cannot be read.
int platform_view_read(FILE *file, platform_file_view *view);
// Maps file (open, of size bytes) into a view. 0 ok; 1 where the system
// cannot, and the file is then read.
int platform_map_file(FILE *file, uint64_t size, platform_file_view *view);
// "assets.res" in the program's folder as the system names it (through
// links, however the program was started; UTF-8 on Windows); beside argv0
// when that cannot be had. A new heap string; null when out of memory.
char *platform_pack_in_program_folder(const char *argv0);
// The function name of the shared library of that file name, which the
// first call opens; null when either is missing. A few libraries at most
// are open at once; library is kept, not copied.
void *platform_library_function(const char *library, const char *name);
void platform_library_close(const char *library);

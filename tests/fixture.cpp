// SPDX-License-Identifier: Zlib
#include "fixture.h"

#include "display.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "loader.h"
#include "main.h"
#include "pause.h"
#include "player.h"
#include "tilemap.h"
#include "util.h"
#include "world.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Builds ZIP, image and map data in memory and runs the game on it, either inside the test process
// or as a traced child. The archive and map writers meet in load_level, which packs a small
// tileset, writes a map around it and enters it as the live world that tick then advances. Most
// helpers work on the game's globals (window, renderer, framebuffer, entities, input_now), so
// headless_start comes before those that draw or load. The in-process runs tear that set-up down
// again, so that the game starts without a window.
std::string deflate_stream(const std::string &in, int window_bits) {
    z_stream s = {};
    deflateInit2(&s, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, uLong(in.size())) + 32, '\0');  // room for a gzip header
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    // The buffer holds at least deflateBound bytes, so one Z_FINISH call can take the whole input
    // and end the stream. total_out then gives the real length.
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

namespace {

// Low byte first whatever the host's byte order: 0x1234 is written as 34 12.
void put16(std::string &out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the "PK" signature.
void put32(std::string &out, uint32_t v) {
    put16(out, uint16_t(v & 0xFFFF));
    put16(out, uint16_t(v >> 16));
}

std::string deflate_raw(const std::string &in) {
    // Tests pack the same large member many times over: keep the last one.
    static std::string last_in, last_out;
    // Above 1 MiB, comparing the whole input costs far less than compressing it again, and makes a
    // hit exact.
    if (in.size() > (1 << 20) && in == last_in) return last_out;
    // Negative window bits leave out the zlib header and checksum, which a ZIP member does not
    // have.
    std::string out = deflate_stream(in, -15);
    if (in.size() > (1 << 20)) last_in = in, last_out = out;
    return out;
}

}  // namespace

void headless_start() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
    // Clearing the pointer after the free keeps a second call from freeing the same map twice.
    if (tilemap) tilemap_free(tilemap);
    tilemap = nullptr;
    if (!window) window = SDL_CreateWindow(":3", 0, 0, 160, 90, SDL_WINDOW_HIDDEN);
    // The framebuffer is made only together with the renderer, so code that destroys the renderer
    // must null both pointers, or the next call would keep a dead texture.
    if (!renderer) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
        SDL_RenderSetLogicalSize(renderer, 160, 90);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        framebuffer = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, 160, 90);
    }
    if (!renderer || !framebuffer) throw std::runtime_error(SDL_GetError());
    // The capture swallows what res_warn_end prints about the previous test.
    testing::internal::CaptureStderr();
    res_warn_end();  // each test counts its own name collisions
    testing::internal::GetCapturedStderr();
    res_free_texture();
    res_free_map();
    res_free_collision();
    res_free_sound();
    res_free_pad_mappings();
    res_free_fun();
    // Comes after res_free_fun, which empties the table that the kinds are registered in.
    funs_init();
    // It may point at a texture that was just freed with the table.
    particle_tex = nullptr;
    // Must come before the zeroing below, which would lose the pointers to those blocks.
    entities_free(&entities);  // the kind blocks of the last test's actors
    entities = {};
    next_entities = {};
    input_now.held = input_now.pressed = input_keyboard = input_seen = input_latched = 0;
    game_paused = false;
    touch = {};
    game_state = GAME_PLAYING;
    game_next_level = nullptr;
    fade_level = 0;
}

// Local headers and data go to out while the matching central records collect in directory, which
// is appended once the offsets are known. One stored 3-byte member named "a" takes 30 + 1 + 3 = 34
// bytes, so the directory starts at 34 and is 46 + 1 = 47 bytes long.
std::string zip_archive(const std::vector<zip_member> &members, const std::string &comment) {
    std::string out, directory;
    for (const zip_member &m : members) {
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(m.data.data()), uInt(m.data.size())));
        // Only method 8 compresses. Another number is written to the headers as given, over
        // unchanged data.
        std::string stored = m.method == 8 ? deflate_raw(m.data) : m.data;
        // Taken before the local header is appended, so that it points at the signature.
        uint32_t offset = uint32_t(out.size());
        // The run of fields that both headers share, in the same order: version, flags, method,
        // time and date, CRC, both sizes, name length. Flags of 0 promise that the sizes and CRC
        // stand here and not in a data descriptor, so the data is compressed first.
        auto header_fields = [&](std::string &h) {
            put16(h, 20);
            put16(h, 0);
            put16(h, uint16_t(m.method));
            // A fixed time and date keep the archive's bytes the same from run to run.
            put32(h, 0x5C210000);
            put32(h, crc);
            put32(h, uint32_t(stored.size()));
            put32(h, uint32_t(m.data.size()));
            put16(h, uint16_t(m.name.size()));
        };
        put32(out, 0x04034b50);
        header_fields(out);
        put16(out, 0);
        out += m.name + stored;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        header_fields(directory);
        // Extra length, comment length, starting disk and internal attributes, then the wider
        // external attributes.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += m.name;
    }
    uint32_t directory_offset = uint32_t(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then entries in total: equal because there is one disk. The fields are
    // 16 bits wide, so at most 65535 members fit.
    put16(out, uint16_t(members.size()));
    put16(out, uint16_t(members.size()));
    put32(out, uint32_t(directory.size()));
    put32(out, directory_offset);
    put16(out, uint16_t(comment.size()));
    return out + comment;
}

std::string jpeg_solid(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = red, rgb[i + 1] = green, rgb[i + 2] = blue;
    tjhandle h = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output, hence tjFree below. Pitch 0
    // means tightly packed rows. The coding is lossy, so decoded colours may be slightly off.
    tjCompress2(h, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    std::string out(reinterpret_cast<char *>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(h);
    return out;
}

std::string png_pixels(int width, int height, const std::vector<uint32_t> &rgba) {
    std::vector<uint8_t> bytes;
    // High byte first gives the R, G, B, A byte order of PNG_FORMAT_RGBA: 0x11223344 becomes 11 22
    // 33 44. rgba must hold width * height values, since libpng reads as many as the dimensions
    // say.
    for (uint32_t p : rgba) {
        bytes.push_back(uint8_t(p >> 24));
        bytes.push_back(uint8_t(p >> 16));
        bytes.push_back(uint8_t(p >> 8));
        bytes.push_back(uint8_t(p));
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // A null buffer makes this call only work out the size; the second call writes the image and
    // updates size.
    png_image_write_to_memory(&image, nullptr, &size, 0, bytes.data(), 0, nullptr);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, bytes.data(), 0, nullptr))
        throw std::runtime_error("png encode");
    out.resize(size);
    return out;
}

std::string png_solid(int width, int height, uint32_t rgba) {
    return png_pixels(width, height, std::vector<uint32_t>(size_t(width) * height, rgba));
}

int load_pack(const std::string &archive) { return loadResourcesFromMemory(archive.data(), archive.size()); }

void load_level(const std::vector<std::string> &rows, const std::string &entity_section, int px, int py) {
    // Tile values: 0 free, 1 solid, 2 hazard, 3 solid hazard, 4 semisolid.
    static bool packed = false;
    // The flag alone is not enough, because headless_start empties the collision table between
    // tests.
    if (!packed || !res_get_collision("flags").data) {
        std::string pack = zip_archive({{"flags.col", "\nsolid\nhazard\nsolid,hazard\nsemisolid\n"},
                                        {"flags.png", png_solid(128, 8, 0x808080FF)}});
        load_pack(pack);
        packed = true;
    }
    map_spec layout;
    layout.tilesets = {{8, "flags"}};
    // The first row sets the width and the cells are joined without separators, so there must be a
    // row and all rows must be equally long.
    layout.width = uint32_t(rows[0].size());
    layout.height = uint32_t(rows.size());
    std::vector<uint8_t> cells;
    for (const std::string &row : rows)
        for (char c : row) cells.push_back(c == '#' ? 1 : c == '^' ? 2 : c == '=' ? 3 : c == '-' ? 4 : 0);
    layout.layers = {cells};
    layout.entities = entity_section;
    static std::deque<std::string> kept;  // maps keep pointers into their data, as the game's map table does
    // A deque does not move its elements on push_back, so pointers into earlier maps stay valid; a
    // vector would move them as it grew.
    kept.push_back(map_bytes(layout));
    const std::string &data = kept.back();
    why_buffer why = {};
    next_entities.player = {};
    if (level_enter_bytes(data.data(), data.size(), "test", px, py, &why))
        throw std::runtime_error(std::string("level did not load: ") + why.text);
    // Input from before the level must not count as held in its first tick.
    input_now.held = input_now.pressed = input_seen = input_latched = 0;
    game_state = GAME_PLAYING;
}

uint32_t read_pixel(SDL_Texture *target, int x, int y) {
    SDL_SetRenderTarget(renderer, target ? target : framebuffer);
    SDL_Rect r = {x, y, 1, 1};
    uint32_t pixel = 0;
    // RGBA8888 is a packed 32-bit format, so red lands in the top byte of pixel on any host.
    SDL_RenderReadPixels(renderer, &r, SDL_PIXELFORMAT_RGBA8888, &pixel, 4);
    SDL_SetRenderTarget(renderer, nullptr);
    return pixel;
}

// A pack texture's pixels as 0xRRGGBBAA, read back through a target of
// their own (w, h receive its size); empty when the pack has none.
std::vector<uint32_t> texture_pixels(const char *name, int *w, int *h) {
    auto *texture = static_cast<SDL_Texture *>(res_get_texture(name).data);
    if (!texture) return {};
    SDL_QueryTexture(texture, nullptr, nullptr, w, h);
    SDL_Texture *target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, *w, *h);
    SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
    SDL_SetRenderTarget(renderer, target);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    // With blending off, colour and alpha are copied as they are; blending onto the clear target
    // would scale the colour by alpha. The texture belongs to the resource table, so its blend
    // mode is set back afterwards.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    std::vector<uint32_t> pixels(size_t(*w) * size_t(*h));
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, pixels.data(), *w * 4);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_DestroyTexture(target);
    return pixels;
}

// Bypasses the event queue. Only bits that were up before count as pressed: held 01 followed by 11
// gives pressed 10.
int tick(uint32_t held) {
    uint32_t previous = input_now.held;
    input_now.held = held;
    input_now.pressed = held & ~previous;
    return game_update();
}

// A constant held value counts as pressed in the first tick at most.
void run_ticks(int n, uint32_t held) {
    for (int i = 0; i < n; i++) tick(held);
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// What the program finds when it starts: no window, no resources, no events.
void program_prelude() {
    // Run first so that the last test's resources are released while their renderer still exists.
    headless_start();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    renderer = nullptr, window = nullptr, framebuffer = nullptr;
    // Undoes the registration done by headless_start.
    res_free_fun();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace

int start_game(std::vector<std::string> args) {
    static std::vector<std::string> kept;  // the game keeps pointers into its arguments
    kept = std::move(args);
    program_prelude();
    testing::internal::CaptureStderr();
    std::vector<char *> argv;
    // These point into kept, so they hold until the next start_game call replaces it.
    for (std::string &a : kept) argv.push_back(a.data());
    argv.push_back(nullptr);
    return game_start(int(kept.size()), argv.data());
}

run_result run_game(std::vector<std::string> args, const std::function<void()> &before) {
    program_prelude();
    // Runs after the prelude, whose flush would drop events queued earlier.
    if (before) before();
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = game_main(int(args.size()), argv.data());
    run_result r = {status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    // Nulling all three makes the next headless_start create a new set.
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    renderer = nullptr, window = nullptr, framebuffer = nullptr;
    return r;
}

namespace {

// The peak resident memory of a process, from /proc; -1 when unreadable.
long peak_kb_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The line reads like "VmHWM:   1234 kB"; stol skips the blanks and stops before the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

program_result run_program(const std::vector<std::string> &args, int timeout_s, const char *program_name) {
    // The process id keeps test processes running side by side from sharing output files.
    std::string stem = testing::TempDir() + "zobrit-run-" + std::to_string(getpid());
    std::string out_path = stem + ".out", err_path = stem + ".err";
    pid_t child = fork();
    if (child == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The leak checker cannot run in a traced process; the unit tests
        // look for leaks in-process instead.
        const char *asan = getenv("ASAN_OPTIONS");
        // An existing value is kept: "a=1" becomes "a=1:detect_leaks=0".
        std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
        setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        std::vector<char *> argv;
        std::string program = std::string(ZOBRIT_BUILD_DIR "/") + program_name;
        argv.push_back(program.data());
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // Traced, so that the parent can read the program's own peak memory
        // as it exits (getrusage would count this test's memory, which the
        // child inherits up to the exec).
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    program_result r = {};
    r.peak_kb = -1;
    int status = 0;
    bool options_set = false;
    // Polls about every 5 ms, so 200 rounds make a second and a timeout of 60 allows 12000.
    for (int waited = 0;; waited++) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child && WIFSTOPPED(status)) {
            int deliver = 0;
            // The first stop is the trap raised by the exec. Options can be set only on a stopped
            // child, and the trap itself is not passed on.
            if (!options_set) {
                ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(long(PTRACE_O_TRACEEXIT)));
                options_set = true;
            } else if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
                // At the exit event the child still has its memory, so /proc can still report the
                // peak.
                r.peak_kb = peak_kb_of(child);
            } else {
                // Other signals are handed on, so that a crash ends the child as it would
                // untraced.
                deliver = WSTOPSIG(status);
            }
            ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void *>(long(deliver)));
            continue;
        }
        if (done == child) break;
        if (waited >= timeout_s * 200) {
            kill(child, SIGKILL);
            // A stop may still be reported after the kill, so the child is continued until its
            // real end is collected. The status below is then 128 + 9 = 137.
            while (waitpid(child, &status, 0) == child && WIFSTOPPED(status))
                ptrace(PTRACE_CONT, child, nullptr, nullptr);
            r.timed_out = true;
            break;
        }
        usleep(5000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return r;
}

std::string temp_file(const std::string &name, const std::string &data) {
    std::string path = testing::TempDir() + "zobrit-" + std::to_string(getpid()) + "-" + name;
    // The unnamed stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

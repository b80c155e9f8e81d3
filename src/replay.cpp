// SPDX-License-Identifier: Zlib
#include "replay.h"

#include "enemy.h"
#include "level.h"
#include "platform.h"
#include "timing.h"
#include "util.h"

#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

// Records a game as runs of equal input and plays such files back. replay_tick sits between the
// input and the world: it replaces the tick's input while a replay plays, and hands whatever input
// results to the recorder if one is open. A replay is checked whole by replay_parse before it
// starts, after which next_run decodes one run at a time from the same bytes. The two sides, rec
// and play, can be active together, so a replay can be recorded again and continued by the player
// after a take-over. replay_finish writes the end record with a checksum of the world, which a
// later playback compares with its own.
replay_mode replay_state;
// Put back to 1 when the player takes over and when the replay closes, so one playback's setting
// does not reach the next game.
unsigned replay_speed = 1;

// ---------------------------------------------------------------- the format

namespace {

// A bounds-checked reader over the file; every failure names the byte
// where the cause begins.
struct cursor {
    // Borrowed: the bytes must outlive the cursor.
    const unsigned char *data;
    // at never passes size while reading, which keeps size - at from wrapping in the checks below.
    size_t size, at;
    why_buffer *why;

    // The result is always false, so a reader can report and give up in one return.
    bool fail(size_t where, const char *cause) {
        util_why(why, "byte %zu: %s", where, cause);
        return false;
    }
    bool ends_inside(const char *what) {
        char cause[96];
        snprintf(cause, sizeof cause, "the file ends inside %s", what);
        // The place named is the end of the file, where the missing bytes should have been.
        return fail(size, cause);
    }
    // Seven bits a byte, lowest first, with the high bit set on all but the last: 300 is stored as
    // AC 02, read as 0x2C plus 2 << 7.
    bool read_varint(uint64_t *out, const char *what) {
        const size_t start = at;
        uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (at == size) return ends_inside(what);
            const unsigned char byte = data[at++];
            // Ten bytes hold 64 bits; the tenth may only add the top bit.
            if (shift == 63 && byte > 1) return fail(start, "a number too large for 64 bits");
            // The check above ends the loop by a shift of 63, so the shift never reaches the width
            // of the type, which would be undefined.
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) break;
            if (shift == 63) return fail(start, "a number too large for 64 bits");
        }
        *out = value;
        return true;
    }
    // Lowest byte first, whatever the machine's own order.
    bool read_u32(uint32_t *out, const char *what) {
        if (size - at < 4) return ends_inside(what);
        *out = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool read_text(std::string *out, const char *what) {
        const size_t start = at;
        uint64_t length;
        if (!read_varint(&length, what)) return false;
        // Tested before the bytes left, so an absurd length is reported as such and not as a file
        // cut short.
        if (length > REPLAY_MAX_TEXT) {
            char cause[96];
            snprintf(cause, sizeof cause, "%s of %" PRIu64 " bytes (at most %zu)", what, length, REPLAY_MAX_TEXT);
            return fail(start, cause);
        }
        // Compares with what is left instead of adding length to at, which could wrap.
        if (size - at < length) return ends_inside(what);
        const char *text = reinterpret_cast<const char *>(data + at);
        // These texts are later handed on as C strings, where a NUL would silently cut them.
        if (memchr(text, '\0', size_t(length))) {
            char cause[96];
            snprintf(cause, sizeof cause, "%s holds a NUL byte", what);
            return fail(start, cause);
        }
        out->assign(text, size_t(length));
        at += size_t(length);
        return true;
    }
};

void put_varint(std::string &out, uint64_t value) {
    // The body runs at least once, so 0 still takes one byte.
    do {
        const unsigned char byte = value & 0x7F;
        value >>= 7;
        // value is already shifted here: anything left in it means another byte follows.
        out += char(value ? byte | 0x80 : byte);
    } while (value);
}

void put_u32(std::string &out, uint32_t value) {
    for (int i = 0; i < 4; i++) out += char((value >> (8 * i)) & 0xFF);
}

void put_text(std::string &out, const std::string &text) {
    put_varint(out, text.size());
    out += text;
}

bool read_header(cursor &in, replay_header *h) {
    const size_t magic = sizeof REPLAY_MAGIC;
    // Compares only as much as the file has, so a file cut off within the magic is reported as
    // ending early rather than as something else.
    if (memcmp(in.data, REPLAY_MAGIC, in.size < magic ? in.size : magic) != 0)
        return in.fail(0, "not a zobrit replay");
    if (in.size < magic + 1) return in.ends_inside("the header");
    in.at = magic;
    const uint8_t version = in.data[in.at++];
    // The two versions differ by one byte at the end of the header, the game speed.
    if (version != REPLAY_VERSION && version != REPLAY_VERSION_SPEED) {
        char cause[96];
        snprintf(cause, sizeof cause, "replay version %u (this game reads versions %u and %u)", version, REPLAY_VERSION,
                 REPLAY_VERSION_SPEED);
        return in.fail(magic, cause);
    }
    uint32_t x, y;
    if (!in.read_text(&h->game_version, "the game's version") || !in.read_text(&h->level, "the level name"))
        return false;
    // Kept so that a bad start position is reported at its first byte, after both halves have been
    // read.
    const size_t at = in.at;
    if (!in.read_u32(&x, "the start position") || !in.read_u32(&y, "the start position")) return false;
    // Negative coordinates travel as their unsigned bit pattern and turn back here.
    h->at_x = int32_t(x), h->at_y = int32_t(y);
    if (h->at_x < -MAX_MAP_PIXELS || h->at_x > MAX_MAP_PIXELS || h->at_y < -MAX_MAP_PIXELS ||
        h->at_y > MAX_MAP_PIXELS)
        return in.fail(at, "a start position outside any map");
    const size_t count_at = in.at;
    uint64_t count;
    if (!in.read_varint(&count, "the pack list")) return false;
    // Checked before the resize, so a damaged count cannot ask for a huge list.
    if (count > REPLAY_MAX_PACKS) {
        char cause[96];
        snprintf(cause, sizeof cause, "%" PRIu64 " packs (at most %u)", count, REPLAY_MAX_PACKS);
        return in.fail(count_at, cause);
    }
    h->packs.resize(size_t(count));
    for (replay_pack &p : h->packs)
        if (!in.read_text(&p.name, "a pack's name") || !in.read_u32(&p.crc, "a pack's CRC-32")) return false;
    // What a file without a speed byte means: full speed.
    h->game_speed = 100;
    if (version == REPLAY_VERSION_SPEED) {
        if (in.at == in.size) return in.ends_inside("the game speed");
        h->game_speed = in.data[in.at];
        // 100 is refused too, since a run at full speed is written in the version without this
        // byte.
        if (h->game_speed < TIMING_SLOWEST_SPEED || h->game_speed >= 100)
            return in.fail(in.at, "a game speed outside 50 to 99 percent");
        in.at++;
    }
    return true;
}

}  // namespace

// Checks every record but keeps only totals and the offset of the first run. next_run relies on
// this pass having succeeded and does not report errors of its own.
int replay_parse(const unsigned char *data, size_t size, replay_file *out, why_buffer *why) {
    *out = {};
    cursor in = {data, size, 0, why};
    if (!read_header(in, &out->header)) return 1;
    out->runs_offset = in.at;
    while (in.at != size) {
        const size_t start = in.at;
        const char tag = char(data[in.at++]);
        // The end record is only valid as the last thing in the file.
        if (out->ended) return in.fail(start, "data after the end record"), 1;
        if (tag == REPLAY_RUN) {
            uint64_t bits, count;
            if (!in.read_varint(&bits, "a run of input") || !in.read_varint(&count, "a run of input")) return 1;
            if (bits > REPLAY_INPUT_MASK) return in.fail(start, "input bits beyond the six inputs"), 1;
            // replay_tick takes one tick from a run as soon as it loads it; a count of 0 would
            // wrap round to an almost endless run.
            if (count == 0) return in.fail(start, "a run of no ticks"), 1;
            // ticks never exceeds the limit, so the subtraction cannot wrap, while adding a count
            // close to 64 bits could.
            if (count > REPLAY_MAX_TICKS - out->ticks) return in.fail(start, "more ticks than a run can hold"), 1;
            out->ticks += count;
        } else if (tag == REPLAY_END) {
            uint64_t ticks;
            if (!in.read_varint(&ticks, "the end record") || !in.read_u32(&out->end_checksum, "the end record"))
                return 1;
            // The runs must add up to the total written at the end, which catches lost or altered
            // runs.
            if (ticks != out->ticks) {
                char cause[128];
                snprintf(cause, sizeof cause, "the end record says %" PRIu64 " ticks, the runs hold %" PRIu64, ticks,
                         out->ticks);
                return in.fail(start, cause), 1;
            }
            out->ended = true;
        } else {
            char cause[64];
            snprintf(cause, sizeof cause, "unknown record 0x%02X", unsigned(static_cast<unsigned char>(tag)));
            return in.fail(start, cause), 1;
        }
    }
    // Runs without an end record are accepted, with ended left false; replay_play_open warns and
    // plays what there is.
    return 0;
}

// The fields must be written in exactly the order read_header takes them.
std::string replay_header_bytes(const replay_header &h) {
    std::string out(REPLAY_MAGIC, sizeof REPLAY_MAGIC);
    // Full speed keeps the plain version and leaves the speed byte out.
    const bool assisted = h.game_speed < 100;
    out += char(assisted ? REPLAY_VERSION_SPEED : REPLAY_VERSION);
    put_text(out, h.game_version);
    put_text(out, h.level);
    put_u32(out, uint32_t(h.at_x));
    put_u32(out, uint32_t(h.at_y));
    put_varint(out, h.packs.size());
    for (const replay_pack &p : h.packs) {
        put_text(out, p.name);
        put_u32(out, p.crc);
    }
    if (assisted) out += char(h.game_speed);
    return out;
}

namespace {

// Opens a file the replay reads (a pack, the replay itself): a regular
// file only, so a FIFO cannot hang the game. Null with one line, "error:
// PREFIXPATH: cause", when it cannot be opened.
FILE *open_input(const char *prefix, const char *path, uint64_t *size) {
    uint32_t mode = 0;
    const int fd = util_open_regular(path, size, &mode);
    FILE *file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        util_say("error: %s%s: %s\n", prefix, util_printable(path).text,
                fd == -2 ? "not a regular file" : strerror(errno));
        // fdopen takes over the descriptor only when it succeeds; otherwise it is still ours to
        // close.
        if (fd >= 0) close(fd);
    }
    return file;
}

}  // namespace

int replay_pack_of(const char *path, replay_pack *out) {
    uint64_t size = 0;
    FILE *file = open_input("", path, &size);
    if (!file) return 1;
    platform_file_view view = {};
    if (platform_view_file(file, size, &view)) {
        util_say("error: %s: cannot be read\n", util_printable(path).text);
        fclose(file);
        return 1;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    constexpr uint64_t CHUNK = 1u << 30;
    // The checksum carries over from chunk to chunk and equals that of a single pass. A pack of
    // 2.5 GiB goes in three steps, and after each one the platform is told that those bytes are
    // finished with.
    for (uint64_t at = 0; at < view.size; at += CHUNK) {
        const uint64_t length = view.size - at < CHUNK ? view.size - at : CHUNK;
        crc = crc32_z(crc, view.data + at, size_t(length));
        platform_view_done_with(view, view.data + at, length);
    }
    platform_view_close(&view);
    fclose(file);
    // Only the part after the last slash or backslash is kept, so the name does not depend on the
    // folder the pack lies in.
    const char *name = path;
    for (const char *c = path; *c; c++)
        if (*c == '/' || *c == '\\') name = c + 1;
    out->name = name;
    out->crc = uint32_t(crc);
    return 0;
}

// Sums up the state that play depends on in a fixed order. Adding, dropping or reordering a value
// changes every checksum, so replays recorded before would be reported as differing at their end.
// Particles, animation and hit boxes are left out.
uint32_t replay_world_checksum(const world &w) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // Each value goes in as eight bytes, lowest first, so neither the width of a field nor the
    // machine's byte order affects the sum.
    auto add = [&crc](int64_t value) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; i++) bytes[i] = static_cast<unsigned char>(uint64_t(value) >> (8 * i));
        crc = crc32(crc, bytes, sizeof bytes);
    };
    const char *level = level_current();
    crc = crc32(crc, reinterpret_cast<const Bytef *>(level), uInt(strlen(level)));
    add(game_state), add(fade_level);
    auto add_entity = [&add](const entity &e) {
        add(e.x), add(e.y), add(e.vx), add(e.vy), add(e.state), add(e.health);
        add(e.state_time), add(e.invuln), add(e.facing), add(e.team);
    };
    add_entity(w.player);
    add(w.actor_count);
    uint32_t seen = 0;
    for (unsigned i = 0; i < MAX_ACTORS && seen < w.actor_count; i++) {
        if (!w.actors[i].state) continue;
        seen++;
        // The slot number counts as well: the same actors in other slots give another checksum.
        add(i);
        add_entity(w.actors[i]);
    }
    add(w.projectile_count);
    seen = 0;
    for (unsigned i = 0; i < MAX_PROJECTILES && seen < w.projectile_count; i++) {
        const projectile &p = w.projectiles[i];
        if (!p.active) continue;
        seen++;
        add(p.x), add(p.y), add(p.vx), add(p.vy), add(p.timer), add(p.facing), add(p.team);
    }
    return uint32_t(crc);
}

// ---------------------------------------------------------------- recording

namespace {

struct file_closer {
    // Runs when rec is reset with the file still open; replay_finish closes by hand instead, to
    // see whether closing failed.
    void operator()(FILE *f) const { fclose(f); }
};

// The recording: the run of equal input still open is always the file's
// last record, rewritten in place as it grows.
struct recorder {
    std::unique_ptr<FILE, file_closer> file;
    std::string path;
    // Where the open run's record starts in the file.
    int64_t run_offset;
    uint32_t run_bits;
    // 0 while no run is open, which is only so before the first tick and for a moment in
    // record_tick.
    uint64_t run_count;
    // Once set, nothing more is written, though the file stays open until the end.
    bool failed;
};
recorder rec;

// The replay being played: the file's bytes and where the next run begins.
struct player_state {
    std::vector<unsigned char> data;
    std::string path;
    replay_file file;
    // The offset of the next record's tag byte in data.
    size_t next;
    uint32_t run_bits;
    // Ticks still to be played from the run loaded last; at 0 replay_tick loads another.
    uint64_t run_left;
    std::string take_over_level;  // the level whose first arrival hands over; empty for none
    uint64_t take_over_split;     // the split that hands over, from 1; 0 for none
    uint64_t splits;              // splits seen so far
    bool take_over_now;           // the next tick is the player's
};
player_state play;

// The tick of the latest warp, held until replay_level_changed reports the split.
uint64_t warp_tick;

void record_failed(const char *what) {
    // Says it once: later failures of the same recording stay silent.
    if (!rec.failed)
        util_say("error: --record=%s: %s: %s; the run goes on unrecorded\n", util_printable(rec.path.c_str()).text,
                what, strerror(errno));
    rec.failed = true;
}

// Writes the open run at its place (the end of the file).
void record_write_run() {
    // Without an open run there is nothing to write, and the file position stays where it is,
    // right after the header.
    if (rec.failed || !rec.run_count) return;
    std::string bytes(1, REPLAY_RUN);
    put_varint(bytes, rec.run_bits);
    put_varint(bytes, rec.run_count);
    // Writing over the old record is enough because a growing count never gets shorter: 127 takes
    // one byte, 128 two. Afterwards the position is just past this record, and both record_tick
    // and replay_finish count on that.
    if (util_fseek(rec.file.get(), rec.run_offset, SEEK_SET) != 0 ||
        fwrite(bytes.data(), 1, bytes.size(), rec.file.get()) != bytes.size())
        record_failed("writing failed");
}

// Makes the file on disk whole up to this tick.
void record_flush() {
    record_write_run();
    if (!rec.failed && fflush(rec.file.get()) != 0) record_failed("writing failed");
}

}  // namespace

int replay_record_open(const char *path) {
    errno = 0;
    // Resetting closes an earlier recording that was still open.
    rec = {};
    rec.path = path;
    // An existing file is emptied here, before any header is ready.
    rec.file.reset(util_fopen(path, "wb"));
    if (!rec.file) {
        util_say("error: --record=%s: %s\n", util_printable(path).text, strerror(errno));
        return 1;
    }
    return 0;
}

// Needs the file from replay_record_open. When a replay is played as well, replay_play_open has to
// come first, since the header takes the game speed it sets.
int replay_record_begin(const char *level, int at_x, int at_y, const std::vector<std::string> &pack_paths) {
    replay_header h = {ZOBRIT_VERSION, level, at_x, at_y, {}, timing_game_speed};
    for (const std::string &path : pack_paths) {
        replay_pack p;
        if (replay_pack_of(path.c_str(), &p)) return 1;
        h.packs.push_back(p);
    }
    const std::string bytes = replay_header_bytes(h);
    if (fwrite(bytes.data(), 1, bytes.size(), rec.file.get()) != bytes.size() || fflush(rec.file.get()) != 0) {
        util_say("error: --record=%s: writing failed: %s\n", util_printable(rec.path.c_str()).text,
                strerror(errno));
        return 1;
    }
    // The first run begins straight after the header.
    rec.run_offset = int64_t(bytes.size());
    if (replay_state == REPLAY_PLAYING) return 0;  // the opening played is recorded as it plays
    replay_state = REPLAY_RECORDING;
    timing_run_ticks = timing_run_began = 0;
    warp_tick = 0;
    return 0;
}

// ---------------------------------------------------------------- playing

namespace {

// Reads the whole file at path into play.data. 0 ok; 1 with one line.
int read_replay(const char *path) {
    uint64_t size = 0;
    FILE *file = open_input("replay ", path, &size);
    if (!file) return 1;
    // Refused by its size before anything is loaded.
    if (size > REPLAY_MAX_FILE) {
        util_say("error: replay %s: %" PRIu64 " bytes, more than a replay holds (at most %zu)\n",
                util_printable(path).text, size, REPLAY_MAX_FILE);
        fclose(file);
        return 1;
    }
    size_t got = 0;
    // The loaded buffer is released with free on every way out, once its bytes are copied into
    // play.data.
    std::unique_ptr<void, decltype(&free)> bytes(util_loadFile(file, &got), free);
    fclose(file);
    if (!bytes) {
        util_say("error: replay %s: cannot be read\n", util_printable(path).text);
        return 1;
    }
    const auto *data = static_cast<const unsigned char *>(bytes.get());
    play.data.assign(data, data + got);
    return 0;
}

// Holds the recorded packs against the given ones. The number of
// mismatches, each printed as an error, or as a warning when anyway.
unsigned compare_packs(const std::vector<replay_pack> &recorded, const std::vector<replay_pack> &given, bool anyway) {
    const char *level = anyway ? "warn" : "error";
    const printable file = util_printable(play.path.c_str());
    unsigned mismatches = 0;
    // Packs are compared by position, so the same packs in another order do not match. The loop
    // runs to the longer list: two recorded and three given, the first two equal, make one
    // mismatch.
    for (size_t i = 0; i < recorded.size() || i < given.size(); i++) {
        // Counted as a mismatch in advance and taken back in the last branch, when both checksums
        // agree. Names are only printed, so a renamed pack still matches.
        mismatches++;
        if (i >= given.size())
            util_say("%s: replay %s: the run was recorded with pack %zu \"%s\" (CRC-32 %08" PRIx32
                            "), which is not given\n",
                    level, file.text, i + 1, util_printable(recorded[i].name.c_str()).text, recorded[i].crc);
        else if (i >= recorded.size())
            util_say("%s: replay %s: pack %zu \"%s\" was not in the recorded run\n", level, file.text, i + 1,
                    util_printable(given[i].name.c_str()).text);
        else if (given[i].crc != recorded[i].crc)
            util_say("%s: replay %s: pack %zu \"%s\" (CRC-32 %08" PRIx32
                            ") is not the recorded \"%s\" (CRC-32 %08" PRIx32 ")\n",
                    level, file.text, i + 1, util_printable(given[i].name.c_str()).text, given[i].crc,
                    util_printable(recorded[i].name.c_str()).text, recorded[i].crc);
        else mismatches--;
    }
    return mismatches;
}

}  // namespace

int replay_play_open(const char *path, const std::vector<std::string> &pack_paths, bool anyway, std::string *level,
                     int *at_x, int *at_y) {
    // Also clears any take-over point, so replay_take_over_at must be called after this.
    play = {};
    play.path = path;
    if (read_replay(path)) return 1;
    why_buffer why = {};
    if (replay_parse(play.data.data(), play.data.size(), &play.file, &why)) {
        util_say("error: replay %s: %s\n", util_printable(path).text, why.text);
        return 1;
    }
    const replay_header &h = play.file.header;
    if (h.game_version != ZOBRIT_VERSION)
        util_say("warn: replay %s: recorded by zobrit %s, this is %s: the run may play differently\n",
                util_printable(path).text, util_printable(h.game_version.c_str()).text, ZOBRIT_VERSION);
    if (!play.file.ended)
        util_say("warn: replay %s: no end record (the recording game stopped without closing it): "
                        "playing the %" PRIu64 " ticks it holds\n",
                util_printable(path).text, play.file.ticks);
    std::vector<replay_pack> given;
    for (const std::string &p : pack_paths) {
        replay_pack pack;
        if (replay_pack_of(p.c_str(), &pack)) return 1;
        given.push_back(pack);
    }
    // The comparison runs and prints either way; anyway only keeps the mismatches from stopping
    // the start.
    if (compare_packs(h.packs, given, anyway) && !anyway) {
        util_say("error: replay %s: give the packs it was recorded with, or --replay-anyway\n",
                util_printable(path).text);
        return 1;
    }
    *level = h.level;
    timing_game_speed = h.game_speed;  // played as it was recorded
    *at_x = h.at_x;
    *at_y = h.at_y;
    play.next = play.file.runs_offset;
    // Set only after all checks have passed, so a replay that is refused never counts as playing.
    replay_state = REPLAY_PLAYING;
    timing_run_ticks = timing_run_began = 0;
    warp_tick = 0;
    return 0;
}

// ---------------------------------------------------------------- each tick

namespace {

// The next run of the parsed file (checked whole when it was opened).
bool next_run() {
    // Starts one past the tag. At the end of the data that lies outside, which is why the test
    // below looks at play.next before it reads anything.
    cursor in = {play.data.data(), play.data.size(), play.next + 1, nullptr};
    uint64_t bits = 0, count = 0;
    if (play.next >= play.data.size() || play.data[play.next] != REPLAY_RUN || !in.read_varint(&bits, "") ||
        !in.read_varint(&count, ""))
        return false;
    play.next = in.at;
    play.run_bits = uint32_t(bits);
    play.run_left = count;
    return true;
}

}  // namespace

int replay_take_over_at(const char *split) {
    if (replay_state != REPLAY_PLAYING) {
        util_say("error: --take-over goes with --replay=FILE\n");
        return 1;
    }
    char *end = nullptr;
    const unsigned long long number = strtoull(split, &end, 10);
    // Only a text made wholly of digits is a split number. strtoull alone would also take leading
    // spaces and signs, so the first character is tested: 3 is the third split, while -1 and 3a
    // are taken as level names.
    if (*split >= '0' && *split <= '9' && end && !*end) {
        if (number == 0) {
            util_say("error: --take-over=%s: splits count from 1\n", util_printable(split).text);
            return 1;
        }
        play.take_over_split = number;
    } else {
        play.take_over_level = split;
    }
    return 0;
}

namespace {

// The player's turn: the world goes on with the player's input, and the
// replay's speed goes with the replay.
void take_over() {
    // Leaving the playing state also keeps replay_finish from comparing the world with the
    // recorded end, which no longer applies. The game speed taken from the header stays in force.
    replay_state = rec.file ? REPLAY_RECORDING : REPLAY_TAKEN_OVER;
    replay_speed = 1;
    util_say("info: replay %s: yours from tick %" PRIu64 " on %s%s%s\n", util_printable(play.path.c_str()).text,
             timing_run_ticks, util_printable(level_current()).text, rec.file ? ", recorded into " : "",
             rec.file ? util_printable(rec.path.c_str()).text : "");
}

void record_tick(tick_input in) {
    const uint32_t bits = replay_bits_of(in);
    // A change of input closes the run. After 90 ticks of one input, the first tick of another
    // writes the record with count 90 and opens a new run behind it.
    if (rec.run_count && bits != rec.run_bits) {
        record_write_run();
        // record_write_run has just left the position at the end of the closed run, where the new
        // one belongs.
        if (!rec.failed) rec.run_offset = util_ftell(rec.file.get());
        rec.run_count = 0;
    }
    rec.run_bits = bits;
    rec.run_count++;
    // The tick is counted only after this call, hence the + 1. Flushing at intervals limits how
    // much is lost if the game stops without closing the file.
    if ((timing_run_ticks + 1) % REPLAY_FLUSH_TICKS == 0) record_flush();
}

}  // namespace

// Must run once for each tick, before the world uses the input. 1 means the replay is over with
// nobody to take over: that tick is neither recorded nor counted.
int replay_tick(tick_input *in) {
    const bool taking_over = play.take_over_split || !play.take_over_level.empty();
    // The level change only sets the flag. The switch waits until here, so a tick never mixes
    // replayed input with the player's.
    if (replay_state == REPLAY_PLAYING && play.take_over_now) take_over();
    if (replay_state == REPLAY_PLAYING) {
        if (!play.run_left && !next_run()) {
            if (!taking_over) return 1;
            util_say("warn: replay %s: over before its take-over point: yours from its end\n",
                     util_printable(play.path.c_str()).text);
            // *in is left alone on this path, so this very tick already uses the player's own
            // input.
            take_over();
        } else {
            play.run_left--;
            *in = replay_input_of(play.run_bits);
        }
    }
    // Comes after the replacement above, so a replayed opening is recorded just like live input.
    if (rec.file) record_tick(*in);
    timing_run_ticks++;  // counted in every run: the timer shows it
    return 0;
}

// Splits are timed by the warp and not by the change of level that follows it.
void replay_warp_fired() { warp_tick = timing_run_ticks; }

void replay_level_changed(const char *from, const char *to) {
    if (replay_state == REPLAY_OFF) return;
    // The warp's tick counts from 1, as the end line's ticks do.
    const uint64_t hundredths = warp_tick * 100 / TICKS_PER_SECOND;
    // Minutes, seconds and hundredths come out of one number: 7543 hundredths print as 1:15.43.
    util_say("info: split: %s -> %s at tick %" PRIu64 " (%" PRIu64 ":%02" PRIu64 ".%02" PRIu64 ")%s\n",
            util_printable(from).text, util_printable(to).text, warp_tick, hundredths / 6000, hundredths / 100 % 60,
            hundredths % 100, timing_game_speed < 100 ? ", assisted" : "");
    // A finished level is on disk even if the game stops soon after.
    if (rec.file) record_flush();
    play.splits++;
    // splits has already been raised, so it is at least 1 here and a take_over_split of 0 never
    // matches.
    if (replay_state == REPLAY_PLAYING &&
        (play.splits == play.take_over_split || (!play.take_over_level.empty() && play.take_over_level == to)))
        play.take_over_now = true;
}

void replay_finish(const world &w) {
    if (replay_state == REPLAY_OFF) return;
    const uint32_t checksum = replay_world_checksum(w);
    if (rec.file) {  // also a recording still in the opening a replay plays
        record_write_run();
        if (!rec.failed) {
            std::string end(1, REPLAY_END);
            put_varint(end, timing_run_ticks);
            put_u32(end, checksum);
            // No seek is needed: the position is just past the last run, or past the header when
            // no tick was played.
            if (fwrite(end.data(), 1, end.size(), rec.file.get()) != end.size()) record_failed("writing failed");
        }
        if (!rec.failed && fflush(rec.file.get()) != 0) record_failed("writing failed");
        // Taken out of the pointer so the result of fclose can be checked: buffered bytes may fail
        // to reach the disk only then.
        FILE *f = rec.file.release();
        if (fclose(f) != 0 && !rec.failed) record_failed("closing failed");
    }
    if (timing_game_speed < 100)
        util_say("info: replay: %" PRIu64 " ticks, world %08" PRIx32 ", assisted: game speed %u%%\n", timing_run_ticks,
                 checksum, timing_game_speed);
    else
        util_say("info: replay: %" PRIu64 " ticks, world %08" PRIx32 "\n", timing_run_ticks, checksum);
    if (replay_state == REPLAY_PLAYING) {
        const printable file = util_printable(play.path.c_str());
        // A replay stopped early is not held against the end checksum, which describes the world
        // after the last recorded tick.
        if (timing_run_ticks < play.file.ticks)
            util_say("warn: replay %s: stopped after %" PRIu64 " of its %" PRIu64 " ticks\n", file.text,
                    timing_run_ticks, play.file.ticks);
        else if (play.file.ended && checksum != play.file.end_checksum)
            util_say("warn: replay %s: the world differs from the recorded run's end (world %08" PRIx32 ")\n",
                    file.text, play.file.end_checksum);
    }
    replay_close();
}

void replay_close() {
    replay_state = REPLAY_OFF;
    // A recording that is still open is closed here without an end record.
    rec = {};
    play = {};
    replay_speed = 1;
    timing_run_ticks = 0;  // the next game's run starts from nothing
}

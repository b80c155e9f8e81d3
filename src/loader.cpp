// SPDX-License-Identifier: Zlib
#include "loader.h"

#include "display.h"
#include "image.h"
#include "platform.h"
#include "util.h"
#include "zip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

res_table textures;
res_table maps;
res_table collisions;
res_table sounds;
fun_table funs;
member_texts pad_mappings;
member_texts controls_texts;
const char *texture_variant;

namespace {

uint32_t packs_begun;  // the pack being read, counted from 1

// A deflate stream cannot expand its input by more than this factor, so a
// member claiming more is damaged; refusing it early bounds the allocation.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;
// Member bytes the tables hold (maps and collision files, counted as
// extracted) and image pixels held as textures, over all packs: a few
// kilobytes of pack must never make the game hold gigabytes. Emptying a
// table gives its share back.
constexpr uint64_t MAX_EXTRACTED_BYTES = uint64_t(256) << 20;
constexpr uint64_t MAX_TEXTURE_PIXELS = uint64_t(64) << 20;
// A ZIP without ZIP64 cannot be larger; checked before the file is read.
constexpr uint64_t MAX_PACK_BYTES = uint64_t(1) << 32;

uint64_t map_bytes_held;
uint64_t collision_bytes_held;
uint64_t pad_mapping_bytes_held;
uint64_t controls_bytes_held;
uint64_t sound_bytes_held;

uint64_t bytes_held() {
    return map_bytes_held + collision_bytes_held + pad_mapping_bytes_held + controls_bytes_held + sound_bytes_held;
}
uint64_t texture_pixels;

using release_fn = void (*)(res_entry *entry);

void texture_free_func(res_entry *entry) {
    free(SDL_GetTextureUserData(static_cast<SDL_Texture *>(entry->data)));
    SDL_DestroyTexture(static_cast<SDL_Texture *>(entry->data));
    free(entry->name);
}

void blob_free_func(res_entry *entry) {
    free(entry->data);
    free(entry->name);
}

int name_compare(const char *a, const char *b) { return strcmp(a, b); }

int res_compare_blobs(const void *element, const void *key) {
    return name_compare(static_cast<const res_entry *>(element)->name, static_cast<const res_entry *>(key)->name);
}

int res_compare_funs(const void *element, const void *key) {
    return name_compare(static_cast<const fun_entry *>(element)->name, static_cast<const fun_entry *>(key)->name);
}

// The pack file being loaded, when it is one: pages of it that have been
// read through are given back as the loader goes, a span of 16 MiB at a
// time. One call per member would cost a system call and a flush of the
// address cache for each, a fifth of the load of a pack of small members;
// spans keep a pack of any size to that much in memory all the same.
const platform_file_view *pack_view;
constexpr uint64_t GIVE_BACK_SPAN = uint64_t(16) << 20;
const unsigned char *read_from, *read_to;  // the span read through since the last give-back

void give_back(const unsigned char *from, uint64_t length) {
    if (!pack_view) return;
    if (!read_from) read_from = from, read_to = from;
    // Members run on through the file; one out of order widens the span.
    // Pages given back that are needed again are read in again.
    read_from = std::min(read_from, from);
    read_to = std::max(read_to, from + length);
    if (uint64_t(read_to - read_from) >= GIVE_BACK_SPAN) {
        platform_view_done_with(*pack_view, read_from, uint64_t(read_to - read_from));
        read_from = read_to = nullptr;
    }
}

// Name collisions of all the packs loaded: the first few are named, the
// rest counted for res_warn_end.
warn_limit name_collisions;

// Members of the pack being loaded that are skipped for the same reason:
// the first few are named, the rest summed up when the pack is done.
struct skipped_members {
    warn_limit images, unterminated_tables;
};
skipped_members skipped;

// Starts the count for a pack and sums it up when the pack is done, however
// its loading ends.
struct skipped_members_scope {
    skipped_members_scope() { skipped = {}; }
    ~skipped_members_scope() {
        util_warn_end(&skipped.images, "images that cannot be used");
        util_warn_end(&skipped.unterminated_tables, "collision tables without a final newline");
    }
};

// Inserts entry into a sorted array of count elements, replacing an equal
// one (through release when given). Returns 0, or 1 when the array could not
// grow; the table then keeps what it had and the caller drops the entry.
template <typename Entry>
int sorted_insert(Entry **entries, uint64_t *count, const Entry &entry,
                  int (*compare)(const void *, const void *), void (*release)(Entry *)) {
    int found = 0;
    Entry *at = static_cast<Entry *>(bsearchinsertposition(&entry, *entries, *count, sizeof(Entry), compare, &found));
    if (found) {
        if (util_warn_allowed(&name_collisions))
            util_say("warn: name collision: %s\n", util_printable(entry.name).text);
        if (release) release(at);
        *at = entry;
        return 0;
    }
    size_t index = size_t(at - *entries);
    Entry *grown = static_cast<Entry *>(realloc(*entries, (*count + 1) * sizeof(Entry)));
    if (!grown) {
        util_say("error: out of memory\n");
        return 1;
    }
    memmove(grown + index + 1, grown + index, (*count - index) * sizeof(Entry));
    grown[index] = entry;
    *entries = grown;
    ++*count;
    return 0;
}

void res_push_blob(blob value, char *name, res_table *table, release_fn release) {
    res_entry entry = {value.data, value.size, name, packs_begun};
    if (sorted_insert(&table->entries, &table->count, entry, res_compare_blobs, release)) release(&entry);
}

const res_entry *res_find(const char *name, const res_table *table) {
    if (table->count == 0) return nullptr;
    res_entry key = {nullptr, 0, const_cast<char *>(name), 0};
    return static_cast<const res_entry *>(
        bsearch(&key, table->entries, table->count, sizeof(res_entry), res_compare_blobs));
}

blob res_get_blob(const char *name, const res_table *table) {
    const res_entry *hit = res_find(name, table);
    if (!hit) return {nullptr, 0};
    return {hit->data, hit->size};
}

void res_free_blobs(res_table *table, release_fn release) {
    for (uint64_t i = 0; i < table->count; i++) release(&table->entries[i]);
    free(table->entries);
    *table = {0, nullptr};
}

uint32_t parse_collision_line(const char *stem, const char *line, size_t length, warn_limit *warnings) {
    uint32_t word = 0;
    if (length && line[length - 1] == '\r') length--;  // a file saved with Windows line ends
    size_t at = 0;
    for (;;) {
        const char *keyword = line + at;
        const char *comma = static_cast<const char *>(memchr(keyword, ',', length - at));
        size_t keyword_length = comma ? size_t(comma - keyword) : length - at;
        if (keyword_length == 0) break;
        if (keyword_length == 5 && memcmp(keyword, "solid", 5) == 0)
            word |= TILE_SOLID | TILE_SEMISOLID;
        else if (keyword_length == 6 && memcmp(keyword, "hazard", 6) == 0)
            word |= TILE_HAZARD;
        else if (keyword_length == 9 && memcmp(keyword, "semisolid", 9) == 0)
            word |= TILE_SEMISOLID;
        else if (util_warn_allowed(warnings))
            util_say("warn: %s: unrecognized property '%s'\n", util_printable(stem).text,
                    util_printable(keyword, keyword_length).text);
        if (!comma) break;
        at += keyword_length + 1;
    }
    return word;
}

uint64_t count_lines(const char *text, size_t size) {
    uint64_t count = 0;
    for (size_t i = 0; i < size; i++) count += text[i] == '\n';
    return count;
}

// Parses a collision file of count lines into one word per line; null when
// it cannot be allocated. *lines receives the number of words.
uint32_t *parse_collision(const char *stem, const char *text, size_t size, uint64_t count, uint64_t *lines) {
    uint32_t *words = static_cast<uint32_t *>(calloc(size_t(count), sizeof(uint32_t)));
    if (!words) return nullptr;
    size_t start = 0;
    warn_limit warnings = {};
    for (uint64_t line = 0; line < count; line++) {
        const char *end = static_cast<const char *>(memchr(text + start, '\n', size - start));
        size_t length = size_t(end - (text + start));
        words[line] = parse_collision_line(stem, text + start, length, &warnings);
        start += length + 1;
    }
    util_warn_end(&warnings, stem);
    *lines = count;
    return words;
}

// Names of the compression methods that other tools write.
const char *method_name(unsigned method) {
    switch (method) {
    case 9: return " (deflate64)";
    case 12: return " (bzip2)";
    case 14: return " (lzma)";
    case 93: return " (zstd)";
    case 95: return " (xz)";
    case 98: return " (ppmd)";
    default: return "";
    }
}

// inflateWrapped, saying why a stream is refused.
void *inflate_member(const void *compressed, size_t compressed_size, size_t uncompressed_size, why_buffer *why) {
    if (compressed_size > 0xFFFFFFFFu || uncompressed_size > 0xFFFFFFFFu) return nullptr;
    z_stream stream = {};
    if (inflateInit2(&stream, -15) != Z_OK) return nullptr;
    unsigned char *out = static_cast<unsigned char *>(malloc(uncompressed_size ? uncompressed_size : 1));
    if (!out) {
        perror("malloc");
        util_why(why, "out of memory");
        inflateEnd(&stream);
        return nullptr;
    }
    stream.next_in = static_cast<Bytef *>(const_cast<void *>(compressed));
    stream.avail_in = uInt(compressed_size);
    stream.next_out = out;
    stream.avail_out = uInt(uncompressed_size);
    int result = inflate(&stream, Z_SYNC_FLUSH);
    // A stream that ends before filling the declared size would leave the
    // rest of the buffer as whatever the heap held: that is a damaged member.
    const bool filled = stream.avail_out == 0;
    const unsigned long produced = stream.total_out;
    inflateEnd(&stream);
    if (result == Z_STREAM_END && filled) return out;
    free(out);
    if (result == Z_STREAM_END)
        util_why(why, "the deflate stream ends after %lu of its %zu bytes", produced, uncompressed_size);
    else if (result == Z_DATA_ERROR)
        util_why(why, "the deflate stream is damaged");
    else if (filled)
        util_why(why, "the deflate stream holds more than its %zu bytes", uncompressed_size);
    else
        util_why(why, "the deflate stream is cut short after %lu of its %zu bytes", produced, uncompressed_size);
    return nullptr;
}

// The checks every member meets before its bytes are read, in this order:
// its data lies within the file; then (for what is held) the budget; then
// its method and sizes.
bool runs_past_end(const zip_entry &e, const unsigned char *archive_end, why_buffer *why) {
    if (size_t(archive_end - e.data) >= e.compressed_size) return false;
    util_why(why, "member data runs past the end of the file (%u bytes, %zu left)", e.compressed_size,
             size_t(archive_end - e.data));
    return true;
}

void refuse_over_budget(why_buffer *why) {
    util_why(why, "member data passes the budget of %llu MiB for all packs",
             (unsigned long long)(MAX_EXTRACTED_BYTES >> 20));
}

bool method_refused(const zip_entry &e, why_buffer *why) {
    if (e.method == 0 && e.compressed_size != e.uncompressed_size) {
        util_why(why, "stored member's sizes disagree (%u stored, %u declared)", e.compressed_size,
                 e.uncompressed_size);
        return true;
    }
    if (e.method == 8 && e.uncompressed_size > MAX_DEFLATE_RATIO * e.compressed_size) {
        util_why(why, "declares %u bytes, more than %llu times its %u compressed bytes", e.uncompressed_size,
                 (unsigned long long)MAX_DEFLATE_RATIO, e.compressed_size);
        return true;
    }
    if (e.method != 0 && e.method != 8) {
        util_why(why, "compression method %u%s is not supported", e.method, method_name(e.method));
        return true;
    }
    return false;
}

bool crc_refused(const zip_entry &e, uint32_t crc, why_buffer *why) {
    if (crc == e.crc32) return false;
    util_why(why, "crc mismatch");
    return true;
}

// The member's bytes in a new buffer, checked against the archive's end and
// the recorded CRC-32. Null when the member cannot be used.
unsigned char *extract(const zip_entry &e, const unsigned char *archive_end, why_buffer *why) {
    if (runs_past_end(e, archive_end, why)) return nullptr;
    if (e.uncompressed_size > MAX_EXTRACTED_BYTES - bytes_held()) {
        refuse_over_budget(why);
        return nullptr;
    }
    if (method_refused(e, why)) return nullptr;
    unsigned char *bytes = nullptr;
    if (e.method == 0) {
        bytes = static_cast<unsigned char *>(malloc(e.uncompressed_size ? e.uncompressed_size : 1));
        if (!bytes) {
            perror("malloc");
            util_why(why, "out of memory");
            return nullptr;
        }
        memcpy(bytes, e.data, e.uncompressed_size);
    } else {
        bytes = static_cast<unsigned char *>(inflate_member(e.data, e.compressed_size, e.uncompressed_size, why));
        if (!bytes) return nullptr;
    }
    give_back(e.data, e.compressed_size);
    if (crc_refused(e, uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, e.uncompressed_size)), why)) {
        free(bytes);
        return nullptr;
    }
    return bytes;
}

// Checks a member the game has no use for as extract would (its sizes,
// stream and CRC-32), a window at a time, so that nothing of its size is
// held. 0 when it is whole.
int verify_unused(const zip_entry &e, const unsigned char *archive_end, why_buffer *why) {
    if (runs_past_end(e, archive_end, why) || method_refused(e, why)) return 1;
    uLong crc = crc32(0L, Z_NULL, 0);
    if (e.method == 0) {
        constexpr uint64_t WINDOW = uint64_t(16) << 20;
        for (uint64_t at = 0; at < e.uncompressed_size; at += WINDOW) {
            const uint64_t length = std::min<uint64_t>(WINDOW, e.uncompressed_size - at);
            crc = crc32_z(crc, e.data + at, size_t(length));
            give_back(e.data + at, length);
        }
    } else {
        z_stream stream = {};
        if (inflateInit2(&stream, -15) != Z_OK) return 1;
        stream.next_in = const_cast<Bytef *>(e.data);
        stream.avail_in = uInt(e.compressed_size);
        unsigned char window[1 << 16];
        uint64_t produced = 0;
        const unsigned char *given_back = e.data;
        int result = Z_OK;
        while (result == Z_OK && produced <= e.uncompressed_size) {
            stream.next_out = window;
            stream.avail_out = sizeof window;
            result = inflate(&stream, Z_SYNC_FLUSH);
            const size_t got = sizeof window - stream.avail_out;
            crc = crc32_z(crc, window, got);
            produced += got;
            if (result == Z_BUF_ERROR && got > 0) result = Z_OK;  // room was all it wanted
            give_back(given_back, uint64_t(stream.next_in - given_back));
            given_back = stream.next_in;
        }
        inflateEnd(&stream);
        if (result == Z_DATA_ERROR) {
            util_why(why, "the deflate stream is damaged");
            return 1;
        }
        if (result != Z_STREAM_END || produced != e.uncompressed_size) {
            if (produced > e.uncompressed_size)
                util_why(why, "the deflate stream holds more than its %u bytes", e.uncompressed_size);
            else
                util_why(why, "the deflate stream ends after %llu of its %u bytes", (unsigned long long)produced,
                         e.uncompressed_size);
            return 1;
        }
    }
    return crc_refused(e, uint32_t(crc), why) ? 1 : 0;
}

// The drawn pixels of an image's first columns, a bit each; null when
// there is no memory for them (the texture then counts as drawn everywhere).
// At most a byte a pixel, so the texture budget bounds it.
texture_coverage *make_coverage(const plum_image &image) {
    const uint32_t width = std::min(image.width, COVERAGE_COLUMNS), stride = (width + 7) / 8;
    auto *coverage = static_cast<texture_coverage *>(
        calloc(1, sizeof(texture_coverage) + size_t(stride) * image.height));
    if (!coverage) return nullptr;
    *coverage = {width, image.height, stride};
    uint8_t *bits = reinterpret_cast<uint8_t *>(coverage + 1);
    // A byte of eight pixels is built in a register and stored once: a store
    // through the bitmap per pixel could alias the loop's own bounds, and
    // the compiler would read them again for every pixel.
    for (uint32_t y = 0; y < image.height; y++) {
        const uint8_t *pixel = image.data + size_t(y) * image.width * 4;
        uint8_t *row = bits + size_t(y) * stride;
        uint32_t x0 = 0;
        for (; x0 + 8 <= width; x0 += 8) {
            uint8_t byte = 0;
            for (uint32_t b = 0; b < 8; b++) byte |= uint8_t((pixel[4 * (x0 + b) + 3] != 0) << b);
            row[x0 / 8] = byte;
        }
        uint8_t last = 0;
        for (uint32_t b = 0; x0 + b < width; b++) last |= uint8_t((pixel[4 * (x0 + b) + 3] != 0) << b);
        if (x0 < width) row[x0 / 8] = last;
    }
    return coverage;
}

// Decodes an image member into a texture on the global renderer and stores
// it under stem; reports and drops the member when it cannot.
void load_texture(const unsigned char *bytes, size_t size, char *stem, const zip_entry &e) {
    unsigned error = 0;
    const uint64_t room = MAX_TEXTURE_PIXELS - texture_pixels;
    plum_image *image = plum_load_image_within(bytes, size, PLUM_COLOR_32 | PLUM_ALPHA_INVERT, room, &error);
    if (!image) {
        free(stem);
        if (!util_warn_allowed(&skipped.images)) return;
        const printable name = util_printable(e.name, size_t(e.name_length));
        if (error == PLUM_ERR_OVER_BUDGET && room < PLUM_MAX_PIXELS)
            util_say("error: %s: images pass the budget of %llu Mi pixels for all packs\n", name.text,
                    (unsigned long long)(MAX_TEXTURE_PIXELS >> 20));
        else if (error == PLUM_ERR_OVER_BUDGET)
            util_say("error: %s: image passes the budget of %llu Mi pixels for one image\n", name.text,
                    (unsigned long long)(PLUM_MAX_PIXELS >> 20));
        else
            util_say("error: libplum: %s\n", plum_get_error_text(error));
        return;
    }
    texture_pixels += uint64_t(image->width) * image->height;
    SDL_Surface *surface = SDL_CreateRGBSurfaceFrom(image->data, int(image->width), int(image->height), 32,
                                                    int(image->width * 4), 0x000000FF, 0x0000FF00, 0x00FF0000,
                                                    0xFF000000);
    if (!surface) {
        free(stem);
        plum_destroy_image(image);
        util_say("error: SDL2: %s\n", SDL_GetError());
        return;
    }
    SDL_Texture *texture = SDL_CreateTextureFromSurface(renderer, surface);
    if (texture) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureUserData(texture, make_coverage(*image));
    }
    SDL_FreeSurface(surface);
    plum_destroy_image(image);
    if (!texture) {
        free(stem);
        util_say("error: SDL2: %s\n", SDL_GetError());
        return;
    }
    res_push_texture({texture, 0}, stem);
}

}  // namespace

unsigned char *res_extract(const zip_entry &e, const unsigned char *archive_end, why_buffer *why) {
    return extract(e, archive_end, why);
}

void *bsearchinsertposition(const void *key, void *base, size_t count, size_t size,
                            int (*compare)(const void *element, const void *key), int *found) {
    auto *bytes = static_cast<char *>(base);
    if (count == 0) {
        if (found) *found = 0;
        return base;
    }
    int32_t lo = 0, hi = int32_t(count - 1);
    while (lo != hi) {
        int32_t mid = int32_t((int64_t(lo) + hi + 1) / 2);
        if (compare(bytes + size_t(mid) * size, key) > 0)
            hi = mid - 1;
        else
            lo = mid;
    }
    int order = compare(bytes + size_t(lo) * size, key);
    if (found) *found = order == 0;
    return bytes + (size_t(lo) + (order < 0 ? 1 : 0)) * size;
}

void res_push_texture(blob value, char *name) { res_push_blob(value, name, &textures, texture_free_func); }
void res_push_map(blob value, char *name) { res_push_blob(value, name, &maps, blob_free_func); }
void res_push_collision(blob value, char *name) { res_push_blob(value, name, &collisions, blob_free_func); }
void res_push_sound(blob value, char *name) { res_push_blob(value, name, &sounds, blob_free_func); }

void res_push_fun(kind_new_fn new_, kind_property_fn property, const char *name) {
    fun_entry entry = {new_, property, name};
    sorted_insert<fun_entry>(&funs.entries, &funs.count, entry, res_compare_funs, nullptr);
}

const texture_coverage *res_texture_coverage(SDL_Texture *texture) {
    return static_cast<const texture_coverage *>(SDL_GetTextureUserData(texture));
}

bool res_coverage_any(const texture_coverage *coverage, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    x1 = std::min(x1, coverage->width);
    y1 = std::min(y1, coverage->height);
    const uint8_t *bits = reinterpret_cast<const uint8_t *>(coverage + 1);
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++)
            if (bits[size_t(y) * coverage->stride + x / 8] >> (x % 8) & 1) return true;
    return false;
}

blob res_get_texture(const char *name) {
    const res_entry *plain = res_find(name, &textures);
    char variant_name[256];
    if (texture_variant && size_t(snprintf(variant_name, sizeof variant_name, "%s-%s", name, texture_variant)) <
                               sizeof variant_name) {
        const res_entry *variant = res_find(variant_name, &textures);
        if (variant && (!plain || variant->pack >= plain->pack)) return {variant->data, variant->size};
    }
    if (!plain) return {nullptr, 0};
    return {plain->data, plain->size};
}
blob res_get_map(const char *name) { return res_get_blob(name, &maps); }
blob res_get_collision(const char *name) { return res_get_blob(name, &collisions); }
blob res_get_sound(const char *name) { return res_get_blob(name, &sounds); }

kind_ops res_get_fun(const char *name) {
    if (funs.count == 0) return {nullptr, nullptr};
    fun_entry key = {nullptr, nullptr, name};
    auto *hit = static_cast<const fun_entry *>(
        bsearch(&key, funs.entries, funs.count, sizeof(fun_entry), res_compare_funs));
    if (!hit) return {nullptr, nullptr};
    return {hit->new_, hit->property};
}

void res_free_texture() {
    res_free_blobs(&textures, texture_free_func);
    texture_pixels = 0;
}
void res_free_map() {
    res_free_blobs(&maps, blob_free_func);
    map_bytes_held = 0;
}
void res_free_collision() {
    res_free_blobs(&collisions, blob_free_func);
    collision_bytes_held = 0;
}

void res_free_sound() {
    res_free_blobs(&sounds, blob_free_func);
    sound_bytes_held = 0;
}

static void free_member_texts(member_texts *table, uint64_t *held) {
    for (uint64_t i = 0; i < table->count; i++) free(table->texts[i].data);
    free(table->texts);
    *table = {0, nullptr};
    *held = 0;
}

void res_free_pad_mappings() {
    free_member_texts(&pad_mappings, &pad_mapping_bytes_held);
    free_member_texts(&controls_texts, &controls_bytes_held);
}

void res_free_fun() {
    free(funs.entries);
    funs = {0, nullptr};
}

resource_type get_extension_type(const char *extension, unsigned length) {
    if (length != 3) return RES_NONE;
    if (memcmp(extension, "png", 3) == 0 || memcmp(extension, "jpg", 3) == 0 || memcmp(extension, "gif", 3) == 0)
        return RES_TEXTURE;
    if (memcmp(extension, "map", 3) == 0) return RES_MAP;
    if (memcmp(extension, "col", 3) == 0) return RES_COLLISION;
    if (memcmp(extension, "wav", 3) == 0 || memcmp(extension, "ogg", 3) == 0) return RES_SOUND;
    return RES_NONE;
}

void *inflateWrapped(const void *compressed, size_t compressed_size, size_t uncompressed_size) {
    return inflate_member(compressed, compressed_size, uncompressed_size, nullptr);
}

// Keeps a pack's text member (controller mappings, controls) after those of
// earlier packs, so that a mod's lines come after the game's.
static int load_member_text(member_texts *table, uint64_t *held, const char *member, const zip_entry &e,
                            const unsigned char *archive_end, why_buffer *why) {
    why_buffer cause = {};
    unsigned char *bytes = extract(e, archive_end, why ? &cause : nullptr);
    if (!bytes) {
        util_why(why, "%s: %s", member, cause.text);
        return 1;
    }
    const uint64_t length = e.uncompressed_size;
    auto *grown = static_cast<blob *>(realloc(table->texts, (table->count + 1) * sizeof(blob)));
    if (!grown) {
        perror("malloc");
        free(bytes);
        return 1;
    }
    table->texts = grown;
    table->texts[table->count++] = {bytes, length};
    *held += length;
    return 0;
}

int loadResourcesFromMemory(const void *data, size_t size) { return loadResourcesWhy(data, size, nullptr); }

namespace {

// A member's resource name (its name up to the last dot, which is not its
// first character) as a new heap string, and the type its extension gives.
// Null with *type RES_NONE for a name without such a dot; null with
// "malloc" printed when out of memory.
char *member_stem(const zip_entry &e, resource_type *type, bool *out_of_memory) {
    *type = RES_NONE;
    *out_of_memory = false;
    size_t dot = size_t(e.name_length);
    while (dot > 1 && e.name[dot - 1] != '.') dot--;
    if (dot <= 1) return nullptr;
    dot--;
    char *stem = static_cast<char *>(malloc(dot + 1));
    if (!stem) {
        perror("malloc");
        *out_of_memory = true;
        return nullptr;
    }
    memcpy(stem, e.name, dot);
    stem[dot] = '\0';
    *type = get_extension_type(e.name + dot + 1, unsigned(e.name_length - dot - 1));
    return stem;
}

// Holds a collision table from its member's bytes, which it frees; a table
// without its final newline is skipped with a line. 0 ok; 1 over the budget
// (the cause in why) or out of memory. Takes stem in every case.
int load_collision(unsigned char *bytes, size_t length, char *stem, why_buffer *why) {
    if (length == 0 || bytes[length - 1] != '\n') {
        if (util_warn_allowed(&skipped.unterminated_tables))
            util_say("warn: will not load %s.col (missing trailing newline)\n", util_printable(stem).text);
        free(bytes);
        free(stem);
        return 0;
    }
    // What the table holds is a word a line.
    const uint64_t count = count_lines(reinterpret_cast<const char *>(bytes), length);
    if (count * sizeof(uint32_t) > MAX_EXTRACTED_BYTES - bytes_held()) {
        refuse_over_budget(why);
        free(bytes);
        free(stem);
        return 1;
    }
    collision_bytes_held += count * sizeof(uint32_t);
    uint64_t lines = 0;
    uint32_t *words = parse_collision(stem, reinterpret_cast<const char *>(bytes), length, count, &lines);
    free(bytes);
    if (!words) {
        perror("malloc");
        util_why(why, "out of memory");
        free(stem);
        return 1;
    }
    res_push_collision({words, lines}, stem);
    return 0;
}

}  // namespace

res_claim_result res_claim(res_reading *reading, const zip_entry &e) {
    const unsigned char *start = e.data, *end = e.data + e.compressed_size;
    if (start != end) {
        auto after = reading->ranges.lower_bound(start);
        if (after != reading->ranges.end() && after->first == start && after->second == end) return RES_CLAIM_REPEAT;
        if (after != reading->ranges.end() && after->first < end) return RES_CLAIM_OVERLAP;
        if (after != reading->ranges.begin() && std::prev(after)->second > start) return RES_CLAIM_OVERLAP;
    }
    if (e.uncompressed_size > RES_MAX_READ_BYTES_PER_PACK - reading->bytes_read) return RES_CLAIM_OVER_BUDGET;
    reading->bytes_read += e.uncompressed_size;
    if (start != end) reading->ranges.emplace(start, end);
    return RES_CLAIM_NEW;
}

namespace {

// Claims member e for reading; false, with the cause in why, when the pack
// cannot be used because of it. *repeat tells of a member whose data was
// read before under another name, which is fine only for a member the game
// has no use for.
bool claimed(res_reading *reading, const zip_entry &e, bool used, bool *repeat, why_buffer *why) {
    *repeat = false;
    const char *cause = nullptr;
    switch (res_claim(reading, e)) {
    case RES_CLAIM_NEW: return true;
    case RES_CLAIM_REPEAT:
        *repeat = true;
        if (!used) return true;
        cause = "its data is another member's";
        break;
    case RES_CLAIM_OVERLAP: cause = "its data overlaps another member's"; break;
    case RES_CLAIM_OVER_BUDGET: cause = "the pack's members pass the budget of 1024 MiB read for one pack"; break;
    }
    util_why(why, "%s: %s", util_printable(e.name, size_t(e.name_length)).text, cause);
    return false;
}
static_assert(RES_MAX_READ_BYTES_PER_PACK == uint64_t(1024) << 20, "the budget's line names it");

}  // namespace

int loadResourcesWhy(const void *data, size_t size, why_buffer *why) {
    packs_begun++;
    int error = 0;
    std::unique_ptr<zip_index_block, decltype(&free)> index(zip_index(data, size, &error), &free);
    if (!index) {
        util_why(why, "%s", zip_error(error));
        return 1;
    }
    const unsigned char *archive_end = static_cast<const unsigned char *>(data) + size;
    skipped_members_scope skipped_count;
    res_reading reading = {};
    bool repeat = false;
    for (uint64_t i = 0; i < index->count; i++) {
        const zip_entry &e = index->entries[i];
        if (e.name_length == sizeof PAD_MAPPINGS_MEMBER - 1 &&
            memcmp(e.name, PAD_MAPPINGS_MEMBER, sizeof PAD_MAPPINGS_MEMBER - 1) == 0) {
            if (!claimed(&reading, e, true, &repeat, why) ||
                load_member_text(&pad_mappings, &pad_mapping_bytes_held, PAD_MAPPINGS_MEMBER, e, archive_end, why))
                return 1;
            continue;
        }
        if (e.name_length == sizeof CONTROLS_MEMBER - 1 && memcmp(e.name, CONTROLS_MEMBER, sizeof CONTROLS_MEMBER - 1) == 0) {
            if (!claimed(&reading, e, true, &repeat, why) ||
                load_member_text(&controls_texts, &controls_bytes_held, CONTROLS_MEMBER, e, archive_end, why))
                return 1;
            continue;
        }
        resource_type type;
        bool out_of_memory;
        char *stem = member_stem(e, &type, &out_of_memory);
        if (out_of_memory) return 1;
        if (!stem) continue;  // no dot after the first character
        if (!claimed(&reading, e, type != RES_NONE, &repeat, why)) {
            free(stem);
            return 1;
        }

        why_buffer cause = {};
        if (type == RES_NONE) {
            // Checked whole like any member, but never held, and a range
            // that several directory records point at is checked once.
            free(stem);
            if (repeat) continue;
            if (verify_unused(e, archive_end, why ? &cause : nullptr)) {
                util_why(why, "%s: %s", util_printable(e.name, size_t(e.name_length)).text, cause.text);
                return 1;
            }
            continue;
        }
        unsigned char *bytes = extract(e, archive_end, why ? &cause : nullptr);
        if (!bytes) {
            free(stem);
            // A NUL in a member's name is shown, since the name before it is
            // all the game would see.
            util_why(why, "%s: %s", util_printable(e.name, size_t(e.name_length)).text, cause.text);
            return 1;
        }
        size_t length = e.uncompressed_size;
        switch (type) {
        case RES_TEXTURE:
            load_texture(bytes, length, stem, e);
            free(bytes);
            break;
        case RES_MAP:
            map_bytes_held += length;
            res_push_map({bytes, length}, stem);
            break;
        case RES_COLLISION:
            if (load_collision(bytes, length, stem, why ? &cause : nullptr)) {
                util_why(why, "%s: %s", util_printable(e.name, size_t(e.name_length)).text, cause.text);
                return 1;
            }
            break;
        case RES_SOUND:
            // Kept as stored: the sound module decodes them once a device is open.
            sound_bytes_held += length;
            res_push_sound({bytes, length}, stem);
            break;
        case RES_NONE:
            free(bytes);
            free(stem);
            break;
        }
    }
    return 0;
}

int loadResources(const char *path) { return loadResourcesFileWhy(path, nullptr); }

unsigned res_warn_end() {
    const unsigned seen = name_collisions.seen;
    util_warn_end(&name_collisions, "name collision");
    name_collisions = {};
    return seen;
}

int loadResourcesFileWhy(const char *path, why_buffer *why) {
    uint64_t file_size = 0;
    why_buffer cause = {};
    FILE *file = platform_open_regular(path, &file_size, &cause);
    if (!file) {
        util_why(why, "%s", cause.text);
        return 1;
    }
    if (file_size >= MAX_PACK_BYTES) {
        util_why(why, "%llu bytes, more than a pack can hold (4 GiB)", (unsigned long long)file_size);
        fclose(file);
        return 1;
    }
    platform_file_view view;
    if (platform_view_file(file, file_size, &view)) {
        util_why(why, "cannot be read: %s", strerror(errno));
        fclose(file);
        return 1;
    }
    fclose(file);
    pack_view = &view;
    read_from = read_to = nullptr;
    int result = loadResourcesWhy(view.data, size_t(view.size), why);
    pack_view = nullptr;
    platform_view_close(&view);
    return result;
}

// SPDX-License-Identifier: Zlib
#include "mapfile.h"

#include "util.h"

#include <cstdlib>
#include <cstring>

// Turns a map_layout into one flat run of bytes and reads such bytes back in place, with integers
// little-endian in both directions. mapfile_read checks the blocks in the order mapfile_write lays
// them down and fills the header with pointers into the caller's bytes, so those bytes must
// outlive it. It leaves the entity section unchecked. That section is checked while it is walked:
// mapfile_entities takes the header's offset, then each kind must be followed by its properties,
// read until MAP_ENTITY_DONE, before the next kind is asked for.
const char MAGIC[4] = {'T', 'M', 'v', '1'};

namespace {

// Shifting rather than copying memory fixes the byte order on any host: 0x01020304 goes out as 04
// 03 02 01.
void put32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put_float(std::string &out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put32(out, bits);
}

void put_tileset(std::string &out, const map_layout::tileset &t) {
    put32(out, t.height);
    out += t.name;
    out.push_back('\0');
}

// Bounds-checked reader over the map's bytes.
struct cursor {
    const unsigned char *data;
    size_t size;
    size_t at;

    // Reads move at forward only after checking what is left, so at never passes size and this
    // subtraction cannot wrap.
    size_t remaining() const { return size - at; }
    bool read_u32(uint32_t *out) {
        if (remaining() < 4) return false;
        const unsigned char *p = data + at;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        at += 4;
        return true;
    }
    // Hands out a pointer into the map, not a copy. On failure neither *out nor at changes; on
    // success at may equal size, when the NUL was the last byte.
    bool read_cstring(const char **out) {
        const void *nul = memchr(data + at, '\0', remaining());
        if (!nul) return false;
        *out = reinterpret_cast<const char *>(data + at);
        at = size_t(static_cast<const unsigned char *>(nul) - data) + 1;
        return true;
    }
    bool read_tileset(map_tileset_entry *out) { return read_u32(&out->height) && read_cstring(&out->name); }
};

}  // namespace

std::string mapfile_write(const map_layout &layout) {
    // The length is given because the magic has no terminating NUL.
    std::string out(layout.format->magic, 4);
    put32(out, uint32_t(layout.tilesets.size()));
    put32(out, layout.has_edges ? 1 : 0);
    for (const auto &t : layout.tilesets) put_tileset(out, t);
    if (layout.has_edges) put_tileset(out, layout.edge);
    put32(out, layout.bg);
    put32(out, layout.width);
    put32(out, layout.height);
    put32(out, uint32_t(layout.layers.size()));
    put32(out, layout.middle);
    for (const auto &layer : layout.layers) out.append(reinterpret_cast<const char *>(layer.data()), layer.size());
    for (size_t l = 0; l < layout.layers.size(); l++) {
        // A layer without factors still gets its pair, because the reader expects 8 bytes for each
        // layer.
        const auto factor = l < layout.parallax.size() ? layout.parallax[l] : std::pair<float, float>(1.0f, 1.0f);
        put_float(out, factor.first);
        put_float(out, factor.second);
    }
    return out + layout.entities;
}

std::vector<uint8_t> mapfile_wide_cells(const std::vector<uint16_t> &cells) {
    std::vector<uint8_t> bytes(2 * cells.size());
    for (size_t i = 0; i < cells.size(); i++) bytes[2 * i] = uint8_t(cells[i]), bytes[2 * i + 1] = uint8_t(cells[i] >> 8);
    return bytes;
}

// An entity "a" with x=5 becomes a, NUL, x, NUL, 5, NUL, NUL. An empty value is fine, but an empty
// key would read back as the end of the group.
std::string mapfile_entity(const std::string &kind, const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::string out = kind + '\0';
    for (const auto &[k, v] : pairs) out += k + '\0' + v + '\0';
    return out + '\0';
}

int mapfile_read(const void *data, size_t size, map_header *header, why_buffer *why) {
    *header = {};
    // Twelve bytes cover the magic, the tileset count and the edge flag, which is why the two
    // reads of those numbers below go unchecked.
    if (!data || size < 12) {
        util_why(why, "the map holds %zu bytes, fewer than its 12-byte header", data ? size : 0);
        return 1;
    }
    cursor in = {static_cast<const unsigned char *>(data), size, 0};
    for (const map_format &f : MAP_FORMATS)
        if (memcmp(in.data, f.magic, 4) == 0) header->format = &f;
    if (!header->format) {
        const char *got = reinterpret_cast<const char *>(in.data);
        util_why_loud(why, SIZE_MAX, "unsupported level format (got '%s' expected '%.4s')",
                      util_printable(got, strnlen(got, 4)).text, MAGIC);
        return 1;
    }
    in.at = 4;
    uint32_t tileset_count, has_edges;
    in.read_u32(&tileset_count);
    in.read_u32(&has_edges);
    // Must come before the loop, which writes into the fixed array of MAX_TILESETS entries.
    if (tileset_count > MAX_TILESETS) {
        util_why_loud(why, SIZE_MAX, "map names %u tilesets, more than %u", tileset_count, MAX_TILESETS);
        return 1;
    }
    // The tilesets stack down one 128-pixel strip, two tile values a row.
    const map_format &format = *header->format;
    // 64 bits wide, so that 64 heights of 32 bits each cannot wrap the sum and slip under the
    // limits.
    uint64_t y_total = 0;
    for (uint32_t i = 0; i < tileset_count; i++) {
        map_tileset_entry &t = header->tilesets[i];
        if (!in.read_tileset(&t)) {
            util_why(why, "tileset %u of %u: its height or NUL-terminated name runs past the end of the map", i + 1,
                     tileset_count);
            return 1;
        }
        // The limits are tested after each tileset, so the message names the one that crossed. A
        // single "TMv1" tileset of height 120 passes (120 + 120 = 240), while one of 128 is
        // refused (256).
        y_total += t.height;
        if (&format == &TMV2 && y_total > format.strip_height) {
            util_why_loud(why, SIZE_MAX, "too many tiles: tileset '%s' ends %llu pixels down the atlas, past %u",
                          util_printable(t.name).text, (unsigned long long)y_total, format.strip_height);
            return 1;
        }
        // A "TMv1" level counts its last tileset's height twice.
        if (&format == &TMV1 && y_total + t.height > FIRST_EDGE_VALUE) {
            util_why_loud(why, strlen("too many tiles"),
                          "too many tiles: tileset '%s' ends %llu pixels down the atlas, past 240 with its height again",
                          util_printable(t.name).text, (unsigned long long)y_total);
            return 1;
        }
    }
    header->tileset_count = tileset_count;
    header->has_edges = has_edges != 0;
    if (has_edges && !in.read_tileset(&header->edge)) {
        util_why(why, "the edge flag is set but the edge tileset's entry runs past the end of the map");
        return 1;
    }
    const size_t layer_header = in.at;
    uint32_t bg;
    if (!in.read_u32(&bg) || !in.read_u32(&header->width) || !in.read_u32(&header->height) ||
        !in.read_u32(&header->layer_count) || !in.read_u32(&header->middle)) {
        util_why(why, "the layer header runs past the end of the map (needs 20 bytes, %zu left)",
                 size - layer_header);
        return 1;
    }
    // Copied as raw bytes, so the colour order does not depend on the host: the default 0xFF000000
    // is stored as 00 00 00 FF and arrives as 0, 0, 0, 255.
    memcpy(header->bg, in.data + layer_header, 4);
    const uint32_t width = header->width, height = header->height, layer_count = header->layer_count;
    const uint64_t cells = uint64_t(width) * height;
    // Besides refusing an empty map, this keeps layer_bytes from being zero in the divisions
    // below.
    if (cells == 0) {
        util_why_loud(why, SIZE_MAX, "map has no tiles (%ux%u)", width, height);
        return 1;
    }
    if (layer_count > MAX_LAYERS) {
        util_why_loud(why, SIZE_MAX, "map has %u layers, more than %u", layer_count, MAX_LAYERS);
        return 1;
    }
    // Tile data, then the parallax pairs, must fit in what is left.
    const uint64_t layer_bytes = cells > UINT64_MAX / format.cell_bytes ? UINT64_MAX : cells * format.cell_bytes;
    // Dividing avoids a product that could overflow. For a 4x3 "TMv1" map with 40 bytes left, a
    // layer takes 12 and three fit, so a count of 4 is refused with "layer 4 ... needs 12 bytes, 4
    // left".
    if (layer_count > in.remaining() / layer_bytes) {
        const uint64_t whole = in.remaining() / layer_bytes;  // layers that fit
        util_why(why, "layer %llu runs past the end of the map (needs %llu bytes, %llu left)",
                 (unsigned long long)whole + 1, (unsigned long long)layer_bytes,
                 (unsigned long long)(in.remaining() - whole * layer_bytes));
        return 1;
    }
    // The test above bounds this product by the bytes left, so neither it nor the subtraction
    // below can wrap.
    const uint64_t tile_bytes = layer_bytes * layer_count;
    if (uint64_t(layer_count) * 8 > in.remaining() - tile_bytes) {
        util_why(why, "the parallax block runs past the end of the map (needs %llu bytes, %llu left)",
                 (unsigned long long)layer_count * 8, (unsigned long long)(in.remaining() - tile_bytes));
        return 1;
    }
    // Equality passes because middle counts from 1: middle 2 of 2 layers is the last one.
    if (layer_count < header->middle) {
        util_why(why, "middle layer %u is past the map's %u layers", header->middle, layer_count);
        return 1;
    }
    header->tiles = in.data + in.at;
    header->parallax = header->tiles + tile_bytes;
    header->entities_offset = in.at + tile_bytes + uint64_t(layer_count) * 8;
    return 0;
}

// Does no bounds check: l must be below layer_count. The floats are put together byte by byte
// since the names before them, of any length, leave the block at any alignment.
std::pair<float, float> mapfile_parallax(const map_header &header, uint32_t l) {
    float f[2];
    for (int i = 0; i < 2; i++) {
        const unsigned char *p = header.parallax + 8 * size_t(l) + 4 * size_t(i);
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        memcpy(&f[i], &bits, 4);
    }
    return {f[0], f[1]};
}

// ---------------------------------------------------------------- entities

int32_t map_int(const char *value) {
    // strtoll stops at its own limits on overflow and the clamps below finish the job:
    // "99999999999" gives INT32_MAX, "12px" gives 12, and text without digits gives 0.
    long long n = strtoll(value, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return int32_t(n);
}

int32_t map_pixels(const char *value) {
    int32_t px = map_int(value);
    // Clamping has to precede the multiplication: 2^26 * 16 is 2^30, which still fits in 32 bits.
    if (px > MAX_MAP_PIXELS) px = MAX_MAP_PIXELS;
    if (px < -MAX_MAP_PIXELS) px = -MAX_MAP_PIXELS;
    return px * 16;
}

namespace {

// The NUL-terminated string at r->at, moving past it; false when its NUL is
// missing.
bool read_text(map_entity_reader *r, const char **out) {
    // Also catches a reader that starts past its end, where the subtraction below would wrap.
    if (r->at >= r->size) return false;
    const void *nul = memchr(r->data + r->at, '\0', r->size - r->at);
    if (!nul) return false;
    *out = r->data + r->at;
    r->at = size_t(static_cast<const char *>(nul) - r->data) + 1;
    return true;
}

}  // namespace

map_entity_reader mapfile_entities(const void *data, size_t size, uint64_t offset) {
    const char *bytes = static_cast<const char *>(data);
    // Past the end: nothing is read, and the first step says the kind is cut.
    if (offset > size) return {bytes, 0, 1, 1};
    return {bytes, size, size_t(offset), size_t(offset)};
}

map_entity_step mapfile_next_entity(map_entity_reader *r, const char **kind) {
    // Tested before reading, so a section that ends cleanly between entities is told apart from
    // one cut inside a kind.
    if (r->at == r->size) return MAP_ENTITY_DONE;
    if (!read_text(r, kind)) return MAP_ENTITY_CUT_KIND;
    r->group = r->at;
    return MAP_ENTITY_NEXT;
}

map_entity_step mapfile_next_property(map_entity_reader *r, const char **key, const char **value) {
    if (!read_text(r, key)) return MAP_ENTITY_CUT_KEY;
    // The empty key ends the entity and leaves *value unset, so callers must not use it after
    // MAP_ENTITY_DONE.
    if (!**key) return MAP_ENTITY_DONE;
    if (!read_text(r, value)) return MAP_ENTITY_CUT_VALUE;
    return MAP_ENTITY_NEXT;
}

void mapfile_entity_position(const map_entity_reader &r, const char **x, const char **y) {
    *x = *y = "?";
    // Walks a copy from the start of the group, so the caller's place is kept. A repeated key
    // gives its last value, and a cut entity still yields what came before the cut.
    map_entity_reader pairs = r;
    pairs.at = r.group;
    const char *key, *value;
    while (mapfile_next_property(&pairs, &key, &value) == MAP_ENTITY_NEXT) {
        if (strcmp(key, "x") == 0) *x = value;
        if (strcmp(key, "y") == 0) *y = value;
    }
}

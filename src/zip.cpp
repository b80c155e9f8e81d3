// SPDX-License-Identifier: Zlib
#include "zip.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Builds an index of a zip archive held in memory without unpacking anything. zip_index has
// find_footer locate the end record, then walks the central directory it points to, checking each
// record against its local header before filling an entry. The entries point into the caller's
// buffer, so that buffer must outlive the index. The first problem ends the walk with a null
// result and a code that zip_error turns into text.
constexpr uint32_t FOOTER_SIGNATURE = 0x06054b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr size_t FOOTER_SIZE = 22;
constexpr size_t CENTRAL_SIZE = 46;
constexpr size_t LOCAL_SIZE = 30;
// Bits 0, 3, 4, 5 and 6; an entry with one of them set refuses the whole archive.
constexpr uint16_t UNSUPPORTED_FLAGS = 0x79;

// Indexed by the ZIP_ codes, so the order here must follow theirs.
const char *const error_texts[] = {
    "ok",
    "probably not a zip file (file too big)",
    "not a zip file (file too smol)",
    "split archives arent supported",
    "found no zip footer",
    "bad signature",
    "unsupported configuration",
    "size mismatch",
    "central and local headers dont match",
    "zip 64 is not supported",
    "out of memory",
};

// Little-endian whatever the host: bytes 0x50 0x4b read as 0x4b50.
uint16_t u16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// True when [offset, offset + length) lies inside [begin, end).
bool within(uint64_t offset, uint64_t length, uint64_t begin, uint64_t end) {
    // Subtracting from end, once offset <= end is known, cannot wrap as offset + length could.
    // Offset 90 and length 30 in [0, 100) fail because 30 > 10.
    return offset >= begin && offset <= end && length <= end - offset;
}

struct footer {
    uint16_t records;
    uint32_t directory_size;
    uint32_t directory_offset;
};

// Finds the footer whose comment runs exactly to the end of the buffer.
// Returns ZIP_OK, or ZIP_SPLIT when the only footers seen were refused for
// their disk numbers, ZIP_ZIP64 when they were refused for the all-ones
// fields that hand over to ZIP64 records, ZIP_NO_FOOTER otherwise.
int find_footer(const unsigned char *buffer, size_t size, footer *out) {
    bool split_seen = false, zip64_seen = false;
    // d is the comment length being tried, at most what 16 bits hold. In a 100-byte file without a
    // comment the footer starts at 78; with a 5-byte comment it starts at 73 and its length field
    // must say 5. The caller must have made sure that size is at least FOOTER_SIZE, or the
    // subtraction wraps.
    for (size_t d = 0; d <= 65535 && d <= size - FOOTER_SIZE; d++) {
        const unsigned char *p = buffer + size - FOOTER_SIZE - d;
        if (u32(p) != FOOTER_SIGNATURE || u16(p + 20) != d) continue;
        uint16_t disk_records = u16(p + 8), total_records = u16(p + 10);
        uint32_t directory_size = u32(p + 12), directory_offset = u32(p + 16);
        if (total_records < disk_records) continue;
        // All-ones values alone do not refuse a footer: one with 65535 records whose directory
        // fits in the file is still taken.
        if (total_records == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
            if (directory_offset > size || uint64_t(directory_offset) + directory_size > size) {
                zip64_seen = true;
                continue;
            }
        }
        if (directory_offset > size || uint64_t(directory_offset) + directory_size > size) continue;
        if (u16(p + 4) != 0 || u16(p + 6) != 0) {
            // Only remembered, since a usable footer may still turn up further from the end.
            split_seen = true;
            continue;
        }
        *out = {disk_records, directory_size, directory_offset};
        return ZIP_OK;
    }
    return split_seen ? ZIP_SPLIT : zip64_seen ? ZIP_ZIP64 : ZIP_NO_FOOTER;
}

}  // namespace

const char *zip_error(int code) {
    if (code < 0 || code >= int(sizeof error_texts / sizeof *error_texts)) return "unknown error";
    return error_texts[code];
}

zip_index_block *zip_index(const void *data, size_t size, int *error) {
    // error may be null, and on success it is left untouched.
    auto fail = [error](int code) -> zip_index_block * {
        if (error) *error = code;
        return nullptr;
    };
    if (size > 0xFFFFFFFFu) return fail(ZIP_TOO_BIG);
    if (size < FOOTER_SIZE) return fail(ZIP_TOO_SMALL);
    const auto *buffer = static_cast<const unsigned char *>(data);

    footer f;
    if (int code = find_footer(buffer, size, &f)) return fail(code);

    // One block holds the header and all entries. The unique_ptr frees it on each failing return
    // below; release() at the end passes it to the caller.
    std::unique_ptr<zip_index_block, decltype(&free)> index(
        static_cast<zip_index_block *>(malloc(sizeof(zip_index_block) + f.records * sizeof(zip_entry))),
        &free);
    if (!index) return fail(ZIP_OUT_OF_MEMORY);

    const uint64_t directory_begin = f.directory_offset;
    const uint64_t directory_end = directory_begin + f.directory_size;
    uint64_t at = directory_begin;
    for (uint32_t i = 0; i < f.records; i++) {
        // The fixed 46 bytes must fit before the lengths inside them are read; the whole record is
        // checked once those are known.
        if (!within(at, CENTRAL_SIZE, directory_begin, directory_end)) return fail(ZIP_SIZE_MISMATCH);
        const unsigned char *central = buffer + at;
        if (u32(central) != CENTRAL_SIGNATURE) return fail(ZIP_BAD_SIGNATURE);
        uint32_t compressed = u32(central + 20), uncompressed = u32(central + 24);
        uint16_t name_length = u16(central + 28), extra_length = u16(central + 30);
        uint16_t comment_length = u16(central + 32), disk_start = u16(central + 34);
        uint32_t local_offset = u32(central + 42);
        if (compressed == 0xFFFFFFFF && uncompressed == 0xFFFFFFFF && disk_start == 0xFFFF &&
            local_offset == 0xFFFFFFFF)
            return fail(ZIP_ZIP64);
        // A record with an 8-byte name and neither extra field nor comment takes 46 + 8 = 54
        // bytes.
        uint64_t record_size = CENTRAL_SIZE + uint64_t(name_length) + extra_length + comment_length;
        if (!within(at, record_size, directory_begin, directory_end)) return fail(ZIP_SIZE_MISMATCH);

        if (!within(local_offset, LOCAL_SIZE, 0, size)) return fail(ZIP_BAD_SIGNATURE);
        const unsigned char *local = buffer + local_offset;
        if (u32(local) != LOCAL_SIGNATURE) return fail(ZIP_BAD_SIGNATURE);
        if (u32(local + 18) == 0xFFFFFFFF && u32(local + 22) == 0xFFFFFFFF) return fail(ZIP_ZIP64);

        // version, flags, method, time and date, CRC and both sizes lie in the
        // same order in both headers: 22 bytes from 6 (central) and 4 (local).
        if (memcmp(central + 6, local + 4, 22) != 0) return fail(ZIP_HEADER_MISMATCH);
        if (u16(local + 26) != name_length) return fail(ZIP_HEADER_MISMATCH);
        if (!within(local_offset + LOCAL_SIZE, name_length, 0, size)) return fail(ZIP_SIZE_MISMATCH);
        if (memcmp(central + CENTRAL_SIZE, local + LOCAL_SIZE, name_length) != 0)
            return fail(ZIP_HEADER_MISMATCH);

        uint16_t flags = u16(local + 6);
        if (flags & UNSUPPORTED_FLAGS) return fail(ZIP_UNSUPPORTED);

        // The extra length comes from the local header, as the two headers' extra fields are not
        // compared and may differ. With the local header at 0, an 8-byte name and no extra field,
        // the data starts at 38.
        uint64_t data_offset = uint64_t(local_offset) + LOCAL_SIZE + name_length + u16(local + 28);
        if (data_offset > size) return fail(ZIP_SIZE_MISMATCH);

        zip_entry &e = index->entries[i];
        e.central = central;
        e.local = local;
        e.data = buffer + data_offset;
        // Not NUL-terminated: the name runs straight into the bytes after it, so use name_length.
        e.name = reinterpret_cast<const char *>(local + LOCAL_SIZE);
        e.name_length = name_length;
        e.flags = flags;
        e.method = u16(local + 8);
        e.crc32 = u32(local + 14);
        e.compressed_size = u32(local + 18);
        e.uncompressed_size = u32(local + 22);
        at += record_size;
    }
    // The records must fill the directory exactly; bytes left over after the last one are refused.
    if (at - f.directory_size != directory_begin) return fail(ZIP_SIZE_MISMATCH);
    index->count = f.records;
    return index.release();
}

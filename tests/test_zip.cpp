// SPDX-License-Identifier: Zlib
#include "fixture.h"
#include "zip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Tests which archives the zip index accepts and which error it gives for the rest. The patching
// cases copy ONE, a sound one-member archive, overwrite header fields at offsets from LOCAL,
// CENTRAL or FOOTER with set16 and set32, and go through index_error, which turns the outcome into
// a single code. The setters write the low byte first, as zip does, over bytes that are already
// there: they do not grow the string, so the offset must lie inside it.
void set16(std::string &s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}
// Low half first: 0xFFFFFF00 is stored as 00 FF FF FF.
void set32(std::string &s, size_t at, uint32_t v) {
    set16(s, at, uint16_t(v));
    set16(s, at + 2, uint16_t(v >> 16));
}

// Offsets in a one-member stored archive with name "a.txt" and 3 data bytes.
const std::string ONE = zip_archive({{"a.txt", "abc"}});
// A local header has 30 fixed bytes and a central one 46, each followed by the 5-byte name, so
// CENTRAL is 38 and FOOTER 89. A change to the name or data in ONE must be followed here.
constexpr size_t LOCAL = 0, CENTRAL = 30 + 5 + 3, FOOTER = CENTRAL + 46 + 5;

// The error starts at -1, which is no zip code, so a refusal that sets no error fails the
// comparison.
int index_error(const std::string &archive) {
    int error = -1;
    zip_index_block *index = zip_index(archive.data(), archive.size(), &error);
    free(index);
    return index ? 0 : error;
}

}  // namespace

TEST(ZipIndex, FindsMembersInDirectoryOrder) {
    std::string archive = zip_archive({{"zeta.map", "z"}, {"dir/", ""}, {"alpha.png", "aa", 8}});
    int error = 77;
    zip_index_block *index = zip_index(archive.data(), archive.size(), &error);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(error, 77);  // untouched on success
    ASSERT_EQ(index->count, 3u);
    const char *names[] = {"zeta.map", "dir/", "alpha.png"};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(std::string(index->entries[i].name, index->entries[i].name_length), names[i]);
    EXPECT_EQ(index->entries[2].method, 8);
    EXPECT_EQ(index->entries[2].uncompressed_size, 2u);
    // The entry points into the archive's own bytes, past the 30-byte header and the 8-byte name,
    // so the archive must outlive the index.
    EXPECT_EQ(index->entries[0].data, reinterpret_cast<const unsigned char *>(archive.data()) + 30 + 8);
    free(index);
}

TEST(ZipIndex, EdgeCases) {
    // 21 bytes is one short of the smallest footer, and a 65535-byte comment is the longest its
    // 16-bit length can give. With "junk" in front, the directory starts at 42 while the footer
    // still says 38.
    struct {
        const char *what;
        std::function<std::string()> make;
        int error;
    } cases[] = {
        {"21 bytes", [] { return std::string(21, '\0'); }, ZIP_TOO_SMALL},
        {"empty archive", [] { return zip_archive({}); }, ZIP_OK},
        {"longest comment", [] { return zip_archive({{"a.txt", "abc"}}, std::string(65535, 'c')); }, ZIP_OK},
        {"bytes after the comment", [] { return zip_archive({{"a.txt", "abc"}}, "hi") + "x"; }, ZIP_NO_FOOTER},
        {"no footer at all", [] { return std::string(100, 'x'); }, ZIP_NO_FOOTER},
        {"split archive", [] { auto s = ONE; set16(s, FOOTER + 4, 1); return s; }, ZIP_SPLIT},
        {"total below this disk's count", [] { auto s = ONE; set16(s, FOOTER + 10, 0); return s; }, ZIP_NO_FOOTER},
        {"bytes in front", [] { return "junk" + ONE; }, ZIP_BAD_SIGNATURE},
        {"bad central signature", [] { auto s = ONE; s[CENTRAL] = 'X'; return s; }, ZIP_BAD_SIGNATURE},
        {"zip64 markers", [] {
             auto s = ONE;
             // All ones in these fields means that the real value is in a zip64 extra field.
             set32(s, CENTRAL + 20, 0xFFFFFFFF), set32(s, CENTRAL + 24, 0xFFFFFFFF);
             set16(s, CENTRAL + 34, 0xFFFF), set32(s, CENTRAL + 42, 0xFFFFFFFF);
             return s;
         }, ZIP_ZIP64},
        {"local zip64 sizes", [] {
             auto s = ONE;
             // The central sizes stay at 3, yet the answer is ZIP_ZIP64: the marker counts before
             // the two headers are compared.
             set32(s, LOCAL + 18, 0xFFFFFFFF), set32(s, LOCAL + 22, 0xFFFFFFFF);
             return s;
         }, ZIP_ZIP64},
        {"local header elsewhere", [] { auto s = ONE; set32(s, CENTRAL + 42, 3); return s; }, ZIP_BAD_SIGNATURE},
        {"local header past the end", [] { auto s = ONE; set32(s, CENTRAL + 42, 0xFFFFFF00); return s; },
         ZIP_BAD_SIGNATURE},
        {"crc differs", [] { auto s = ONE; s[LOCAL + 14] ^= 1; return s; }, ZIP_HEADER_MISMATCH},
        {"name differs", [] { auto s = ONE; s[LOCAL + 30] = 'b'; return s; }, ZIP_HEADER_MISMATCH},
        {"data descriptor", [] {
             auto s = ONE;
             // Flag bit 3 says the crc and sizes follow the data. The local fields are then 0 and
             // differ from the central ones.
             for (size_t at : {LOCAL + 6, CENTRAL + 8}) set16(s, at, 8);
             set32(s, LOCAL + 14, 0), set32(s, LOCAL + 18, 0), set32(s, LOCAL + 22, 0);
             return s;
         }, ZIP_HEADER_MISMATCH},
        {"encrypted", [] { auto s = ONE; set16(s, LOCAL + 6, 1), set16(s, CENTRAL + 8, 1); return s; },
         ZIP_UNSUPPORTED},
        {"unknown method: indexed, for the loader to name", [] {
             auto s = ONE;
             // Changed in both headers, since a difference would end in ZIP_HEADER_MISMATCH.
             set16(s, LOCAL + 8, 12), set16(s, CENTRAL + 10, 12);
             return s;
         }, ZIP_OK},
        {"utf-8 names allowed", [] { auto s = ONE; set16(s, LOCAL + 6, 0x800), set16(s, CENTRAL + 8, 0x800); return s; },
         ZIP_OK},
        {"directory size too large", [] { auto s = ONE; set32(s, FOOTER + 12, 52); return s; }, ZIP_SIZE_MISMATCH},
        {"central header past the directory", [] {
             auto s = ONE;
             // 46 + 200 bytes cannot fit in a directory of 51.
             set16(s, CENTRAL + 28, 200);  // name runs past the directory
             return s;
         }, ZIP_SIZE_MISMATCH},
        {"more records than fit", [] {
             auto s = ONE;
             // Both counts change together, as a total below this disk's count is ZIP_NO_FOOTER.
             // The first record uses up all 51 bytes.
             set16(s, FOOTER + 8, 2), set16(s, FOOTER + 10, 2);
             return s;
         }, ZIP_SIZE_MISMATCH},
        {"directory points into itself", [] {
             auto s = ONE;
             // The directory would now cover the footer, bytes 89 to 111. The range is refused
             // before a signature is read there, which would give ZIP_BAD_SIGNATURE.
             set32(s, FOOTER + 16, uint32_t(FOOTER));
             set32(s, FOOTER + 12, 22);
             return s;
         }, ZIP_SIZE_MISMATCH},
    };
    for (const auto &c : cases) EXPECT_EQ(index_error(c.make()), c.error) << c.what;
}

TEST(ZipError, Texts) {
    const char *texts[] = {"ok",
                           "probably not a zip file (file too big)",
                           "not a zip file (file too smol)",
                           "split archives arent supported",
                           "found no zip footer",
                           "bad signature",
                           "unsupported configuration",
                           "size mismatch",
                           "central and local headers dont match",
                           "zip 64 is not supported"};
    // The codes are the indices of texts, so a new code needs its text at the matching place and a
    // higher bound here.
    for (int code = 0; code < 10; code++) EXPECT_STREQ(zip_error(code), texts[code]);
}

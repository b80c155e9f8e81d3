// SPDX-License-Identifier: Zlib
#include "fixture.h"
#include "loader.h"
#include "util.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

namespace {

// Checks that zip packs are turned into named textures, maps and collision lists, and that damaged
// packs are refused with the right message. The loading tests mostly build an archive in memory,
// load it, then look resources up by name and compare the captured stderr text. The tables filled
// by a load outlive it, so several loops free them between rows to keep one row's data from
// answering for the next. Tests on this fixture run headless_start first; the plain TEST cases
// call functions that need no such start.
class Loader : public ::testing::Test {
protected:
    void SetUp() override { headless_start(); }
};

// Subtracting the two comparisons gives -1, 0 or 1, and cannot overflow the way a - b could for
// distant values.
int compare_ints(const void *element, const void *key) {
    int a = *static_cast<const int *>(element), b = *static_cast<const int *>(key);
    return (a > b) - (a < b);
}

// The blob's size counts 32-bit words here, not bytes, since it is added straight to a uint32_t
// pointer. A name that is not in the table gives an empty vector.
std::vector<uint32_t> collision_words(const char *name) {
    blob b = res_get_collision(name);
    const uint32_t *w = static_cast<const uint32_t *>(b.data);
    return std::vector<uint32_t>(w, w + b.size);
}

char *heap(const char *s) { return strdup(s); }

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

}  // namespace

TEST(BsearchInsertPosition, FindsOrPlaces) {
    // The index is where the key sits or where it would have to go to keep the order: 15 belongs
    // between 10 and 20, so 1, and 45 goes one past the end, so 4.
    int values[] = {10, 20, 30, 40};
    struct {
        int key;
        int index;
        int found;
    } cases[] = {{5, 0, 0}, {10, 0, 1}, {15, 1, 0}, {30, 2, 1}, {35, 3, 0}, {40, 3, 1}, {45, 4, 0}};
    for (const auto &c : cases) {
        // Starting from -1, which is neither expected answer, proves that the call wrote the flag
        // even when the result is 0.
        int found = -1;
        int *at = static_cast<int *>(bsearchinsertposition(&c.key, values, 4, sizeof(int), compare_ints, &found));
        EXPECT_EQ(at - values, c.index) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    int found = -1;
    // With a count of zero the first element must not be looked at: the key equals values[0], yet
    // the answer is "not found" at the start of the array.
    EXPECT_EQ(bsearchinsertposition(&values[0], values, 0, sizeof(int), compare_ints, &found), values);
    EXPECT_EQ(found, 0);
}

TEST_F(Loader, TablesStaySortedAndReplaceRepeatedNames) {
    for (const char *name : {"tiles", "Tiles", "kelo", "a/b"}) {
        uint32_t *words = static_cast<uint32_t *>(malloc(4));
        *words = uint32_t(strlen(name));
        // Name and words are both heap blocks that the test does not free after handing them over.
        // The length given is 1 word, not 4 bytes.
        res_push_collision({words, 1}, heap(name));
    }
    ASSERT_EQ(collisions.count, 4u);
    // The order is by byte value, so the capital T comes before every lower-case letter, and
    // "Tiles" and "tiles" remain two entries.
    const char *order[] = {"Tiles", "a/b", "kelo", "tiles"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(collisions.entries[i].name, order[i]);

    uint32_t *replacement = static_cast<uint32_t *>(malloc(8));
    replacement[0] = 7, replacement[1] = 8;
    testing::internal::CaptureStderr();
    // Pushing a name that is already there warns and swaps the data in place, so the count stays
    // at 4 and the lookup returns the two new words.
    res_push_collision({replacement, 2}, heap("kelo"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warn: name collision: kelo\n");
    EXPECT_EQ(collisions.count, 4u);
    EXPECT_EQ(collision_words("kelo"), (std::vector<uint32_t>{7, 8}));
    // Lookup is case-sensitive, and a miss is reported through a null data pointer and a zero
    // size.
    EXPECT_EQ(res_get_collision("KELO").data, nullptr);
    EXPECT_EQ(res_get_collision("nothing").size, 0u);
    res_free_collision();
    EXPECT_EQ(collisions.count, 0u);
    EXPECT_EQ(res_get_collision("kelo").data, nullptr);
}

TEST_F(Loader, KindsAreFoundByName) {
    // The test pushes no kinds itself, so the table has to be filled before its body runs.
    EXPECT_NE(res_get_fun("walker").new_, nullptr);
    EXPECT_NE(res_get_fun("flier").property, nullptr);
    EXPECT_NE(res_get_fun("warp").new_, nullptr);
    EXPECT_EQ(res_get_fun("player").new_, nullptr);
    EXPECT_NE(res_get_fun("clock").new_, nullptr);
    EXPECT_STREQ(funs.entries[0].name, "clock");  // sorted by name
}

TEST(ExtensionType, ClassifiesExactThreeLetterExtensions) {
    struct {
        const char *ext;
        resource_type type;
    } cases[] = {{"png", RES_TEXTURE}, {"jpg", RES_TEXTURE}, {"gif", RES_TEXTURE}, {"map", RES_MAP},
                 {"col", RES_COLLISION}, {"PNG", RES_NONE}, {"jpeg", RES_NONE}, {"txt", RES_NONE},
                 {"ma", RES_NONE}, {"", RES_NONE}};
    // The length is passed separately from the text, and both "ma" and "jpeg" must fail: a prefix
    // or a longer relative of a known extension is not enough.
    for (const auto &c : cases) EXPECT_EQ(get_extension_type(c.ext, unsigned(strlen(c.ext))), c.type) << c.ext;
}

TEST_F(Loader, MembersBecomeResourcesByStem) {
    // A third value of 8 in a member asks for deflate. The stem keeps its directory part, so
    // levels/one.map is looked up as "levels/one".
    std::string archive = zip_archive({
        {"tiles.png", png_solid(8, 8, 0xFF0000FF)},
        {"tiles.col", "solid\n", 8},
        {"levels/one.map", "TMv1....", 8},
        {"notes", "no dot: skipped"},
        {".hidden", "a dot only at the start: skipped"},
        {"readme.txt", "extracted and dropped"},
        {"picture.PNG", "upper case: dropped"},
        {"photo.jpeg", "four letters: dropped"},
        {"dir/", ""},
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_pack(archive), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(textures.count, 1u);
    EXPECT_NE(res_get_texture("tiles").data, nullptr);
    // A texture's blob carries an SDL_Texture pointer in data, and its size stays 0.
    EXPECT_EQ(res_get_texture("tiles").size, 0u);
    EXPECT_EQ(collision_words("tiles"), std::vector<uint32_t>{TILE_SOLID | TILE_SEMISOLID});
    blob map = res_get_map("levels/one");
    ASSERT_NE(map.data, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(map.data), map.size), "TMv1....");
    EXPECT_EQ(maps.count, 1u);
}

TEST_F(Loader, LaterPackOverridesEarlierOne) {
    ASSERT_EQ(load_pack(zip_archive({{"kelo.png", png_solid(4, 4, 0xFF0000FF)}, {"x.png", png_solid(2, 2, 0xFF)}})), 0);
    SDL_Texture *first = static_cast<SDL_Texture *>(res_get_texture("kelo").data);
    testing::internal::CaptureStderr();
    // An image that cannot be decoded is reported but does not fail the pack, so the result is
    // still 0 while stderr holds both the collision warning and the decoder's error.
    ASSERT_EQ(load_pack(zip_archive({{"kelo.png", png_solid(8, 8, 0x00FF00FF)}, {"x.gif", "GIF89a broken"}})), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("warn: name collision: kelo\n"), std::string::npos);
    EXPECT_NE(err.find("error: libplum: "), std::string::npos);
    SDL_Texture *second = static_cast<SDL_Texture *>(res_get_texture("kelo").data);
    int w = 0;
    SDL_QueryTexture(second, nullptr, nullptr, &w, nullptr);
    // A width of 8 rather than 4 shows that the lookup now reaches the second pack's picture. The
    // first pointer is only compared, never queried.
    EXPECT_EQ(w, 8);
    EXPECT_NE(first, second);
    EXPECT_NE(res_get_texture("x").data, nullptr);  // the damaged gif left the png alone
}

// On a touch screen a pack's "NAME-touch" texture stands in for its "NAME"
// (the first level's key signs become touch signs), but never over a later
// pack's own NAME: a mod's art is not hidden by the game's variant.
TEST_F(Loader, ATouchScreenShowsAPacksTouchVariantUnlessALaterPackReplacedThePlainOne) {
    using pack = std::vector<zip_member>;
    // Each texture's width serves as its identity, so the width read back tells which picture the
    // lookup chose.
    const auto tex = [](int width) { return png_solid(width, 1, 0xFF0000FF); };
    const struct {
        const char *what;
        std::vector<pack> packs;
        int touch_width, plain_width;  // 0: no texture
    } cases[] = {
        {"one pack with both", {{{"tiles.png", tex(4)}, {"tiles-touch.png", tex(5)}}}, 5, 4},
        {"the variant first in the pack", {{{"tiles-touch.png", tex(5)}, {"tiles.png", tex(4)}}}, 5, 4},
        {"a mod's own plain texture", {{{"tiles.png", tex(4)}, {"tiles-touch.png", tex(5)}}, {{"tiles.png", tex(6)}}}, 6, 6},
        {"a mod's variant over the game's plain", {{{"tiles.png", tex(4)}}, {{"tiles-touch.png", tex(7)}}}, 7, 4},
        {"a variant alone", {{{"tiles-touch.png", tex(5)}}}, 5, 0},
    };
    const auto width = [](const char *variant) {
        // texture_variant is global state that lookups consult, so it is set just for this one
        // lookup and put back to null before returning.
        texture_variant = variant;
        // The width stays 0 when no texture is found, which matches the 0 in the table.
        int w = 0;
        if (SDL_Texture *t = static_cast<SDL_Texture *>(res_get_texture("tiles").data))
            SDL_QueryTexture(t, nullptr, nullptr, &w, nullptr);
        texture_variant = nullptr;
        return w;
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        for (const pack &p : c.packs) ASSERT_EQ(load_pack(zip_archive(p)), 0) << c.what;
        // The captured text is dropped on purpose: the row that loads tiles.png twice prints a
        // collision warning that is not under test here.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(width("touch"), c.touch_width) << c.what;
        EXPECT_EQ(width(nullptr), c.plain_width) << c.what;
        // Without this, a texture from one row would still be found in the next, and "a variant
        // alone" could not see a missing plain texture.
        res_free_texture();
    }
}

TEST_F(Loader, ManyCollisionsAreNamedAFewTimesThenCounted) {
    testing::internal::CaptureStderr();
    // The first of the 15 packs only adds "a"; the other 14 collide. Ten are named and the
    // remaining 4 are counted.
    for (int pack = 0; pack < 15; pack++) load_pack(zip_archive({{"a.map", "TMv1"}}));
    // The line with the remaining count is expected only after this call, so it must come before
    // the captured text is read.
    res_warn_end();
    std::string expected;
    for (int line = 0; line < 10; line++) expected += "warn: name collision: a\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + "warn: name collision: 4 more like this\n");
}

TEST_F(Loader, CollisionFiles) {
    struct {
        std::string text;
        std::vector<uint32_t> words;
        std::string warnings;
    } cases[] = {
        {"solid\nhazard,solid\n\nsemisolid\n", {5, 7, 0, 4}, ""},
        {",solid\n", {0}, ""},
        {"solid,,hazard\n", {5}, ""},
        {"solid,\n", {5}, ""},
        {"solid,solid\n", {5}, ""},
        {"solid, hazard\n", {5}, "warn: t: unrecognized property ' hazard'\n"},
        {"solid\r\nhazard,semisolid\r\n\r\n", {5, 6, 0}, ""},  // saved with Windows line ends
        {"solid\r\r\n", {0}, "warn: t: unrecognized property 'solid\\x0d'\n"},  // only the last one goes
        {"\x1b[31mred\n", {0}, "warn: t: unrecognized property '\\x1b[31mred'\n"},
        {std::string(100, 'w') + "\n", {0}, "warn: t: unrecognized property '" + std::string(40, 'w') + "..." + std::string(37, 'w') + "'\n"},
        {"lava,hazard\n", {2}, "warn: t: unrecognized property 'lava'\n"},
        // A flood of bad lines gives ten warnings and one line for the rest.
        {repeat("x\n", 5000), std::vector<uint32_t>(5000, 0),
         repeat("warn: t: unrecognized property 'x'\n", 10) + "warn: t: 4990 more like this\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(load_pack(zip_archive({{"t.col", c.text}})), 0);
        // No res_warn_end call is made here, so the "4990 more" line has to come out with the load
        // itself. The count also starts afresh per load, as earlier rows have already warned.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings) << c.text;
        EXPECT_EQ(collision_words("t"), c.words) << c.text;
        // Every row uses the name "t", so a leftover entry would add a collision warning to the
        // next row's output.
        res_free_collision();
    }
}

TEST_F(Loader, CollisionFileWithoutFinalNewlineIsSkipped) {
    // A complete first line does not save the file: "solid\nhazard" loads nothing at all. The
    // member is skipped with a warning, and the pack still succeeds.
    for (const char *text : {"", "solid\nhazard"}) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(load_pack(zip_archive({{"bad.col", text}})), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "warn: will not load bad.col (missing trailing newline)\n");
        EXPECT_EQ(res_get_collision("bad").data, nullptr);
    }
}

TEST_F(Loader, DamagedMembersFailThePack) {
    std::string crc_bad = zip_archive({{"a.map", "hello"}});
    // A local zip header is 30 bytes and is followed by the name, here the 5 bytes of "a.map", so
    // this is the first data byte.
    crc_bad[30 + 5] = 'j';  // the stored bytes no longer match the recorded CRC
    std::string method = zip_archive({{"readme.txt", "abc"}});
    // The method sits at offset 8 in the local header and at offset 10 in the central one. The
    // central header starts after 30 header bytes, 10 name bytes and 3 data bytes, at 43.
    method[8] = 12, method[30 + 10 + 3 + 10] = 12;  // both headers say method 12
    std::string damaged = zip_archive({{"readme.txt", std::string(100, 'a'), 8}});
    // The low three bits of the first deflate byte hold the final-block flag and the block type;
    // all ones gives type 3, which the format reserves.
    damaged[30 + 10] = char(0xFF);  // an invalid deflate block type
    struct {
        const char *what;
        std::string archive;
        const char *why;
    } cases[] = {
        {"crc mismatch", crc_bad, "a.map: crc mismatch"},
        {"unknown method", method, "readme.txt: compression method 12 (bzip2) is not supported"},
        {"damaged deflate stream", damaged, "readme.txt: the deflate stream is damaged"},
        {"not an archive", "hello, world, this is not a zip file", "found no zip footer"},
    };
    for (const auto &c : cases) {
        // The cause is the caller's to print, once.
        why_buffer why = {};
        testing::internal::CaptureStderr();
        // The function returns 1 and leaves the cause in why, printing nothing itself. A fresh
        // buffer per row keeps an earlier message from matching.
        EXPECT_EQ(loadResourcesWhy(c.archive.data(), c.archive.size(), &why), 1) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_STREQ(why.text, c.why) << c.what;
    }
}

TEST_F(Loader, RefusesImpossibleExpansionBeforeAllocating) {
    std::string archive = zip_archive({{"big.map", std::string(4096, 'a'), 8}});
    // Raise the recorded uncompressed size in both headers past 1032 times
    // the compressed size; the CRC no longer matters, the size is refused first.
    uint32_t compressed = uint8_t(archive[18]) | uint8_t(archive[19]) << 8;
    // Deflate cannot expand data by more than about 1032 to 1, so 1033 is the first whole factor
    // that no genuine stream reaches.
    uint32_t claimed = compressed * 1033;
    // Counting back from the end: 22 bytes of footer, the 46-byte central header and the 7 bytes
    // of "big.map" give the start of that header.
    size_t central = archive.size() - 22 - 46 - 7;
    // The uncompressed size is at offset 22 in the local header and 24 in the central one, low
    // byte first. Both are changed so that the two headers still agree.
    for (size_t at : {size_t(22), central + 24})
        for (int i = 0; i < 4; i++) archive[at + size_t(i)] = char(claimed >> (8 * i));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_pack(archive), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Loader, AMissingFileSaysWhy) {
    why_buffer why = {};
    testing::internal::CaptureStderr();
    // The reason includes the system's own error text and goes to the caller's buffer, not to
    // stderr.
    EXPECT_EQ(loadResourcesFileWhy("/nonexistent/pack.res", &why), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(why.text, "cannot be opened: No such file or directory");
}

TEST_F(Loader, InflateWrappedNeedsTheExactEnd) {
    std::string archive = zip_archive({{"a.map", "hello hello hello", 8}});
    const char *compressed = archive.data() + 30 + 5;
    // One byte of the size field is enough, because 17 bytes of input compress to far fewer than
    // 256.
    size_t compressed_size = uint8_t(archive[18]);
    char *out = static_cast<char *>(inflateWrapped(compressed, compressed_size, 17));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, 17), "hello hello hello");
    free(out);
    EXPECT_EQ(inflateWrapped(compressed, compressed_size, 16), nullptr);  // output too small to end the stream
    // Cutting one byte off the input must also fail, even though the output size is right: the
    // stream has to reach its end.
    EXPECT_EQ(inflateWrapped(compressed, compressed_size - 1, 17), nullptr);
}

namespace {

// A one-member deflated archive whose headers declare `declared` bytes and
// the CRC of the real data followed by zeros up to that size.
std::string declaring(const std::string &data, uint32_t declared) {
    std::string archive = zip_archive({{"a.map", data, 8}});
    // A smaller declared size keeps just a prefix, and a larger one is padded with zeros. The CRC
    // is then right for a zero-filled buffer of that size, so a CRC check alone would not notice
    // the short stream.
    std::string claimed = data.substr(0, std::min<size_t>(data.size(), declared));
    claimed.resize(declared, '\0');
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(claimed.data()), uInt(claimed.size())));
    // The same count back from the end as for the other archive, with 5 for the name "a.map".
    size_t central = archive.size() - 22 - 46 - 5;
    // The CRC is at offsets 14 and 16, and the uncompressed size at 22 and 24, in the local and
    // central header respectively.
    for (auto [at, value] : {std::pair<size_t, uint32_t>{14, crc}, {22, declared}, {central + 16, crc},
                             {central + 24, declared}})
        for (int i = 0; i < 4; i++) archive[at + size_t(i)] = char(value >> (8 * i));
    return archive;
}

}  // namespace

TEST_F(Loader, DeflatedMemberMustFillExactlyItsDeclaredSize) {
    const std::string data = "TMv1" + std::string(2000, 'x');
    // This is 4 + 2000 = 2004 bytes, and far_more is 8016; the program's error message below
    // repeats both numbers.
    const uint32_t real = uint32_t(data.size());
    const uint32_t far_more = real * 4;  // still within the guard on the inflation ratio
    struct {
        const char *what;
        uint32_t declared;
        int result;
    } cases[] = {
        {"exact", real, 0},
        {"one more", real + 1, 1},
        {"far more, CRC over a zero tail", far_more, 1},
        {"one less", real - 1, 1},
    };
    for (const auto &c : cases) {
        // Each row must reach the stream's end; a size the ratio guard refuses
        // would pass without testing it.
        const std::string archive = declaring(data, c.declared);
        const uint32_t compressed = uint8_t(archive[18]) | uint32_t(uint8_t(archive[19])) << 8;
        ASSERT_LE(c.declared, 1032u * compressed) << c.what;
        // The first row loads a map named "a"; if it stayed, the failing rows would still find it
        // and the last check would be wrong.
        res_free_map();
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_pack(archive), c.result) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;  // refused before the CRC is looked at
        EXPECT_EQ(res_get_map("a").data != nullptr, c.result == 0) << c.what;
    }
    // The real program refuses such a pack at start.
    std::string path = temp_file("short.res", declaring(data, far_more));
    // Run as a separate process, the program prints the cause with the pack's path in front, then
    // a second line for the failed load, and exits with 1.
    program_result r = run_program({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + path + ": a.map: the deflate stream ends after 2004 of its 8016 bytes\nloading " + path +
                         " failed\n");
    unlink(path.c_str());
}

TEST_F(Loader, ArchivesFromOrdinaryZipToolsLoad) {
    // The process id keeps test processes running at the same time out of each other's directory.
    std::string dir = testing::TempDir() + "zobrit-tools-" + std::to_string(getpid());
    std::string setup = "rm -rf " + dir + " && mkdir -p " + dir + "/src/sub && cd " + dir +
                        "/src && printf 'solid\\nhazard\\n' > sub/t.col && printf 'TMv1 and more' > level.map";
    ASSERT_EQ(system(setup.c_str()), 0);
    struct {
        const char *tool;
        std::string command;
    } tools[] = {
        {"Info-ZIP", "cd " + dir + "/src && zip -q -r ../info.zip sub level.map"},
        {"Python", "cd " + dir + "/src && python3 -c \"import zipfile; z = zipfile.ZipFile('../py.zip', 'w', "
                   "zipfile.ZIP_DEFLATED); z.write('sub/t.col'); z.write('level.map'); z.close()\""},
    };
    for (const auto &t : tools) {
        ASSERT_EQ(system(t.command.c_str()), 0) << t.tool;
        // Both tools pack the same names, so without clearing maps and collisions the second
        // archive could pass on the first one's data.
        res_free_map();
        res_free_collision();
        // The first letter of the tool's name picks the file its command wrote, so a new row needs
        // this choice extended.
        std::string path = dir + (t.tool[0] == 'I' ? "/info.zip" : "/py.zip");
        // Here the loader opens a file by path, unlike the tests that hand it an archive in
        // memory.
        EXPECT_EQ(loadResources(path.c_str()), 0) << t.tool;
        EXPECT_EQ(collision_words("sub/t"), (std::vector<uint32_t>{5, 2})) << t.tool;
        blob map = res_get_map("level");
        EXPECT_EQ(std::string(static_cast<char *>(map.data), map.size), "TMv1 and more") << t.tool;
    }
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

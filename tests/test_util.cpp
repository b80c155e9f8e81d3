// SPDX-License-Identifier: Zlib
#include "util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The size starts at 12345 so that a loader that forgets to set it shows up as a wrong length. The
// string is built from that size, which keeps zero bytes inside the content. A null result fails
// the expectation and yields an empty string, so the test can go on to its next case.
std::string load_all(FILE *f) {
    size_t size = 12345;
    char *data = static_cast<char *>(util_loadFile(f, &size));
    EXPECT_NE(data, nullptr);
    std::string s(data ? data : "", data ? size : 0);
    free(data);
    return s;
}

}  // namespace

TEST(LoadFile, ReadsWholeFileWhateverThePosition) {
    struct {
        const char *content;
        size_t content_size;
        long start;
    } cases[] = {
        {"", 0, 0},
        {"no newline at the end", 21, 0},
        {"abc\0def\n", 8, 5},
    };
    // The sizes are spelled out because the third content holds a zero byte: strlen would give 3,
    // not 8. Its read position starts at 5, past that zero, and all 8 bytes must still come back.
    for (const auto &c : cases) {
        FILE *f = tmpfile();
        fwrite(c.content, 1, c.content_size, f);
        fseek(f, c.start, SEEK_SET);
        EXPECT_EQ(load_all(f), std::string(c.content, c.content_size));
        fclose(f);
    }
}

TEST(LoadFile, RefusesPipes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *f = fdopen(fds[0], "rb");
    size_t size = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(util_loadFile(f, &size), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "opening pipes isnt supported yet\n");
    // A refusal leaves the caller's size as it was.
    EXPECT_EQ(size, 7u);
    // Closing the stream also closes fds[0], so only the write end is closed by hand.
    fclose(f);
    close(fds[1]);
}

TEST(ExecutableRelativePath, KeepsTheDirectoryOfTheProgram) {
    struct {
        const char *argv0;
        const char *expected;
    } cases[] = {
        {"C:\\games\\zobrit\\zobrit.exe", "C:\\games\\zobrit\\assets.res"},
        {"./zobrit.exe", "./assets.res"},
        {"zobrit", "assets.res"},
        {"/usr/games/zobrit/zobrit", "/usr/games/zobrit/assets.res"},
        {"build/zobrit", "build/assets.res"},
        {"a/b\\c/zobrit", "a/b\\c/assets.res"},
        {"a\\b/c\\zobrit", "a\\b/c\\assets.res"},
        {"", "assets.res"},
    };
    // The cut falls after the last separator of either kind: "a/b\\c/zobrit" keeps "a/b\\c/". With
    // no separator the bare file name is left.
    for (const auto &c : cases) {
        char *path = util_executableRelativePath("assets.res", c.argv0);
        EXPECT_STREQ(path, c.expected) << c.argv0;
        // The path is heap memory that the caller frees.
        free(path);
    }
}

TEST(Printable, LongValuesKeepTheirStartAndTheirEndWithoutSplittingACharacter) {
    std::string accents;
    // Each round adds one character of two bytes, so "x" plus fifty of them is 101 bytes.
    for (int i = 0; i < 50; i++) accents += "\xc3\xa9";
    const std::string path = "/home/" + std::string(400, 'd') + "/mods/caves.res";
    const struct {
        std::string text, shown;
    } cases[] = {
        {"caves.res", "caves.res"},
        {"a\x1b[31mb", "a\\x1b[31mb"},
        {std::string(80, 'w'), std::string(80, 'w')},
        {std::string(81, 'w'), std::string(40, 'w') + "..." + std::string(37, 'w')},
        // A path keeps its file's name.
        {path, "/home/" + std::string(34, 'd') + "..." + std::string(22, 'd') + "/mods/caves.res"},
        {"x" + accents, "x" + accents.substr(0, 38) + "..." + accents.substr(0, 36)},
    };
    // A long text keeps up to 40 bytes, three dots and up to 37 bytes, 80 in all. In the accented
    // case byte 40 would split a character, so the head is 1 + 38 bytes; the tail drops from 37 to
    // 36 for the same reason.
    for (const auto &c : cases) EXPECT_EQ(util_printable(c.text.c_str(), c.text.size()).text, c.shown) << c.text;
}

TEST(Say, EveryLineIsOneLineOfPrintableTextWithinTheCap) {
    const std::string value = "\x1b]0;title\x07" + std::string(5000, 'v') + "\nsecond line";
    testing::internal::CaptureStderr();
    util_say("error: --%s: unknown\n", value.c_str());
    util_say("info: no newline given");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string first = err.substr(0, err.find('\n'));
    // The three dots come on top of the cap.
    EXPECT_EQ(first.size(), LINE_MAX_CHARS + 3);
    EXPECT_EQ(first.substr(0, 30), "error: --\\x1b]0;title\\x07vvvvv");
    EXPECT_EQ(first.substr(first.size() - 4), "v...");
    // The value's own newline lies in the part cut off, so no "second line" follows, and the
    // message given without a newline gains one.
    EXPECT_EQ(err.substr(first.size()), "\ninfo: no newline given\n");
}

// SPDX-License-Identifier: Zlib
#include "util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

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
    EXPECT_EQ(size, 7u);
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
    for (const auto &c : cases) {
        char *path = util_executableRelativePath("assets.res", c.argv0);
        EXPECT_STREQ(path, c.expected) << c.argv0;
        free(path);
    }
}

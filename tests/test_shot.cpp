// SPDX-License-Identifier: Zlib
// Screenshots: F12 keeps the picture as the player sees it, and the same
// at the window's scale, in the pictures folder, never over an older one.
#include "display.h"
#include "fixture.h"
#include "image.h"
#include "main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Runs the game under a throwaway home directory, presses F12 twice and compares the files this
// leaves with the screen. The environment has to point at that home before the game starts, and
// two pixels read from the running game serve as the reference. Once the game has ended, each file
// is decoded and checked for its size and those two pixels.
TEST(Shot, F12KeepsThePictureAndItsEnlargementInThePicturesFolder) {
    const fs::path home = fs::temp_directory_path() / ("zobrit-shot-" + std::to_string(getpid()));
    // Not created here, so the listing below throws unless the game makes the folder itself.
    const fs::path pictures = home / "my pictures";
    fs::create_directories(home / "config");
    std::ofstream(home / "config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                         "XDG_PICTURES_DIR=\"$HOME/my pictures\"\n";
    // Copied into a string because the setenv below may invalidate the pointer getenv returns.
    const std::string old_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    ASSERT_EQ(start_game({"zobrit", "--mute", "--scale=2", ZOBRIT_BUILD_DIR "/assets.res"}), -1);
    for (int i = 0; i < 30; i++) frame_pass();  // the first level drawn
    const uint32_t corner = read_pixel(nullptr, 3, 3), middle = read_pixel(nullptr, 80, 60);
    for (int shot = 0; shot < 2; shot++) {  // twice within a second: the second gets a number
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_F12;
        SDL_PushEvent(&e);
        // SDL copies an event when it is pushed, so the same one can be reused for the release.
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
        frame_pass();
    }
    game_end();
    const std::string err = testing::internal::GetCapturedStderr();
    // Restored ahead of the checks, as a failing ASSERT returns at once.
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    std::vector<fs::path> kept;
    for (const auto &f : fs::directory_iterator(pictures)) kept.push_back(f.path());
    std::sort(kept.begin(), kept.end());
    // Two shots of two files each; a second shot overwriting the first would leave two.
    ASSERT_EQ(kept.size(), 4u) << err;
    EXPECT_NE(err.find("info: the picture is kept as " + pictures.string() + "/zobrit-"), std::string::npos) << err;
    for (const fs::path &file : kept) {
        const std::string bytes = read_file(file.string());
        unsigned error = 0;
        plum_image *image = plum_load_image(bytes.data(), bytes.size(), PLUM_COLOR_32 | PLUM_ALPHA_INVERT, &error);
        ASSERT_NE(image, nullptr) << file;
        const uint32_t scale = file.string().find("-x2") != std::string::npos ? 2 : 1;
        EXPECT_EQ(image->width, 160 * scale) << file;
        EXPECT_EQ(image->height, 90 * scale) << file;
        // Reads the top left pixel of the block that game pixel (x, y) covers: (80, 60) at scale 2
        // is column 160 of row 120, byte (120 * 320 + 160) * 4 = 154240.
        auto pixel = [&](uint32_t x, uint32_t y) {
            const uint8_t *p = image->data + (size_t(y * scale) * image->width + x * scale) * 4;
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        };
        EXPECT_EQ(pixel(3, 3), corner) << file;
        EXPECT_EQ(pixel(80, 60), middle) << file;
        plum_destroy_image(image);
    }
    fs::remove_all(home);
}

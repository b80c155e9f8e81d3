// SPDX-License-Identifier: Zlib
// Decodes PNG, JPEG and GIF held in memory into 32-bit RGBA pixels, through
// libpng, TurboJPEG and giflib (the last two opened at their first image
// where the build says so). The format is recognised from the content.
// Encodes RGBA pixels as PNG, for screenshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr unsigned PLUM_COLOR_32 = 0;        // four bytes a pixel, red first
constexpr unsigned PLUM_ALPHA_INVERT = 4;    // alpha 255 means opaque
constexpr uint32_t PLUM_MAX_DIMENSION = 16384;
// Pixels one image may decode to (64 MiB of RGBA): a header may claim any
// size, and a few bytes of file must not make the game hold gigabytes.
constexpr uint64_t PLUM_MAX_PIXELS = uint64_t(4096) * 4096;

enum plum_error {
    PLUM_OK = 0,
    PLUM_ERR_NO_DATA,
    PLUM_ERR_UNKNOWN_FORMAT,
    PLUM_ERR_TOO_LARGE,
    PLUM_ERR_INVALID_FILE,
    PLUM_ERR_NO_MEMORY,
    PLUM_ERR_INVALID_ARGUMENTS,
    PLUM_ERR_OVER_BUDGET,
    PLUM_ERR_NO_JPEG_DECODER,  // its shared library cannot be opened
    PLUM_ERR_NO_GIF_DECODER,
    PLUM_ERR_COUNT
};

struct plum_image {
    uint32_t width;
    uint32_t height;
    uint8_t *data;  // width * height * 4 bytes: red, green, blue, alpha
};

// The only flags value served is PLUM_COLOR_32 | PLUM_ALPHA_INVERT (4).
// Returns null and stores a code in *error on failure. Images wider or taller
// than PLUM_MAX_DIMENSION are refused before any pixel memory is allocated.
// An animated GIF gives its first frame.
plum_image *plum_load_image(const void *buffer, size_t size, unsigned flags, unsigned *error);
// The same with a tighter pixel budget: an image of more than max_pixels
// pixels (or PLUM_MAX_PIXELS, whichever is less) is refused with
// PLUM_ERR_OVER_BUDGET before its pixels are allocated.
plum_image *plum_load_image_within(const void *buffer, size_t size, unsigned flags, uint64_t max_pixels,
                                   unsigned *error);
const char *plum_get_error_text(unsigned error);
void plum_destroy_image(plum_image *image);

// The pixels (width * height * 4 bytes: red, green, blue, alpha) as a PNG
// file's bytes into *out. 0 ok; 1 when libpng cannot (out of memory).
int plum_store_png(const uint8_t *pixels, uint32_t width, uint32_t height, std::string *out);

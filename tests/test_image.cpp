#include "fixture.h"
#include "image.h"

#include <gif_lib.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct decoded {
    plum_image *image;
    unsigned error;
};

decoded decode(const std::string &bytes) {
    unsigned error = 0;
    plum_image *image = plum_load_image(bytes.data(), bytes.size(), PLUM_COLOR_32 | PLUM_ALPHA_INVERT, &error);
    return {image, error};
}

uint32_t pixel(const plum_image *image, uint32_t x, uint32_t y) {
    const uint8_t *p = image->data + (size_t(y) * image->width + x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int gif_write(GifFileType *gif, const GifByteType *data, int length) {
    static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(data), size_t(length));
    return length;
}

// A 4x2 GIF on an 6x3 screen at (1, 1): colour 0 red, 1 green, 2 transparent.
// A second frame follows, which must be ignored.
std::string gif_bytes() {
    std::string out;
    int error;
    GifFileType *gif = EGifOpen(&out, gif_write, &error);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject *map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 6, 3, 2, 0, map);
    GraphicsControlBlock gcb = {0, false, 0, 2};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 1, 1, 4, 2, false, nullptr);
    GifPixelType rows[2][4] = {{0, 1, 2, 0}, {1, 1, 1, 1}};
    for (auto &row : rows) EGifPutLine(gif, row, 4);
    EGifPutImageDesc(gif, 0, 0, 6, 3, false, nullptr);
    GifPixelType other[6] = {1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 3; i++) EGifPutLine(gif, other, 6);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::string jpeg_bytes() {
    std::vector<unsigned char> rgb(16 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 250, rgb[i + 1] = 20, rgb[i + 2] = 20;
    tjhandle h = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), 16, 0, 8, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0);
    std::string out(reinterpret_cast<char *>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(h);
    return out;
}

// A PNG whose header claims the given size, with a valid header CRC.
std::string png_header_only(uint32_t width, uint32_t height) {
    std::string png = png_solid(1, 1, 0xFFFFFFFF);
    for (int i = 0; i < 4; i++) {
        png[16 + size_t(i)] = char(width >> (24 - 8 * i));
        png[20 + size_t(i)] = char(height >> (24 - 8 * i));
    }
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17));
    for (int i = 0; i < 4; i++) png[29 + size_t(i)] = char(crc >> (24 - 8 * i));
    return png;
}

}  // namespace

TEST(Image, DecodesPngToRgba) {
    decoded d = decode(png_pixels(2, 1, {0x11223344, 0xAABBCCFF}));
    ASSERT_NE(d.image, nullptr) << plum_get_error_text(d.error);
    EXPECT_EQ(d.image->width, 2u);
    EXPECT_EQ(pixel(d.image, 0, 0), 0x11223344u);
    EXPECT_EQ(pixel(d.image, 1, 0), 0xAABBCCFFu);
    plum_destroy_image(d.image);
}

TEST(Image, DecodesFirstGifFrameOnItsScreen) {
    decoded d = decode(gif_bytes());
    ASSERT_NE(d.image, nullptr) << plum_get_error_text(d.error);
    EXPECT_EQ(d.image->width, 6u);
    EXPECT_EQ(d.image->height, 3u);
    EXPECT_EQ(pixel(d.image, 0, 0), 0u);            // outside the frame: transparent
    EXPECT_EQ(pixel(d.image, 1, 1), 0xFF0000FFu);   // red
    EXPECT_EQ(pixel(d.image, 2, 1), 0x00FF00FFu);   // green
    EXPECT_EQ(pixel(d.image, 3, 1), 0u);            // the transparent index
    EXPECT_EQ(pixel(d.image, 4, 2), 0x00FF00FFu);
    plum_destroy_image(d.image);
}

TEST(Image, DecodesJpeg) {
    decoded d = decode(jpeg_bytes());
    ASSERT_NE(d.image, nullptr) << plum_get_error_text(d.error);
    EXPECT_EQ(d.image->width, 16u);
    uint32_t p = pixel(d.image, 3, 3);
    EXPECT_GT(p >> 24, 230u);
    EXPECT_LT((p >> 16) & 0xFF, 40u);
    EXPECT_EQ(p & 0xFF, 255u);
    plum_destroy_image(d.image);
}

TEST(Image, RefusesBadData) {
    std::string png = png_solid(4, 4, 0xFF);
    std::string jpeg = jpeg_bytes();
    std::string gif = gif_bytes();
    struct {
        const char *what;
        std::string bytes;
        unsigned error;
    } cases[] = {
        {"empty", "", PLUM_ERR_NO_DATA},
        {"text", "hello", PLUM_ERR_UNKNOWN_FORMAT},
        {"png cut short", png.substr(0, png.size() / 2), PLUM_ERR_INVALID_FILE},
        {"png too wide", png_header_only(16385, 1), PLUM_ERR_TOO_LARGE},
        {"png too tall", png_header_only(1, 100000), PLUM_ERR_TOO_LARGE},
        {"jpeg cut short", jpeg.substr(0, 20), PLUM_ERR_INVALID_FILE},
        {"gif cut short", gif.substr(0, 30), PLUM_ERR_INVALID_FILE},
        {"gif header only", "GIF89a", PLUM_ERR_INVALID_FILE},
    };
    for (const auto &c : cases) {
        decoded d = decode(c.bytes);
        EXPECT_EQ(d.image, nullptr) << c.what;
        EXPECT_EQ(d.error, c.error) << c.what;
        EXPECT_STRNE(plum_get_error_text(d.error), "") << c.what;
        plum_destroy_image(d.image);
    }
}

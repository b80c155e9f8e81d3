// SPDX-License-Identifier: Zlib
#include "fixture.h"
#include "image.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace {

// The result of one decode. The caller owns image and has to destroy it; when image is null, error
// tells why.
struct decoded {
    plum_image *image;
    unsigned error;
};

// Asks for 32-bit colour with alpha inverted, so that 255 means opaque: the layout pixel() reads
// and the expected values are written in.
decoded decode(const std::string &bytes) {
    unsigned error = 0;
    plum_image *image = plum_load_image(bytes.data(), bytes.size(), PLUM_COLOR_32 | PLUM_ALPHA_INVERT, &error);
    return {image, error};
}

// Packs the bytes as 0xRRGGBBAA whatever the machine's byte order: 0x80, 0x40, 0xC8, 0xFF read as
// 0x8040C8FF. Rows follow each other without padding; x and y are not checked against the size.
uint32_t pixel(const plum_image *image, uint32_t x, uint32_t y) {
    const uint8_t *p = image->data + (size_t(y) * image->width + x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// UserData is the string given to EGifOpen. Returning the full length tells giflib that the write
// succeeded.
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
    // Four entries although three are used: GIF colour tables come in powers of two.
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject *map = GifMakeMapObject(4, colours);
    // Graphics control extensions belong to GIF89a, and the version goes out with the screen
    // descriptor, so it has to be chosen before that.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 6, 3, 2, 0, map);
    // Colour 2 is the transparent one. The extension applies to the image that follows it, so it
    // has to be written before the first descriptor and leaves the second frame alone.
    GraphicsControlBlock gcb = {0, false, 0, 2};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    // No colour map of its own: the frame uses the screen's.
    EGifPutImageDesc(gif, 1, 1, 4, 2, false, nullptr);
    GifPixelType rows[2][4] = {{0, 1, 2, 0}, {1, 1, 1, 1}};
    for (auto &row : rows) EGifPutLine(gif, row, 4);
    // This frame would paint the whole screen green, so a decoder that took it as well would show
    // at (0, 0), where the test expects transparency.
    EGifPutImageDesc(gif, 0, 0, 6, 3, false, nullptr);
    GifPixelType other[6] = {1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 3; i++) EGifPutLine(gif, other, 6);
    EGifCloseFile(gif, &error);
    // giflib works with its own copy of the map, so this one is still ours to free after closing.
    GifFreeMapObject(map);
    return out;
}

// Nearly pure red, one colour throughout, so that lossy compression moves the samples only a
// little.
std::string jpeg_bytes() { return jpeg_solid(16, 8, 250, 20, 20); }

// A PNG whose header claims the given size, with a valid header CRC.
std::string png_header_only(uint32_t width, uint32_t height) {
    std::string png = png_solid(1, 1, 0xFFFFFFFF);
    for (int i = 0; i < 4; i++) {
        // After 8 bytes of signature, 4 of length and 4 of type, the width is at 16 and the height
        // at 20, highest byte first: 16385 becomes 00 00 40 01.
        png[16 + size_t(i)] = char(width >> (24 - 8 * i));
        png[20 + size_t(i)] = char(height >> (24 - 8 * i));
    }
    // The checksum covers the chunk's type and its 13 bytes of data, 17 from offset 12, and is
    // stored right after them at 29. Left as it was, it would get the file refused for damage
    // before its size mattered.
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17));
    for (int i = 0; i < 4; i++) png[29 + size_t(i)] = char(crc >> (24 - 8 * i));
    return png;
}

// A PNG written by libpng in a chosen flavour; rows hold the samples as
// stored (16-bit ones big-endian).
struct png_flavour {
    // The cases fill these fields by position, so their order must not change without changing the
    // table.
    uint32_t width, height;
    int bit_depth, color_type;
    bool interlaced = false;
    double gamma = 0;  // written as gAMA when non-zero
    std::vector<png_color> palette = {};
    // Entry i is the alpha of colour i, and colours past the end stay opaque: {0} hides colour 0
    // and leaves colour 1 at 255.
    std::vector<png_byte> trns_alpha = {};  // palette transparency
    // There must be height rows, each with all the bytes its width needs: libpng reads that many
    // without knowing the vectors' sizes.
    std::vector<std::vector<png_byte>> rows = {};
};

void png_append(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), length);
}

std::string png_write(const png_flavour &f) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, f.width, f.height, f.bit_depth, f.color_type,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The optional chunks have to be set before png_write_info, which writes out those that come
    // ahead of the pixels.
    if (f.gamma != 0) png_set_gAMA(png, info, f.gamma);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
    if (!f.trns_alpha.empty())
        png_set_tRNS(png, info, f.trns_alpha.data(), int(f.trns_alpha.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const auto &row : f.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    // Also right for interlaced pictures: libpng makes the seven passes itself from the full rows.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

// Gamma must not touch the samples: 90, 150, 30 under gAMA 1.0 still reads 0x5A961E. Only the
// depth is converted: 16-bit 0x8080 becomes 0x80, and 2-bit grey 0x40 holds the value 1 of 3 in
// its top bits, 255 / 3 = 0x55.
TEST(Image, PngShowsItsStoredSamplesWhateverTheFlavour) {
    std::vector<png_byte> checker_row = {0x5A};  // 1-bit palette indices 0,1,0,1,1,0,1,0
    std::vector<std::vector<png_byte>> interlaced_rows;
    for (int y = 0; y < 9; y++) {
        std::vector<png_byte> row;
        // Each pixel tells its own place: (7, 5) is 140, 100, 7, or 0x8C6407. A pass put in the
        // wrong spot would show, and the largest value, 160, still fits a byte.
        for (int x = 0; x < 9; x++) row.insert(row.end(), {png_byte(x * 20), png_byte(y * 20), 7});
        interlaced_rows.push_back(row);
    }
    struct {
        const char *what;
        png_flavour flavour;
        uint32_t x, y;
        uint32_t rgba;
    } cases[] = {
        {"8-bit RGBA, no chunks", {1, 1, 8, PNG_COLOR_TYPE_RGBA, false, 0, {}, {}, {{128, 64, 200, 255}}}, 0, 0,
         0x8040C8FF},
        {"8-bit RGBA, gAMA 1.0", {1, 1, 8, PNG_COLOR_TYPE_RGBA, false, 1.0, {}, {}, {{90, 150, 30, 255}}}, 0, 0,
         0x5A961EFF},
        {"8-bit RGB, gAMA 0.3", {1, 1, 8, PNG_COLOR_TYPE_RGB, false, 0.3, {}, {}, {{40, 220, 170}}}, 0, 0,
         0x28DCAAFF},
        {"16-bit RGBA", {1, 1, 16, PNG_COLOR_TYPE_RGBA, false, 0, {}, {}, {{0x80, 0x80, 0x40, 0x40, 0xC8, 0xC8, 0xFF, 0xFF}}},
         0, 0, 0x8040C8FF},
        {"16-bit grey", {1, 1, 16, PNG_COLOR_TYPE_GRAY, false, 0, {}, {}, {{0x80, 0x80}}}, 0, 0, 0x808080FF},
        {"8-bit grey with alpha", {1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, 0, {}, {}, {{77, 100}}}, 0, 0,
         0x4D4D4D64},
        {"2-bit grey", {1, 1, 2, PNG_COLOR_TYPE_GRAY, false, 0, {}, {}, {{0x40}}}, 0, 0, 0x555555FF},
        {"1-bit palette with transparency, index 0",
         {8, 1, 1, PNG_COLOR_TYPE_PALETTE, false, 0, {{10, 20, 30}, {200, 100, 50}}, {0}, {checker_row}}, 0, 0,
         0x0A141E00},
        {"1-bit palette with transparency, index 1",
         {8, 1, 1, PNG_COLOR_TYPE_PALETTE, false, 0, {{10, 20, 30}, {200, 100, 50}}, {0}, {checker_row}}, 1, 0,
         0xC86432FF},
        {"interlaced RGB", {9, 9, 8, PNG_COLOR_TYPE_RGB, true, 0, {}, {}, interlaced_rows}, 7, 5, 0x8C6407FF},
    };
    for (const auto &c : cases) {
        decoded d = decode(png_write(c.flavour));
        // Stops the test here, since pixel() would read through the null pointer.
        ASSERT_NE(d.image, nullptr) << c.what << ": " << plum_get_error_text(d.error);
        EXPECT_EQ(pixel(d.image, c.x, c.y), c.rgba) << c.what << std::hex << " got " << pixel(d.image, c.x, c.y);
        plum_destroy_image(d.image);
    }
}

TEST(Image, DecodesFirstGifFrameOnItsScreen) {
    decoded d = decode(gif_bytes());
    ASSERT_NE(d.image, nullptr) << plum_get_error_text(d.error);
    // The picture takes the size of the screen, 6x3, not that of the 4x2 frame.
    EXPECT_EQ(d.image->width, 6u);
    EXPECT_EQ(d.image->height, 3u);
    EXPECT_EQ(pixel(d.image, 0, 0), 0u);            // outside the frame: transparent
    EXPECT_EQ(pixel(d.image, 1, 1), 0xFF0000FFu);   // red
    EXPECT_EQ(pixel(d.image, 2, 1), 0x00FF00FFu);   // green
    EXPECT_EQ(pixel(d.image, 3, 1), 0u);            // the transparent index
    // The frame's last column and row, 3 and 1, moved by its offset of 1.
    EXPECT_EQ(pixel(d.image, 4, 2), 0x00FF00FFu);
    plum_destroy_image(d.image);
}

TEST(Image, DecodesJpeg) {
    decoded d = decode(jpeg_bytes());
    ASSERT_NE(d.image, nullptr) << plum_get_error_text(d.error);
    EXPECT_EQ(d.image->width, 16u);
    uint32_t p = pixel(d.image, 3, 3);
    // The picture was made from 250, 20, 20; each bound leaves 20 for compression loss. JPEG has
    // no alpha, so that must be exactly opaque.
    EXPECT_GT(p >> 24, 230u);
    EXPECT_LT((p >> 16) & 0xFF, 40u);
    EXPECT_EQ(p & 0xFF, 255u);
    plum_destroy_image(d.image);
}

TEST(Image, RefusesBadData) {
    std::string png = png_solid(4, 4, 0xFF);
    std::string jpeg = jpeg_bytes();
    std::string gif = gif_bytes();
    // The size cases sit just past the limits: 4096x4097 is 16,781,312 pixels, one row of 4096
    // more than 4096x4096, with both sides allowed. Dropping 20 bytes from the PNG takes the 12 of
    // its end chunk, the checksum before it and 4 bytes of data. The second JPEG keeps 14 bytes
    // after its scan marker and gets an end marker back, so it looks finished and only the scan
    // gives it away.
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
        {"png 16384x16385", png_header_only(16384, 16385), PLUM_ERR_TOO_LARGE},
        {"png 4096x4097, a row past the pixel budget", png_header_only(4096, 4097), PLUM_ERR_OVER_BUDGET},
        {"png with a truncated IDAT", png.substr(0, png.size() - 20), PLUM_ERR_INVALID_FILE},
        {"jpeg cut short", jpeg.substr(0, 20), PLUM_ERR_INVALID_FILE},
        {"jpeg cut inside its scan, its end marker kept", jpeg.substr(0, jpeg.find("\xFF\xDA") + 16) + "\xFF\xD9",
         PLUM_ERR_INVALID_FILE},
        {"gif cut short", gif.substr(0, 30), PLUM_ERR_INVALID_FILE},
        {"gif header only", "GIF89a", PLUM_ERR_INVALID_FILE},
    };
    for (const auto &c : cases) {
        decoded d = decode(c.bytes);
        EXPECT_EQ(d.image, nullptr) << c.what;
        EXPECT_EQ(d.error, c.error) << c.what;
        EXPECT_STRNE(plum_get_error_text(d.error), "") << c.what;
        // Reached even when the checks above fail, so an image that was decoded after all is
        // released.
        plum_destroy_image(d.image);
    }
}

TEST(Image, TheJpegAndGifDecodersAreLoadedOnlyByPacksThatHoldSuchImages) {
    // Files in the decoders' names that no system can load, in a folder
    // searched before the system's: a program that loaded the libraries as
    // it started would not start at all.
    const std::string broken = testing::TempDir() + "zobrit-broken-decoders-" + std::to_string(getpid());
    mkdir(broken.c_str(), 0700);
    // Plain text under the exact names the loader looks for: it finds the file and then cannot
    // open it as a library.
    for (const char *name : {"/libturbojpeg.so.0", "/libgif.so.7"}) std::ofstream(broken + name) << "not a library";
    struct {
        const char *what;
        std::string pack;
        bool libraries_broken;
        int status;
        const char *said;  // a line of the program's errors, or nothing
    } cases[] = {
        {"pictures in PNG only", zip_archive({{"a.png", png_solid(8, 8, 0xFF0000FF)}}), true, 0, ""},
        {"a JPEG picture", zip_archive({{"a.jpg", jpeg_bytes()}}), true, 1,
         "JPEG images need libturbojpeg.so.0, which cannot be opened"},
        {"a GIF picture", zip_archive({{"a.gif", gif_bytes()}}), true, 1,
         "GIF images need libgif.so.7, which cannot be opened"},
        {"a JPEG picture, the system's library found", zip_archive({{"a.jpg", jpeg_bytes()}}), false, 0, ""},
        {"a GIF picture, the system's library found", zip_archive({{"a.gif", gif_bytes()}}), false, 0, ""},
    };
    for (const auto &c : cases) {
        const std::string pack = temp_file("decoders.res", c.pack);
        // The child inherits the variable and its loader reads it at start. This process is
        // already loaded, so its own libraries stay as they are.
        if (c.libraries_broken) setenv("LD_LIBRARY_PATH", broken.c_str(), 1);
        const program_result r = run_program({"--check", pack}, 60, "zobrit-pack");
        // Cleared before the next case, which may need the system's libraries.
        unsetenv("LD_LIBRARY_PATH");
        unlink(pack.c_str());
        EXPECT_EQ(r.status, c.status) << c.what << ":\n" << r.err;
        // A case that names no message must run without a single "error" in its output.
        if (*c.said) EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ":\n" << r.err;
        else EXPECT_EQ(r.err.find("error"), std::string::npos) << c.what << ":\n" << r.err;
    }
    // rmdir takes only an empty folder, so the files go first.
    for (const char *name : {"/libturbojpeg.so.0", "/libgif.so.7"}) unlink((broken + name).c_str());
    rmdir(broken.c_str());
}

#include "image.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char *const error_texts[PLUM_ERR_COUNT] = {
    "success",
    "no image data",
    "unknown image format",
    "image dimensions too large",
    "invalid or damaged image data",
    "out of memory",
    "invalid arguments",
};

using pixel_buffer = std::unique_ptr<uint8_t, decltype(&free)>;

plum_image *make_image(uint32_t width, uint32_t height, pixel_buffer pixels) {
    plum_image *image = static_cast<plum_image *>(malloc(sizeof(plum_image)));
    if (!image) return nullptr;
    *image = {width, height, pixels.release()};
    return image;
}

// PLUM_OK, or why an image of this size is refused.
unsigned check_dimensions(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return PLUM_ERR_INVALID_FILE;
    if (width > PLUM_MAX_DIMENSION || height > PLUM_MAX_DIMENSION) return PLUM_ERR_TOO_LARGE;
    return PLUM_OK;
}

plum_image *load_png(const void *buffer, size_t size, unsigned *error) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, buffer, size)) {
        *error = PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    if (unsigned refused = check_dimensions(png.width, png.height)) {
        png_image_free(&png);
        *error = refused;
        return nullptr;
    }
    png.format = PNG_FORMAT_RGBA;
    pixel_buffer pixels(static_cast<uint8_t *>(malloc(size_t(png.width) * png.height * 4)), &free);
    if (!pixels) {
        png_image_free(&png);
        *error = PLUM_ERR_NO_MEMORY;
        return nullptr;
    }
    if (!png_image_finish_read(&png, nullptr, pixels.get(), 0, nullptr)) {
        png_image_free(&png);
        *error = PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    plum_image *image = make_image(png.width, png.height, std::move(pixels));
    if (!image) *error = PLUM_ERR_NO_MEMORY;
    return image;
}

plum_image *load_jpeg(const void *buffer, size_t size, unsigned *error) {
    std::unique_ptr<void, decltype(&tjDestroy)> decoder(tjInitDecompress(), &tjDestroy);
    if (!decoder) {
        *error = PLUM_ERR_NO_MEMORY;
        return nullptr;
    }
    int width, height, subsampling, colorspace;
    auto *bytes = static_cast<const unsigned char *>(buffer);
    if (size > 0xFFFFFFFFu ||
        tjDecompressHeader3(decoder.get(), bytes, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0) {
        *error = PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    if (width < 0 || height < 0) width = height = 0;
    if (unsigned refused = check_dimensions(uint64_t(width), uint64_t(height))) {
        *error = refused;
        return nullptr;
    }
    pixel_buffer pixels(static_cast<uint8_t *>(malloc(size_t(width) * height * 4)), &free);
    if (!pixels) {
        *error = PLUM_ERR_NO_MEMORY;
        return nullptr;
    }
    // Warnings (a truncated scan still gives a picture) are accepted; errors are not.
    if (tjDecompress2(decoder.get(), bytes, static_cast<unsigned long>(size), pixels.get(), width,
                      width * 4, height, TJPF_RGBA, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(decoder.get()) == TJERR_FATAL) {
        *error = PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    plum_image *image = make_image(uint32_t(width), uint32_t(height), std::move(pixels));
    if (!image) *error = PLUM_ERR_NO_MEMORY;
    return image;
}

struct gif_source {
    const unsigned char *data;
    size_t size;
    size_t at;
};

int gif_read(GifFileType *gif, GifByteType *out, int length) {
    auto *source = static_cast<gif_source *>(gif->UserData);
    size_t left = source->size - source->at;
    size_t n = length < 0 ? 0 : size_t(length) < left ? size_t(length) : left;
    memcpy(out, source->data + source->at, n);
    source->at += n;
    return int(n);
}

void gif_close(GifFileType *gif) {
    int ignored;
    DGifCloseFile(gif, &ignored);
}

// The first image of the file, placed on the logical screen (transparent
// elsewhere) and clipped to it; the graphics control block before it gives
// its transparent colour.
plum_image *load_gif(const void *buffer, size_t size, unsigned *error) {
    gif_source source = {static_cast<const unsigned char *>(buffer), size, 0};
    int open_error = 0;
    std::unique_ptr<GifFileType, decltype(&gif_close)> gif(DGifOpen(&source, gif_read, &open_error), &gif_close);
    if (!gif) {
        *error = open_error == D_GIF_ERR_NOT_ENOUGH_MEM ? PLUM_ERR_NO_MEMORY : PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    const uint32_t screen_width = uint32_t(gif->SWidth), screen_height = uint32_t(gif->SHeight);
    if (unsigned refused = check_dimensions(screen_width, screen_height)) {
        *error = refused;
        return nullptr;
    }
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) {
            *error = PLUM_ERR_INVALID_FILE;
            return nullptr;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *block;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                *error = PLUM_ERR_INVALID_FILE;
                return nullptr;
            }
            bool first = true;
            while (block) {
                if (first && code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4)
                    transparent = (block[1] & 1) ? block[4] : -1;
                first = false;
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    *error = PLUM_ERR_INVALID_FILE;
                    return nullptr;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            *error = PLUM_ERR_INVALID_FILE;
            return nullptr;
        }
        break;
    }
    const GifImageDesc &desc = gif->Image;
    const ColorMapObject *colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    unsigned refused = desc.Width <= 0 || desc.Height <= 0 || !colors
                           ? unsigned(PLUM_ERR_INVALID_FILE)
                           : check_dimensions(uint32_t(desc.Width), uint32_t(desc.Height));
    if (refused) {
        *error = refused;
        return nullptr;
    }
    const size_t pixel_bytes = size_t(screen_width) * screen_height * 4;
    pixel_buffer pixels(static_cast<uint8_t *>(calloc(pixel_bytes, 1)), &free);
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(desc.Width)]);
    if (!pixels || !line) {
        *error = PLUM_ERR_NO_MEMORY;
        return nullptr;
    }
    // Interlaced images arrive in four passes of rows.
    static constexpr int pass_start[] = {0, 4, 2, 1}, pass_step[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++) {
        int start = desc.Interlace ? pass_start[pass] : 0, step = desc.Interlace ? pass_step[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            if (DGifGetLine(gif.get(), line.get(), desc.Width) == GIF_ERROR) {
                *error = PLUM_ERR_INVALID_FILE;
                return nullptr;
            }
            int64_t y = int64_t(desc.Top) + row;
            if (y >= screen_height) continue;
            for (int column = 0; column < desc.Width; column++) {
                int64_t x = int64_t(desc.Left) + column;
                int index = line[size_t(column)];
                if (x >= screen_width || index == transparent || index >= colors->ColorCount) continue;
                uint8_t *out = pixels.get() + (size_t(y) * screen_width + size_t(x)) * 4;
                out[0] = colors->Colors[index].Red;
                out[1] = colors->Colors[index].Green;
                out[2] = colors->Colors[index].Blue;
                out[3] = 255;
            }
        }
    }
    plum_image *image = make_image(screen_width, screen_height, std::move(pixels));
    if (!image) *error = PLUM_ERR_NO_MEMORY;
    return image;
}

}  // namespace

plum_image *plum_load_image(const void *buffer, size_t size, unsigned flags, unsigned *error) {
    unsigned ignored;
    if (!error) error = &ignored;
    if (flags != (PLUM_COLOR_32 | PLUM_ALPHA_INVERT)) {
        *error = PLUM_ERR_INVALID_ARGUMENTS;
        return nullptr;
    }
    if (!buffer || size == 0) {
        *error = PLUM_ERR_NO_DATA;
        return nullptr;
    }
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    static constexpr unsigned char png_magic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && memcmp(bytes, png_magic, 8) == 0) return load_png(buffer, size, error);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return load_jpeg(buffer, size, error);
    if (size >= 6 && (memcmp(bytes, "GIF87a", 6) == 0 || memcmp(bytes, "GIF89a", 6) == 0))
        return load_gif(buffer, size, error);
    *error = PLUM_ERR_UNKNOWN_FORMAT;
    return nullptr;
}

const char *plum_get_error_text(unsigned error) {
    return error < PLUM_ERR_COUNT ? error_texts[error] : "unknown error";
}

void plum_destroy_image(plum_image *image) {
    if (!image) return;
    free(image->data);
    free(image);
}

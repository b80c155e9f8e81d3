// SPDX-License-Identifier: Zlib
#include "image.h"

#include "platform.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The JPEG and GIF decoders' functions, called through these tables. Where
// the build names the libraries (Linux), each is opened at its format's
// first image: most packs hold only PNG, and loading both libraries at
// start-up costs it about a millisecond. Elsewhere they are linked in.
#define JPEG_FUNCTIONS(X) \
    X(tjInitDecompress) X(tjDestroy) X(tjDecompressHeader3) X(tjDecompress2) X(tjGetErrorCode) X(tjGetErrorStr2)
// Adding a name to one of these lists gives it a slot in the table and a lookup or a link entry,
// so the lists are the one place to extend when a decoder needs another function.
#define GIF_FUNCTIONS(X) \
    X(DGifOpen) X(DGifCloseFile) X(DGifGetRecordType) X(DGifGetExtension) X(DGifGetExtensionNext) \
    X(DGifGetImageDesc) X(DGifGetLine)
// decltype takes the pointer type from the library's own header without referring to the function
// at link time, so the tables compile in a build that does not link the libraries.
#define DECODER_SLOT(f) decltype(&::f) f;
struct jpeg_api {
    JPEG_FUNCTIONS(DECODER_SLOT)
};
struct gif_api {
    GIF_FUNCTIONS(DECODER_SLOT)
};
#ifdef ZOBRIT_JPEG_LIBRARY
// These names are pasted into error_texts between string literals, so in either build they must
// expand to literals themselves.
#define JPEG_LIBRARY_NAME ZOBRIT_JPEG_LIBRARY
#define GIF_LIBRARY_NAME ZOBRIT_GIF_LIBRARY
jpeg_api jpeg;
gif_api gif_decoder;
bool jpeg_ready, gif_ready;
// #f turns the listed name into the symbol to look up, so the spelling in the list must match the
// library's export. The macro relies on parameters called api and library in the function that
// uses it.
#define DECODER_OPEN(f) \
    if (!(api->f = reinterpret_cast<decltype(&::f)>(platform_library_function(library, #f)))) return false;
// False when the library or any of its functions is missing: the format
// then stays refused, and the next image of it tries again.
bool open_jpeg(jpeg_api *api, const char *library) {
    // A failure part way leaves the earlier slots filled, which does no harm: the ready flag stays
    // false, the decoder is not used, and the next try writes every slot from the first again.
    JPEG_FUNCTIONS(DECODER_OPEN)
    return true;
}
bool open_gif(gif_api *api, const char *library) {
    GIF_FUNCTIONS(DECODER_OPEN)
    return true;
}
// Must succeed before anything is called through the jpeg table, whose slots are null until then.
// Once it has succeeded, later calls return at once without another lookup.
bool jpeg_open() {
    if (!jpeg_ready) jpeg_ready = open_jpeg(&jpeg, ZOBRIT_JPEG_LIBRARY);
    return jpeg_ready;
}
bool gif_open() {
    if (!gif_ready) gif_ready = open_gif(&gif_decoder, ZOBRIT_GIF_LIBRARY);
    return gif_ready;
}
#else
#define JPEG_LIBRARY_NAME "the JPEG decoder"
#define GIF_LIBRARY_NAME "the GIF decoder"
// Slots and initialisers expand from the same list, so each address lands in the slot of its own
// name whatever the order of the list.
#define DECODER_LINKED(f) &::f,
jpeg_api jpeg = {JPEG_FUNCTIONS(DECODER_LINKED)};
gif_api gif_decoder = {GIF_FUNCTIONS(DECODER_LINKED)};
bool jpeg_open() { return true; }
bool gif_open() { return true; }
#endif

// Indexed by plum_error, so the order must follow that enum. A code added there without a line
// here would leave a null pointer at the end of the array, which plum_get_error_text would hand
// out.
const char *const error_texts[PLUM_ERR_COUNT] = {
    "success",
    "no image data",
    "unknown image format",
    "image dimensions too large",
    "invalid or damaged image data",
    "out of memory",
    "invalid arguments",
    "image passes the pixel budget",
    "JPEG images need " JPEG_LIBRARY_NAME ", which cannot be opened",
    "GIF images need " GIF_LIBRARY_NAME ", which cannot be opened",
};

using pixel_buffer = std::unique_ptr<uint8_t, decltype(&free)>;

// Takes over the pixels: on success the image owns them, and when malloc fails the by-value buffer
// frees them on return, so callers have nothing to clean up. Both blocks come from the malloc
// family because plum_destroy_image releases them with free.
plum_image *make_image(uint32_t width, uint32_t height, pixel_buffer pixels) {
    plum_image *image = static_cast<plum_image *>(malloc(sizeof(plum_image)));
    if (!image) return nullptr;
    *image = {width, height, pixels.release()};
    return image;
}

// PLUM_OK, or why an image of this size is refused.
unsigned check_dimensions(uint64_t width, uint64_t height, uint64_t max_pixels) {
    if (width == 0 || height == 0) return PLUM_ERR_INVALID_FILE;
    // Testing the sides first keeps the product below from overflowing: it is at most 16384 *
    // 16384. With the full budget of 4096 * 4096 pixels, 16384 by 1024 just passes and 16384 by
    // 1025 is over.
    if (width > PLUM_MAX_DIMENSION || height > PLUM_MAX_DIMENSION) return PLUM_ERR_TOO_LARGE;
    if (width * height > max_pixels) return PLUM_ERR_OVER_BUDGET;
    return PLUM_OK;
}

// libpng reports through these; an error ends the decode by longjmp, and
// the caller turns it into one line of its own.
void png_error_quiet(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Does nothing, so a warning neither prints, as libpng's default handler would, nor stops the
// decode.
void png_warning_quiet(png_structp, png_const_charp) {}

// A read position in the caller's buffer, which is not copied. The position never passes size, so
// size - at cannot wrap round.
struct png_source {
    const unsigned char *data;
    size_t size;
    size_t at;
};

void png_read_memory(png_structp png, png_bytep out, size_t length) {
    auto *source = static_cast<png_source *>(png_get_io_ptr(png));
    // libpng expects the full length or an error, so a short file ends here through png_error,
    // which does not return.
    if (length > source->size - source->at) png_error(png, "read past the end");
    memcpy(out, source->data + source->at, length);
    source->at += length;
}

// Decodes with libpng's full API so that the samples come out as stored:
// palettes and low bit depths expanded, tRNS made alpha, grey made RGB,
// 16-bit samples scaled to 8, Adam7 undone, and no colour management
// (gAMA, sRGB, iCCP and cHRM are ignored): tiles must match their palette
// exactly whatever tool saved them.
plum_image *load_png(const void *buffer, size_t size, uint64_t max_pixels, unsigned *error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_quiet, png_warning_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        // Accepts a null png as well, so this one path serves the failure of either create call.
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = PLUM_ERR_NO_MEMORY;
        return nullptr;
    }
    png_source source = {static_cast<const unsigned char *>(buffer), size, 0};
    // Volatile: these change between setjmp and a possible longjmp.
    uint8_t *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    // Every png_error after this point lands here, with a nonzero value from setjmp. pixels and
    // rows are still null if the error came before their allocation, and free ignores null.
    if (setjmp(png_jmpbuf(png))) {
        free(pixels);
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        // A reason stored just before png_error, such as a refused size or lack of memory, is
        // kept. Anything else came from libpng and means a damaged file. This depends on the
        // caller having set *error to PLUM_OK beforehand.
        if (*error == PLUM_OK) *error = PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    png_set_read_fn(png, &source, png_read_memory);
    // libpng's own default limits would reject a very wide header as a plain error, reported as an
    // invalid file. Raised to the format's maximum, they let check_dimensions give the precise
    // reason.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);  // ours are checked below
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (unsigned refused = check_dimensions(width, height, max_pixels)) {
        *error = refused;
        png_error(png, "refused");
    }
    // Read before the transformations are set up, as it describes the file's samples. Palette
    // images need no grey conversion, since expanding them already yields RGB.
    const int color = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // no effect where alpha is already there
    // Makes png_read_image run all the Adam7 passes itself. Like the other png_set calls it has to
    // come before png_read_update_info, which works out the resulting row layout.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The buffer below is sized at four bytes a pixel, so a longer row would be written past its
    // end. This check ties the transformations above to that size.
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");
    pixels = static_cast<uint8_t *>(malloc(size_t(width) * height * 4));
    rows = static_cast<png_bytep *>(malloc(sizeof(png_bytep) * height));
    if (!pixels || !rows) {
        *error = PLUM_ERR_NO_MEMORY;
        png_error(png, "out of memory");
    }
    // The row pointers all lead into the one block, without padding: at a width of 10, row 3
    // starts at byte 120.
    for (uint32_t y = 0; y < height; y++) rows[y] = pixels + size_t(y) * width * 4;
    png_read_image(png, rows);
    // Reads the chunks after the pixels too, so damage there still refuses the image. pixels and
    // rows must stay allocated until this returns, because the error path frees both.
    png_read_end(png, nullptr);
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    plum_image *image = make_image(width, height, pixel_buffer(pixels, &free));
    if (!image) *error = PLUM_ERR_NO_MEMORY;
    return image;
}

// Decodes again, letting warnings pass: some writers leave stray bytes
// between segments, and the picture is whole all the same.
bool retry_past_warning(void *decoder, const unsigned char *bytes, size_t size, uint8_t *pixels, int width,
                        int height) {
    // Zero is a clean decode; a nonzero result still counts when the error is only a warning.
    // Without TJFLAG_STOPONWARNING the decoder carries on past the warning and overwrites the
    // whole buffer from the start.
    return jpeg.tjDecompress2(decoder, bytes, static_cast<unsigned long>(size), pixels, width, width * 4, height,
                         TJPF_RGBA, TJFLAG_LIMITSCANS) == 0 ||
           jpeg.tjGetErrorCode(decoder) != TJERR_FATAL;
}

plum_image *load_jpeg(const void *buffer, size_t size, uint64_t max_pixels, unsigned *error) {
    if (!jpeg_open()) {
        *error = PLUM_ERR_NO_JPEG_DECODER;
        return nullptr;
    }
    // decltype does not link against tjDestroy; the call itself goes through the table. The
    // deleter runs on every return below, and not at all when the handle is null.
    std::unique_ptr<void, decltype(&tjDestroy)> decoder(jpeg.tjInitDecompress(), jpeg.tjDestroy);
    if (!decoder) {
        *error = PLUM_ERR_NO_MEMORY;
        return nullptr;
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto *bytes = static_cast<const unsigned char *>(buffer);
    // TurboJPEG takes the size as unsigned long, which is 32 bits on some platforms, where a
    // larger size would be cut short by the cast.
    if (size > 0xFFFFFFFFu ||
        jpeg.tjDecompressHeader3(decoder.get(), bytes, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0) {
        *error = PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    // A negative size cast to uint64_t would become huge and be reported as too large; as zero it
    // is reported as an invalid file.
    if (width < 0 || height < 0) width = height = 0;
    if (unsigned refused = check_dimensions(uint64_t(width), uint64_t(height), max_pixels)) {
        *error = refused;
        return nullptr;
    }
    pixel_buffer pixels(static_cast<uint8_t *>(malloc(size_t(width) * height * 4)), &free);
    if (!pixels) {
        *error = PLUM_ERR_NO_MEMORY;
        return nullptr;
    }
    // Warnings about stray bytes still give the whole picture and are
    // accepted; data that ends before the pixels do is damaged, whether
    // libjpeg says "Premature end of JPEG file" or "premature end of data
    // segment" (a scan cut before its end marker).
    if (jpeg.tjDecompress2(decoder.get(), bytes, static_cast<unsigned long>(size), pixels.get(), width,
                      width * 4, height, TJPF_RGBA, TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0) {
        // Fetched before any retry, since another decode on the same handle replaces the message.
        const char *why = jpeg.tjGetErrorStr2(decoder.get());
        // The missing first letter lets one search match both "Premature" and "premature". The
        // order matters: the retry accepts warnings of every sort, so truncated data has to be
        // ruled out before it.
        if (jpeg.tjGetErrorCode(decoder.get()) == TJERR_FATAL || strstr(why, "remature end") ||
            !retry_past_warning(decoder.get(), bytes, size, pixels.get(), width, height)) {
            *error = PLUM_ERR_INVALID_FILE;
            return nullptr;
        }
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

// Gives at most what is left, and 0 at the end of the data. giflib compares the count with what it
// asked for and turns a short read into its own error.
int gif_read(GifFileType *gif, GifByteType *out, int length) {
    auto *source = static_cast<gif_source *>(gif->UserData);
    size_t left = source->size - source->at;
    size_t n = length < 0 ? 0 : size_t(length) < left ? size_t(length) : left;
    memcpy(out, source->data + source->at, n);
    source->at += n;
    return int(n);
}

// Fits DGifCloseFile, which also wants a place for an error code, to the one-argument deleter that
// unique_ptr calls.
void gif_close(GifFileType *gif) {
    int ignored;
    gif_decoder.DGifCloseFile(gif, &ignored);
}

// The first image of the file, placed on the logical screen (transparent
// elsewhere) and clipped to it; the graphics control block before it gives
// its transparent colour.
plum_image *load_gif(const void *buffer, size_t size, uint64_t max_pixels, unsigned *error) {
    // giflib keeps a pointer to this for all its reads, so it is declared before the handle and
    // thus outlives it.
    gif_source source = {static_cast<const unsigned char *>(buffer), size, 0};
    int open_error = 0;
    if (!gif_open()) {
        *error = PLUM_ERR_NO_GIF_DECODER;
        return nullptr;
    }
    std::unique_ptr<GifFileType, decltype(&gif_close)> gif(gif_decoder.DGifOpen(&source, gif_read, &open_error),
                                                            &gif_close);
    if (!gif) {
        *error = open_error == D_GIF_ERR_NOT_ENOUGH_MEM ? PLUM_ERR_NO_MEMORY : PLUM_ERR_INVALID_FILE;
        return nullptr;
    }
    // DGifOpen has already read the screen descriptor, so the size is known before any record is.
    const uint32_t screen_width = uint32_t(gif->SWidth), screen_height = uint32_t(gif->SHeight);
    if (unsigned refused = check_dimensions(screen_width, screen_height, max_pixels)) {
        *error = refused;
        return nullptr;
    }
    // -1 means no transparent colour: indices run from 0 to 255, so it matches none.
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        // Reaching the terminator here means the file held no image, as the loop ends at the first
        // one.
        if (gif_decoder.DGifGetRecordType(gif.get(), &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) {
            *error = PLUM_ERR_INVALID_FILE;
            return nullptr;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *block;
            if (gif_decoder.DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                *error = PLUM_ERR_INVALID_FILE;
                return nullptr;
            }
            bool first = true;
            while (block) {
                // block[0] is the length of the data after it, so at least 4 is needed for
                // block[4] to exist. Bit 0 of the flags says whether that index counts; a later
                // control block with the bit clear cancels an earlier colour.
                if (first && code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4)
                    transparent = (block[1] & 1) ? block[4] : -1;
                first = false;
                // Sub-blocks must be read to the end, where block becomes null, before the next
                // record can be read.
                if (gif_decoder.DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    *error = PLUM_ERR_INVALID_FILE;
                    return nullptr;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (gif_decoder.DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            *error = PLUM_ERR_INVALID_FILE;
            return nullptr;
        }
        break;
    }
    const GifImageDesc &desc = gif->Image;
    // An image's own palette goes before the file's shared one; either may be absent, and with
    // neither the image is refused below.
    const ColorMapObject *colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    // The image's size is checked apart from the screen's because it may be larger. It sets the
    // length of the line buffer and the number of rows decoded, even where they are clipped.
    unsigned refused = desc.Width <= 0 || desc.Height <= 0 || !colors
                           ? unsigned(PLUM_ERR_INVALID_FILE)
                           : check_dimensions(uint32_t(desc.Width), uint32_t(desc.Height), max_pixels);
    if (refused) {
        *error = refused;
        return nullptr;
    }
    const size_t pixel_bytes = size_t(screen_width) * screen_height * 4;
    // Zeroed memory is transparent black, so pixels that are skipped or lie outside the image need
    // no writing.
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
            if (gif_decoder.DGifGetLine(gif.get(), line.get(), desc.Width) == GIF_ERROR) {
                *error = PLUM_ERR_INVALID_FILE;
                return nullptr;
            }
            int64_t y = int64_t(desc.Top) + row;
            // Skipped only after DGifGetLine, since rows are one compressed stream and have to be
            // read in order even when off the screen.
            if (y >= screen_height) continue;
            for (int column = 0; column < desc.Width; column++) {
                int64_t x = int64_t(desc.Left) + column;
                int index = line[size_t(column)];
                // An index beyond the palette is left transparent rather than read past the colour
                // table.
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
    return plum_load_image_within(buffer, size, flags, PLUM_MAX_PIXELS, error);
}

plum_image *plum_load_image_within(const void *buffer, size_t size, unsigned flags, uint64_t max_pixels,
                                   unsigned *error) {
    // A caller can only tighten the budget, never raise it.
    if (max_pixels > PLUM_MAX_PIXELS) max_pixels = PLUM_MAX_PIXELS;
    unsigned ignored;
    // Gives the decoders a place to write, so they need not test for a null error.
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
    *error = PLUM_OK;
    // The size test comes first so that memcmp stays within the buffer. *error is already PLUM_OK
    // here, which load_png's error path relies on.
    if (size >= 8 && memcmp(bytes, png_magic, 8) == 0) return load_png(buffer, size, max_pixels, error);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return load_jpeg(buffer, size, max_pixels, error);
    if (size >= 6 && (memcmp(bytes, "GIF87a", 6) == 0 || memcmp(bytes, "GIF89a", 6) == 0))
        return load_gif(buffer, size, max_pixels, error);
    *error = PLUM_ERR_UNKNOWN_FORMAT;
    return nullptr;
}

const char *plum_get_error_text(unsigned error) {
    return error < PLUM_ERR_COUNT ? error_texts[error] : "unknown error";
}

void plum_destroy_image(plum_image *image) {
    // Null is accepted, so the result of a failed load can be passed without a test.
    if (!image) return;
    free(image->data);
    free(image);
}

namespace {

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// The string needs no flushing, but libpng has to be given a function: with null it would fall
// back to its own, which treats the io pointer as a FILE.
void no_flush(png_structp) {}

}  // namespace

int plum_store_png(const uint8_t *pixels, uint32_t width, uint32_t height, std::string *out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 1;
    }
    // Errors from any png call below come back here, including a zero width or height, which
    // png_set_IHDR rejects. *out may then hold the part written so far.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 1;
    }
    out->clear();
    // Must come before png_write_info, the first call that produces bytes.
    png_set_write_fn(png, out, append_png_bytes, no_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++) png_write_row(png, pixels + size_t(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// SPDX-License-Identifier: Zlib
// A few kilobytes of pack never make the game hold gigabytes: crafted packs
// run through the real program, with its peak memory measured.
#include "fixture.h"

#include <gif_lib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void put_be32(std::string &out, uint32_t v) {
    for (int i = 3; i >= 0; i--) out.push_back(char(v >> (8 * i)));
}

void png_chunk(std::string &out, const char *type, const std::string &data) {
    put_be32(out, uint32_t(data.size()));
    std::string body = type + data;
    out += body;
    put_be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

// A valid RGBA PNG of the given size whose pixels are all zero, deflated a
// row at a time so that the test never holds the pixels either.
std::string png_all_zero(uint32_t width, uint32_t height) {
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string idat;
    std::string row(size_t(width) * 4 + 1, '\0'), chunk(1 << 16, '\0');
    z_stream z = {};
    deflateInit(&z, 9);
    for (uint32_t y = 0; y <= height; y++) {
        z.next_in = reinterpret_cast<Bytef *>(row.data());
        z.avail_in = y < height ? uInt(row.size()) : 0;
        int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            idat.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
    }
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    png_chunk(png, "IHDR", ihdr);
    png_chunk(png, "IDAT", idat);
    png_chunk(png, "IEND", "");
    return png;
}

// A baseline JPEG whose frame header claims width x height and whose data
// ends right after the scan header: no scan data at all.
std::string jpeg_without_scan(uint16_t width, uint16_t height) {
    std::string out = jpeg_solid(8, 8, 128, 128, 128);
    size_t sof = out.find("\xFF\xC0");
    out[sof + 5] = char(height >> 8), out[sof + 6] = char(height);
    out[sof + 7] = char(width >> 8), out[sof + 8] = char(width);
    size_t sos = out.find("\xFF\xDA");
    size_t sos_length = size_t(uint8_t(out[sos + 2])) << 8 | uint8_t(out[sos + 3]);
    return out.substr(0, sos + 2 + sos_length);
}

int gif_append(GifFileType *gif, const GifByteType *data, int length) {
    static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(data), size_t(length));
    return length;
}

// A GIF whose logical screen is width x height, holding one 1x1 frame.
std::string gif_huge_screen(int width, int height) {
    std::string out;
    int error;
    GifFileType *gif = EGifOpen(&out, gif_append, &error);
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 0}};
    ColorMapObject *map = GifMakeMapObject(2, colours);
    EGifPutScreenDesc(gif, width, height, 1, 0, map);
    EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
    GifPixelType pixel = 0;
    EGifPutLine(gif, &pixel, 1);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

std::string map_of(uint32_t width, uint32_t height, uint32_t layers) {
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.width = width, layout.height = height;
    layout.layers.assign(layers, std::vector<uint8_t>(size_t(width) * height, 0));
    return map_bytes(layout);
}

// A pack with one 1024x1024 map (a layer on its memory budget) of opaque
// tiles, under an edge tileset of edge_height pixels, all opaque too. The
// map's walker is refused, so a map that loads ends the program at once.
std::string opaque_level(uint32_t edge_height) {
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.has_edges = edge_height > 0;
    layout.edge = {edge_height, "e"};
    layout.width = 1024, layout.height = 1024;
    layout.layers = {std::vector<uint8_t>(1024 * 1024, 0)};
    layout.entities = entity_group("walker", {{"size", "big"}});
    return zip_archive({{"untitled.map", map_bytes(layout), 8},
                        {"t.png", png_solid(128, 8, 0xFF0000FF)},
                        {"e.png", png_solid(128, edge_height ? edge_height : 8, 0x00FF00FF)}});
}

// n deflated members named z00.map, z01.map, ... each of 64 MiB of zeros,
// copied from one so that the test never holds more than one of them.
std::string many_zero_maps(int n) {
    const std::string one = zip_archive({{"z00.map", std::string(64 << 20, '\0'), 8}});
    auto u32_at = [](const std::string &s, size_t at) {
        return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
               uint32_t(uint8_t(s[at + 3])) << 24;
    };
    auto set_u32 = [](std::string &s, size_t at, uint32_t v) {
        for (int b = 0; b < 4; b++) s[at + size_t(b)] = char(v >> (8 * b));
    };
    const size_t local_size = u32_at(one, one.size() - 6);  // the directory's offset
    const std::string local = one.substr(0, local_size), central = one.substr(local_size, 46 + 7);
    std::string records, directory;
    for (int i = 0; i < n; i++) {
        char name[8];
        snprintf(name, sizeof name, "z%02d.map", i);
        std::string l = local, c = central;
        l.replace(30, 7, name);
        c.replace(46, 7, name);
        set_u32(c, 42, uint32_t(records.size()));
        records += l;
        directory += c;
    }
    std::string footer = one.substr(one.size() - 22);
    footer[8] = footer[10] = char(n), footer[9] = footer[11] = 0;
    set_u32(footer, 12, uint32_t(directory.size()));
    set_u32(footer, 16, uint32_t(records.size()));
    return records + directory + footer;
}

}  // namespace

TEST(Budgets, CraftedPacksAreRefusedWithoutHoldingGigabytes) {
    struct {
        const char *what;
        std::string pack;
        std::string message;  // the first line the program prints
        long peak_mib;        // at most
    } cases[] = {
        // Four fill the budget; the fifth passes it.
        {"5 maps of 64 MiB of zeros", many_zero_maps(5),
         "error: PACK: z04.map: member data passes the budget of 256 MiB for all packs\n", 400},
        // A word is held for each line: 65 Mi lines would hold 260 MiB.
        {"a collision table of 65 Mi empty lines", zip_archive({{"t.col", std::string(65 << 20, '\n'), 8}}),
         "error: PACK: t.col: member data passes the budget of 256 MiB for all packs\n", 200},
        // One row more than the 4096x4096 an image may hold.
        {"PNG claiming 4096x4097", zip_archive({{"big.png", png_all_zero(4096, 4097), 8}}),
         "error: big.png: image passes the budget of 16 Mi pixels for one image\n", 150},
        {"JPEG claiming 4096x4097 with no scan", zip_archive({{"big.jpg", jpeg_without_scan(4096, 4097)}}),
         "error: big.jpg: image passes the budget of 16 Mi pixels for one image\n", 150},
        {"GIF screen 4096x4097", zip_archive({{"big.gif", gif_huge_screen(4096, 4097)}}),
         "error: big.gif: image passes the budget of 16 Mi pixels for one image\n", 150},
        {"map of 2048x2048 tiles, 3 layers", zip_archive({{"untitled.map", map_of(2048, 2048, 3), 8}}),
         "error: map layers need 3072 MiB, more than the budget of 256 MiB\n", 300},
        // Drawn a copy at a time, with the renderer's queue kept short.
        {"1 Mi opaque cells", opaque_level(0),
         "error: level untitled: walker at (?, ?): property \"size\" is not known to walker\n", 400},
        // 256 opaque edge types would each draw at every corner.
        {"1 Mi cells under 256 opaque edge types", opaque_level(2048),
         "error: map layers need 268960000 tile draws, more than the budget of 8 Mi\n", 100},
    };
    for (const auto &c : cases) {
        std::string path = temp_file("budget.res", c.pack);
        program_result r = run_program({path});
        unlink(path.c_str());
        EXPECT_EQ(r.status, 1) << c.what;
        std::string message = c.message;
        if (message.rfind("error: PACK: ", 0) == 0) message.replace(7, 4, path);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), message) << c.what << ": " << r.err;
        EXPECT_LT(r.peak_kb, c.peak_mib * 1024) << c.what;
    }
}

TEST(Budgets, APackIsNeverHeldWholeInMemoryWhateverItsSize) {
    // A small pack is read whole; a large one is mapped and its pages given
    // back as the loader reads on. Either way the pack is taken (its member
    // checked) and fails only for want of a level.
    struct {
        const char *what;
        size_t member_bytes;
        long peak_mib;  // at most
    } cases[] = {{"a pack of 10 MiB", size_t(10) << 20, 60}, {"a pack of 160 MiB", size_t(160) << 20, 80}};
    for (const auto &c : cases) {
        std::string path = temp_file("large.res", zip_archive({{"notes.bin", std::string(c.member_bytes, 'x')}}));
        program_result r = run_program({path});
        unlink(path.c_str());
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "error: level untitled: no pack holds it\n") << c.what;
        EXPECT_LT(r.peak_kb, c.peak_mib * 1024) << c.what;
    }
}

TEST(Budgets, ImagesTogetherStayWithinTheirBudget) {
    // Five images of 16 Mi pixels each: the fifth passes 64 Mi pixels in all.
    std::vector<zip_member> images;
    std::string png = png_all_zero(4096, 4096);
    for (int i = 0; i < 5; i++) images.push_back({"i" + std::to_string(i) + ".png", png});
    std::string path = temp_file("images.res", zip_archive(images));
    program_result r = run_program({path});
    unlink(path.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find("info: ")), "error: i4.png: images pass the budget of 64 Mi pixels for all packs\n"
                                                  "error: level untitled: no pack holds it\n"
                                                  "failed to load initial tilemap\n");
}


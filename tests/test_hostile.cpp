// SPDX-License-Identifier: Zlib
// Damaged and malicious packs, maps, mappings and arguments, run through the
// game and the tools as a player or a modder would run them: whatever they
// hold, what the programs print stays a few short lines of plain text.
#include "fixture.h"
#include "util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads four bytes, lowest first, the order ZIP stores its numbers in; at + 3 must lie within s.
// Each char goes through uint8_t because char may be signed: a byte of 0x80 would otherwise widen
// to 0xFFFFFF80 and set all the higher bits.
uint32_t u32_at(const std::string &s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
// Appends the low byte first: 0x1234 becomes 0x34, 0x12. put32 is two of these, low half first.
void put16(std::string &s, uint16_t v) { s += char(v), s += char(v >> 8); }
void put32(std::string &s, uint32_t v) { put16(s, uint16_t(v)), put16(s, uint16_t(v >> 16)); }

// The members of a ZIP archive, up to its central directory.
std::string records_of(const std::string &archive) { return archive.substr(0, u32_at(archive, archive.size() - 6)); }

// An archive of the local records in body with one directory record for
// each offset given: several may name one record, or a record inside
// another's data.
std::string with_directory(const std::string &body, const std::vector<size_t> &offsets) {
    std::string directory;
    for (size_t at : offsets) {
        // A local record keeps its name's length at byte 26 and the name itself from byte 30, so
        // each offset must point at a whole local header in body; nothing here checks that.
        const size_t name_length = uint8_t(body[at + 26]) | uint8_t(body[at + 27]) << 8;
        directory += "PK\1\2";
        put16(directory, 20);
        // One copy of 22 bytes serves because both kinds of record keep these fields in the same
        // order, at 4 in the local one and at 6 in the directory.
        directory += body.substr(at + 4, 22);  // version needed to the sizes, as the local record says
        put16(directory, uint16_t(name_length));
        // No extra field, no comment, first disk, no attributes; the 32 bits after them are the
        // external attributes.
        put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0);
        put32(directory, 0);
        // The entry finds its data by this offset alone, so a repeated offset makes two members of
        // one stream.
        put32(directory, uint32_t(at));
        directory += body.substr(at + 30, name_length);
    }
    // The end record: the count stands twice, for this disk and for the whole archive, and the
    // directory starts where body ends. With the comment length of 0 last, that offset sits six
    // bytes before the end, where records_of looks for it.
    std::string footer = "PK\5\6";
    put16(footer, 0), put16(footer, 0);
    put16(footer, uint16_t(offsets.size())), put16(footer, uint16_t(offsets.size()));
    put32(footer, uint32_t(directory.size()));
    put32(footer, uint32_t(body.size()));
    put16(footer, 0);
    return body + directory + footer;
}

// The format must take exactly one int: "i%04d.png" with 2000 gives i0000.png to i1999.png, each
// holding the same data. A name past 63 characters would be cut.
std::vector<zip_member> numbered(const char *format, int count, const std::string &data) {
    std::vector<zip_member> members;
    for (int i = 0; i < count; i++) {
        char name[64];
        snprintf(name, sizeof name, format, i);
        members.push_back({name, data});
    }
    return members;
}

// Only the data chunk's length is false. The RIFF size stays true to the bytes that follow it: 4
// for "WAVE", 24 for the format chunk, 8 for the data header and 64 samples, 100 in all.
std::string wav_declaring(uint32_t declared) {
    std::string w = "RIFF";
    put32(w, 36 + 64);
    w += "WAVEfmt ";
    // A 16-byte format chunk: PCM, one channel, 8000 samples and 8000 bytes a second, 1 byte a
    // frame, 8 bits a sample.
    put32(w, 16), put16(w, 1), put16(w, 1), put32(w, 8000), put32(w, 8000), put16(w, 1), put16(w, 8);
    w += "data";
    put32(w, declared);
    return w + std::string(64, '\x80');
}

// A map of two tiles in one row. Both arguments go in unescaped, so a case has to hand over text
// that is still well-formed XML.
std::string tmx(const std::string &csv, const std::string &objects = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<map version=\"1.10\" orientation=\"orthogonal\" width=\"2\" height=\"1\" tilewidth=\"8\" "
           "tileheight=\"8\" infinite=\"0\">\n"
           " <layer id=\"1\" name=\"middle\" width=\"2\" height=\"1\"><data encoding=\"csv\">" + csv + "</data></layer>\n" +
           objects + "</map>\n";
}

}  // namespace

TEST(Hostile, WhateverTheFilesHoldTheProgramsPrintAFewShortPlainLines) {
    const std::string dir = testing::TempDir() + "zobrit-hostile-" + std::to_string(getpid());
    fs::create_directories(dir);
    const std::string long_value(100000, 'n');
    const std::string image_stream = records_of(zip_archive({{"i.png", std::string(64 << 20, '\0'), 8}}));
    const std::string image = records_of(zip_archive({{"b.png", png_solid(8, 8, 0xFF0000FF)}}));
    // The data of a.txt is a complete local record for b.png. Its own header takes 30 bytes and
    // its name 5, so the inner record starts at 35, the second offset its case gives to
    // with_directory.
    const std::string holder = records_of(zip_archive({{"a.txt", image}}));
    // A case fills pack or map, or neither when the arguments alone are under test.
    const struct {
        const char *what, *program;
        std::vector<std::string> args;  // "PACK" and "MAP" stand for the case's file
        std::string pack, map_name, map;
        // Looked for as plain text in the error output, so it may run over a newline: ending in
        // "\nloading " proves that nothing more was said between the message and the next step.
        std::string line;  // a line the run prints
    } cases[] = {
        {"2,000 empty images", "zobrit", {"PACK"}, zip_archive(numbered("i%04d.png", 2000, "")), "", "",
         "warn: images that cannot be used: 1990 more like this"},
        {"2,000 empty images, checked", "zobrit-pack", {"--check", "PACK"}, zip_archive(numbered("i%04d.png", 2000, "")),
         "", "", "more images the game skips"},
        {"1,000 collision tables without a final newline", "zobrit", {"PACK"},
         zip_archive(numbered("t%04d.col", 1000, "solid")), "", "",
         "warn: collision tables without a final newline: 990 more like this"},
        {"60 records of one 64 MiB stream", "zobrit", {"PACK"}, with_directory(image_stream, std::vector<size_t>(60, 0)),
         "", "", "case.res: i.png: its data is another member's\nloading "},
        {"60 records of one 64 MiB stream, checked", "zobrit-pack", {"--check", "PACK"},
         with_directory(image_stream, std::vector<size_t>(60, 0)), "", "", "its data is another member's"},
        {"an image inside another member's data", "zobrit", {"PACK"}, with_directory(holder, {0, 30 + 5}), "", "",
         "case.res: b.png: its data overlaps another member's\nloading "},
        {"a WAV declaring 1 GB, checked", "zobrit-pack", {"--check", "PACK"},
         zip_archive({{"sfx/jump.wav", wav_declaring(uint32_t(1) << 30)}}), "", "",
         "sfx/jump.wav: its data chunk declares 1073741824 bytes but holds 64: only those play"},
        {"an extension of control bytes, checked", "zobrit-pack", {"--check", "PACK"},
         zip_archive({{"b.\x1b[2J", "b"}}), "", "",
         "the game does not know the extension \".\\x1b[2J\""},
        {"an extension of 60,000 characters, checked", "zobrit-pack", {"--check", "PACK"},
         zip_archive({{"a." + std::string(60000, 'x'), "a"}}), "", "",
         "the game does not know the extension \"." + std::string(40, 'x') + "..." + std::string(37, 'x') + "\""},
        {"an unknown option of 5,000 characters", "zobrit", {"--" + std::string(5000, 'o')}, "", "", "",
         "unrecognized option '--" + std::string(38, 'o') + "..." + std::string(37, 'o') + "'"},
        {"a pack path of 400 characters", "zobrit", {dir + "/" + std::string(200, 'p') + "/" + std::string(199, 'q')},
         "", "", "", "qqqqqqqqqqqqqqqqqqqq"},
        {"a CSV item of 100,000 characters", "zobrit-mapc", {"MAP", "out.map"}, "", "level.tmx", tmx("1," + long_value),
         "\"" + std::string(40, 'n') + "..." + std::string(37, 'n') + "\" is not a tile id"},
        {"an object name of 100,000 characters", "zobrit-mapc", {"MAP", "out.map"}, "", "level.tmx",
         tmx("0,0", "<objectgroup id=\"2\" name=\"things\"><object id=\"1\" name=\"" + long_value +
                        "\" class=\"Walkr\" x=\"0\" y=\"0\"/></objectgroup>\n"),
         "\"" + std::string(40, 'n') + "..." + std::string(37, 'n') + "\": class \"Walkr\" is not a kind"},
        {"a JSON string of lone surrogates", "zobrit-mapc", {"MAP", "out.map"}, "", "level.tmj",
         "{\"type\": \"map\", \"name\": \"" + std::string(300, 'j') + std::string("\\ud800\\ud800") + long_value + "\"}",
         "level.tmj: not a Tiled map: JSON that cannot be read at byte "},
    };
    for (const auto &c : cases) {
        const std::string pack = dir + "/case.res", map = dir + "/" + c.map_name;
        if (!c.pack.empty() || !c.map.empty()) {
            // "wb" empties what the last case left under the same name; the expected lines name
            // case.res, so the name has to stay.
            FILE *f = std::fopen(c.pack.empty() ? map.c_str() : pack.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            const std::string &bytes = c.pack.empty() ? c.map : c.pack;
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        std::vector<std::string> args;
        // The output map goes into the test's own folder too, so that the removal at the end takes
        // it along.
        for (const std::string &a : c.args)
            args.push_back(a == "PACK" ? pack : a == "MAP" ? map : a == "out.map" ? dir + "/out.map" : a);
        const program_result r = run_program(args, 60, c.program);
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << c.what << ":\n" << r.err;
        // Sixty unpacked copies of the 64 MiB stream would take 3840 MiB, so a program that kept
        // one for each record would go far past this.
        EXPECT_LT(r.peak_kb, 400 * 1024) << c.what;
        size_t lines = 0;
        for (size_t start = 0; start < r.err.size(); lines++) {
            const size_t end = r.err.find('\n', start);
            // On a last line without a newline, end is npos and the length huge; substr cuts it at
            // the end of the text.
            const std::string line = r.err.substr(start, end - start);
            EXPECT_LE(line.size(), LINE_MAX_CHARS + 3) << c.what << ": " << line.substr(0, 200);
            // A line with nothing to escape comes back as it was. One control byte grows to four
            // characters, as in \x1b, so the limit of four times the size leaves room for the
            // worst line.
            EXPECT_EQ(util_escaped(line, line.size() * 4), line) << c.what << ": control bytes";
            start = end == std::string::npos ? r.err.size() : end + 1;
        }
        // 2,000 bad images fit because the game names ten and sums up the other 1990 in one line.
        EXPECT_LE(lines, 40u) << c.what << ":\n" << r.err;
    }
    fs::remove_all(dir);
}

// SPDX-License-Identifier: Zlib
// The replay reader: any bytes are refused with a cause or read whole, and
// a header read back from its own bytes is the same header.
#include "replay.h"
#include "util.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    replay_file parsed;
    why_buffer why = {};
    if (replay_parse(data, size, &parsed, &why)) {
        if (!why.text[0]) abort();  // a refusal always says why
        return 0;
    }
    const std::string again = replay_header_bytes(parsed.header);
    replay_file reread;
    if (replay_parse(reinterpret_cast<const unsigned char *>(again.data()), again.size(), &reread, &why)) abort();
    const replay_header &a = parsed.header, &b = reread.header;
    if (a.game_version != b.game_version || a.level != b.level || a.at_x != b.at_x || a.at_y != b.at_y ||
        a.packs.size() != b.packs.size() || reread.ticks != 0 || reread.ended)
        abort();
    for (size_t i = 0; i < a.packs.size(); i++)
        if (a.packs[i].name != b.packs[i].name || a.packs[i].crc != b.packs[i].crc) abort();
    return 0;
}

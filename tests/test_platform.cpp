// SPDX-License-Identifier: Zlib
#include "platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t KIB = size_t(1) << 10, MIB = size_t(1) << 20;

// A pattern that tells every byte's place.
unsigned char pattern(size_t i) { return static_cast<unsigned char>(i * 131 + (i >> 12)); }

void fill(void *block, size_t size) {
    auto *bytes = static_cast<unsigned char *>(block);
    for (size_t i = 0; i < size; i++) bytes[i] = pattern(i);
}

size_t first_wrong(const void *block, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; i++)
        if (bytes[i] != pattern(i)) return i;
    return SIZE_MAX;
}

}  // namespace

TEST(Platform, SdlsBlocksKeepTheirBytesWhenTheyGrowOrShrinkAcrossTheLargePageSize) {
    const platform_allocator *a = platform_sdl_allocator();
    ASSERT_NE(a, nullptr);
    // Small blocks come from the heap, large ones (64 KiB and more) from
    // mappings of their own, with large pages from 2 MiB: every move between
    // them keeps the bytes.
    const struct {
        size_t from, to;
    } moves[] = {
        {100, 5000},          {5000, 100},               // the heap
        {100, 3 * MIB},       {3 * MIB, 100},            // heap to mapping and back
        {3 * MIB, 17 * MIB},  {17 * MIB, 2 * MIB},       // mapping to mapping
        {64 * KIB - 1, 64 * KIB}, {64 * KIB, 64 * KIB - 1},  // either side of the line
        {2 * MIB - 1, 2 * MIB},   {2 * MIB, 2 * MIB - 1},    // and of a large page
    };
    for (const auto &m : moves) {
        void *block = a->allocate(m.from);
        ASSERT_NE(block, nullptr) << m.from;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << m.from;
        fill(block, m.from);
        void *moved = a->resize(block, m.to);
        ASSERT_NE(moved, nullptr) << m.from << " to " << m.to;
        EXPECT_EQ(first_wrong(moved, std::min(m.from, m.to)), SIZE_MAX) << m.from << " to " << m.to;
        fill(moved, m.to);  // all of it is the block's to write
        a->release(moved);
    }
    // Zeroed blocks are zero on both sides of the line; a null block grows
    // as a new one; sizes that wrap round are refused.
    for (size_t size : {size_t(64), 4 * MIB}) {
        auto *zeroed = static_cast<unsigned char *>(a->allocate_zeroed(size / 4, 4));
        ASSERT_NE(zeroed, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(zeroed, zeroed + size), std::vector<unsigned char>(size, 0)) << size;
        a->release(zeroed);
    }
    void *fresh = a->resize(nullptr, 3 * MIB);
    ASSERT_NE(fresh, nullptr);
    fill(fresh, 3 * MIB);
    a->release(fresh);
    a->release(nullptr);
    EXPECT_EQ(a->allocate(SIZE_MAX - 4), nullptr);
    EXPECT_EQ(a->allocate_zeroed(SIZE_MAX / 2, 3), nullptr);
}

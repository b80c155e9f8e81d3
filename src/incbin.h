// SPDX-License-Identifier: Zlib
// Embeds a file in the program as a byte array between two symbols:
// INCBIN(name, "path") defines name[] and name_end[].
#pragma once

#define INCBIN_STRINGIFY(x) #x
#if defined(__EMSCRIPTEN__)
// WebAssembly objects name each data section and give every symbol a type
// and a size; both symbols share one section, so they stay adjacent.
#define INCBIN(symbol, path)                                                   \
    __asm__(".section .rodata." INCBIN_STRINGIFY(symbol) ",\"\",@\n"          \
            ".global " INCBIN_STRINGIFY(symbol) "\n"                           \
            ".type " INCBIN_STRINGIFY(symbol) ",@object\n"                     \
            INCBIN_STRINGIFY(symbol) ":\n"                                     \
            ".incbin \"" path "\"\n"                                           \
            ".size " INCBIN_STRINGIFY(symbol) ", . - " INCBIN_STRINGIFY(symbol) "\n" \
            ".global " INCBIN_STRINGIFY(symbol) "_end\n"                       \
            ".type " INCBIN_STRINGIFY(symbol) "_end,@object\n"                 \
            INCBIN_STRINGIFY(symbol) "_end:\n"                                 \
            ".byte 0\n"                                                        \
            ".size " INCBIN_STRINGIFY(symbol) "_end, 1\n");                    \
    extern "C" const unsigned char symbol[];                                   \
    extern "C" const unsigned char symbol##_end[]
#elif defined(_WIN32) || defined(__linux__)
#if defined(_WIN32)
// PE/COFF names its read-only data .rdata and takes the flags as a string.
#define INCBIN_SECTION ".section .rdata,\"dr\"\n"
#define INCBIN_BACK ".text\n"  // COFF has no .previous
#else
// ELF.
#define INCBIN_SECTION ".section .rodata\n"
#define INCBIN_BACK ".previous\n"
#endif
#define INCBIN(symbol, path)                                                   \
    __asm__(INCBIN_SECTION                                               \
            ".global " INCBIN_STRINGIFY(symbol) "\n"                           \
            ".balign 16\n" INCBIN_STRINGIFY(symbol) ":\n"                      \
            ".incbin \"" path "\"\n"                                           \
            ".global " INCBIN_STRINGIFY(symbol) "_end\n"                       \
            INCBIN_STRINGIFY(symbol) "_end:\n"                                 \
            ".byte 0\n"                                                        \
            INCBIN_BACK);                                                    \
    extern "C" const unsigned char symbol[];                                   \
    extern "C" const unsigned char symbol##_end[]
#else
#error "no way to embed a file for this system"
#endif

// Embeds a file in the program as a byte array between two symbols:
// INCBIN(name, "path") defines name[] and name_end[].
#pragma once

#define INCBIN_STRINGIFY(x) #x
#define INCBIN(symbol, path)                                                   \
    __asm__(".section .rodata\n"                                               \
            ".global " INCBIN_STRINGIFY(symbol) "\n"                           \
            ".balign 16\n" INCBIN_STRINGIFY(symbol) ":\n"                      \
            ".incbin \"" path "\"\n"                                           \
            ".global " INCBIN_STRINGIFY(symbol) "_end\n"                       \
            INCBIN_STRINGIFY(symbol) "_end:\n"                                 \
            ".byte 0\n"                                                        \
            ".previous\n");                                                    \
    extern "C" const unsigned char symbol[];                                   \
    extern "C" const unsigned char symbol##_end[]

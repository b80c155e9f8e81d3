// SPDX-License-Identifier: Zlib
#include "main.h"
#include "platform.h"

// Runs platform_memory_init before game_main, whose result becomes the exit status.
int main(int argc, char **argv) {
    platform_memory_init();
    return game_main(argc, argv);
}

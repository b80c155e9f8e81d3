// SPDX-License-Identifier: Zlib
/* Preloaded into a program to time its start: at the first presented frame
   it writes the monotonic clock (nanoseconds) and the peak resident size
   (kB) to the file named by ZOBRIT_BENCH_STAMP and ends the process. */
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

void SDL_RenderPresent(SDL_Renderer *renderer) {
    void (*real)(SDL_Renderer *) = (void (*)(SDL_Renderer *))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char *path = getenv("ZOBRIT_BENCH_STAMP");
    FILE *f = path ? fopen(path, "w") : NULL;
    if (f) {
        /* The clock, then the peak resident size so far in kB. */
        long peak_kb = 0;
        FILE *status = fopen("/proc/self/status", "r");
        char line[256];
        while (status && fgets(line, sizeof line, status))
            if (sscanf(line, "VmHWM: %ld kB", &peak_kb) == 1) break;
        if (status) fclose(status);
        fprintf(f, "%lld %ld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, peak_kb);
        fclose(f);
    }
    _exit(0);
}

#include "platform.h"

#include "util.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *platform_open_regular(const char *path, uint64_t *size_out) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        perror("fopen");
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "error: %s: not a regular file\n", util_printable(path).text);
        close(fd);
        return nullptr;
    }
    // Back to ordinary blocking reads for the file itself.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "rb");
    if (!file) {
        perror("fopen");
        close(fd);
        return nullptr;
    }
    *size_out = uint64_t(st.st_size);
    return file;
}

char *platform_default_pack_path(const char *argv0) {
    struct stat file;
    if (strchr(argv0, '/') && lstat(argv0, &file) == 0 && S_ISREG(file.st_mode))
        return util_executableRelativePath("assets.res", argv0);
    char *folder = SDL_GetBasePath();  // ends with a '/'
    if (!folder) return util_executableRelativePath("assets.res", argv0);
    const size_t length = strlen(folder) + sizeof "assets.res";
    char *path = static_cast<char *>(malloc(length));
    if (path) snprintf(path, length, "%sassets.res", folder);
    SDL_free(folder);
    return path;
}

const char PLATFORM_MIXER_LIBRARY[] = "libSDL2_mixer-2.0.so.0";

bool platform_has_display_modes() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}

bool platform_present_waits(bool renderer_vsync) {
#ifdef __EMSCRIPTEN__
    (void)renderer_vsync;
    return false;  // a present returns at once; the clock's waits hand the browser its turn
#else
    return renderer_vsync;
#endif
}

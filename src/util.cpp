// SPDX-License-Identifier: Zlib
#include "util.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#elif defined(__linux__) || defined(__EMSCRIPTEN__)
#include <unistd.h>
#else
#error "no file functions for this system"
#endif

// Reads the whole file from its start, wherever the position was, by seeking to the end for the
// size. The caller frees the buffer and still owns the stream. Null covers every failure, while an
// empty file gives a non-null buffer and size 0. No terminator is added, so the size is needed to
// read the contents as text.
void *util_loadFile(FILE *file, size_t *size_out) {
    // Cleared first so that the ESPIPE test below sees this call's error and not an older one.
    errno = 0;
    if (util_ftell(file) < 0) {
        if (errno == ESPIPE) util_say("opening pipes isnt supported yet\n");
        return nullptr;
    }
    if (util_fseek(file, 0, SEEK_END) != 0) return nullptr;
    const int64_t end = util_ftell(file);
    // Matters where size_t is narrower than 64 bits: a larger file is refused before the cast
    // could cut its size short.
    if (end < 0 || uint64_t(end) > SIZE_MAX - 1) return nullptr;
    rewind(file);
    size_t size = static_cast<size_t>(end);
    // malloc(0) may return null; one spare byte keeps an empty file a valid buffer.
    char *buffer = static_cast<char *>(malloc(size ? size : 1));
    if (!buffer) return nullptr;
    // A short read without a stream error, as when the file shrank after it was measured, fails
    // too, but prints nothing.
    if (fread(buffer, 1, size, file) != size) {
        if (ferror(file)) util_say("ferror set\n");
        free(buffer);
        return nullptr;
    }
    if (size_out) *size_out = size;
    return buffer;
}

int64_t util_ftell(FILE *file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else  // Linux and the browser: POSIX
    return ftello(file);
#endif
}

int util_fseek(FILE *file, int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(file, offset, whence);
#else  // Linux and the browser: POSIX
    return fseeko(file, off_t(offset), whence);
#endif
}

#if defined(_WIN32)
// Converts in two calls, one to measure and one to fill. With strict, malformed UTF-8 gives an
// empty string instead of replacement characters. Empty input also gives an empty string, so
// callers that test empty() treat both as a name that does not exist.
std::wstring util_wide(const char *text, bool strict) {
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = MultiByteToWideChar(CP_UTF8, flags, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, text, -1, wide.data(), length);
    // A source length of -1 makes the count include the terminator, which must not become part of
    // the string.
    wide.resize(size_t(length - 1));
    return wide;
}

// A process started without a console can have a null standard handle, so both null and the
// invalid value are tested before the file type is asked for.
bool util_output_usable(bool error_stream) {
    HANDLE handle = GetStdHandle(error_stream ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::string util_utf8(const wchar_t *wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.resize(size_t(length - 1));
    return text;
}

// Windows has no FIFOs to wait on; paths are UTF-8 and go through the wide
// calls, so a name outside the ANSI code page opens too.
int util_open_regular(const char *path, uint64_t *size, uint32_t *mode) {
    const std::wstring wide = util_wide(path);
    if (wide.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Binary mode keeps the bytes read in step with the size reported; text mode would turn CR LF
    // into LF. The descriptor is not inherited by child processes.
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return -1;
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0) {
        // Closing may overwrite errno, so the cause of the failure is kept across it.
        const int error = errno;
        _close(fd);
        errno = error;
        return -1;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        *mode = uint32_t(st.st_mode);
        _close(fd);
        return -2;
    }
    *size = uint64_t(st.st_size);
    return fd;
}

int util_file_stamp(const char *path, util_stamp *stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wide = util_wide(path);
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return 1;
    // Counts units of 100 nanoseconds here but nanoseconds in the POSIX version, so stamps compare
    // only with others from the same system.
    stamp->written = int64_t(uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime);
    stamp->size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return 0;
}

FILE *util_fopen_new(const char *path) {
    const std::wstring wide = util_wide(path);
    if (wide.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Creation is exclusive: an existing file makes the open fail and is left untouched.
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    FILE *file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!file && fd >= 0) _close(fd);
    return file;
}

FILE *util_fopen(const char *path, const char *mode) {
    const std::wstring wide = util_wide(path);
    const std::wstring wide_mode = util_wide(mode);
    if (wide.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(wide.c_str(), wide_mode.c_str());
}
#else  // Linux and the browser: POSIX
int util_file_stamp(const char *path, util_stamp *stamp) {
    struct stat st;
    if (stat(path, &st) != 0) return 1;
    stamp->written = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp->size = uint64_t(st.st_size);
    return 0;
}

FILE *util_fopen_new(const char *path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file && fd >= 0) close(fd);
    return file;
}

// Returns a descriptor the caller closes, -1 with errno set, or -2 when the path is something
// other than a regular file. Only success sets size, and only -2 sets mode.
int util_open_regular(const char *path, uint64_t *size, uint32_t *mode) {
    // Opening a FIFO for reading would otherwise block until a writer came, before its type could
    // be checked.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *mode = uint32_t(st.st_mode);
        close(fd);
        return -2;
    }
    // Back to ordinary blocking reads for the file itself.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *size = uint64_t(st.st_size);
    return fd;
}

FILE *util_fopen(const char *path, const char *mode) { return fopen(path, mode); }
#endif

// Replaces the last component of argv0 with name: "bin/game" and "data" give "bin/data". Without a
// separator n reaches 0 and the result is name alone. The caller frees it.
char *util_executableRelativePath(const char *name, const char *argv0) {
    size_t n = strlen(argv0);
    while (n != 0 && argv0[n - 1] != '\\' && argv0[n - 1] != '/') n--;
    size_t name_length = strlen(name);
    char *path = static_cast<char *>(malloc(n + name_length + 1));
    if (!path) return nullptr;
    memcpy(path, argv0, n);
    memcpy(path + n, name, name_length + 1);
    return path;
}

namespace {

// Appends byte c as it is shown, unless that would pass max characters.
bool append_shown(char *out, size_t *at, size_t max, unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    const bool control = c < 0x20 || c == 0x7F;
    // The room is checked for the whole escape before anything is written, so a cut never leaves
    // part of one. Byte 0x1B needs four characters, "\x1b"; bytes from 0x80 up pass unchanged,
    // which keeps UTF-8 readable.
    if (*at + (control ? 4 : 1) > max) return false;
    if (control) {
        out[(*at)++] = '\\';
        out[(*at)++] = 'x';
        out[(*at)++] = hex[c >> 4];
        out[(*at)++] = hex[c & 15];
    } else {
        out[(*at)++] = char(c);
    }
    return true;
}

// Characters byte c takes when shown.
size_t shown_width(unsigned char c) { return c < 0x20 || c == 0x7F ? 4 : 1; }

bool utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

printable util_printable(const char *text, size_t length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t width = 0;
    // Stops as soon as the text is known not to fit, so a very long one is not measured to its
    // end.
    for (size_t i = 0; i < length && width <= PRINTABLE_MAX; i++) width += shown_width(byte(i));
    printable out;
    size_t at = 0;
    if (width <= PRINTABLE_MAX) {
        for (size_t i = 0; i < length; i++) append_shown(out.text, &at, PRINTABLE_MAX, byte(i));
        out.text[at] = '\0';
        return out;
    }
    // Too long: its start and its end, which for a path is the file's own
    // name, with "..." between; neither part splits a UTF-8 character.
    constexpr size_t HEAD = 40, TAIL = PRINTABLE_MAX - HEAD - 3;
    // With 39 ASCII letters followed by a two-byte character, head first reaches 40, in the middle
    // of that character, then steps back to 39 and drops it whole. The tail moves forward in the
    // same way. Both corrections only shorten, so the limit still holds.
    size_t head = 0, head_width = 0;
    while (head < length && head_width + shown_width(byte(head)) <= HEAD) head_width += shown_width(byte(head++));
    while (head > 0 && head < length && utf8_continuation(byte(head))) head--;
    size_t tail = length, tail_width = 0;
    while (tail > head && tail_width + shown_width(byte(tail - 1)) <= TAIL) tail_width += shown_width(byte(--tail));
    while (tail < length && utf8_continuation(byte(tail))) tail++;
    for (size_t i = 0; i < head; i++) append_shown(out.text, &at, PRINTABLE_MAX, byte(i));
    memcpy(out.text + at, "...", 3);
    at += 3;
    for (size_t i = tail; i < length; i++) append_shown(out.text, &at, PRINTABLE_MAX, byte(i));
    out.text[at] = '\0';
    return out;
}

// The limit covers the escaped text alone; a cut result is up to three characters longer for the
// dots.
std::string util_escaped(const std::string &text, size_t max) {
    std::string out(max + 4, '\0');
    size_t at = 0, i = 0;
    while (i < text.size() && append_shown(out.data(), &at, max, static_cast<unsigned char>(text[i]))) i++;
    out.resize(at);
    if (i < text.size()) out += "...";
    return out;
}

printable util_printable(const char *text) { return util_printable(text, strlen(text)); }

void util_say(const char *format, ...) {
    char line[LINE_MAX_CHARS * 4];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The return value serves only to detect an error: for a truncated message it is the length
    // wanted, not the length stored, so the end is measured again below.
    if (length < 0) return;
    size_t end = strnlen(line, sizeof line);
    while (end > 0 && line[end - 1] == '\n') end--;
    // Trailing newlines were removed so they would not be escaped, and one is put back here.
    // Newlines inside the message show as "\x0a", which keeps each message on one line.
    fprintf(stderr, "%s\n", util_escaped(std::string(line, end)).c_str());
}

// Refused warnings are counted too, since util_warn_end reports how many went past the limit.
bool util_warn_allowed(warn_limit *limit) { return ++limit->seen <= WARN_LIMIT; }

void util_warn_end(const warn_limit *limit, const char *name) {
    if (limit->seen > WARN_LIMIT)
        util_say("warn: %s: %u more like this\n", util_printable(name).text, limit->seen - WARN_LIMIT);
}

// Keeps loud, the length of the prefix fit for printing, within the text actually stored, which
// may have been truncated.
static void why_write(why_buffer *why, size_t loud, const char *format, va_list args) {
    vsnprintf(why->text, sizeof why->text, format, args);
    const size_t length = strlen(why->text);
    why->loud = loud > length ? length : loud;
}

void util_why(why_buffer *why, const char *format, ...) {
    // The first cause recorded wins, so outer callers can add a general reason without hiding the
    // specific one. The buffer must therefore start with empty text.
    if (!why || why->text[0]) return;
    va_list args;
    va_start(args, format);
    why_write(why, 0, format, args);
    va_end(args);
}

void util_why_loud(why_buffer *why, size_t loud, const char *format, ...) {
    if (!why || why->text[0]) return;
    va_list args;
    va_start(args, format);
    why_write(why, loud, format, args);
    va_end(args);
}

// Prints just the loud prefix: "too many tiles: 70000" with loud 14 prints "error: too many
// tiles". Causes recorded by util_why have loud 0, so they print nothing and return false, leaving
// the message to the caller.
bool util_why_print_loud(const why_buffer &why) {
    if (!why.loud) return false;
    util_say("error: %.*s\n", int(why.loud), why.text);
    return true;
}

// SPDX-License-Identifier: Zlib
#include "files.h"

#include "util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Names what files_read found in place of a regular file, from its mode bits. The overload below
// does the same for files_write from a filesystem type, in the same words, so a new kind belongs
// in both.
const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
#ifdef S_ISSOCK
    if (S_ISSOCK(mode)) return "a socket";
#endif
    return "something else";
}

const char *kind_of(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::socket: return "a socket";
    default: return "something else";
    }
}

// A new file of our own: whatever an earlier run left under its name goes
// first, and nothing is followed.
FILE *create_new(const fs::path &path) {
#ifdef _WIN32
    _wremove(path.c_str());
    // _O_EXCL fails if the name is still taken after the removal, _O_BINARY keeps line ends as
    // they are, and _O_NOINHERIT keeps the file out of programs started meanwhile.
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    FILE *out = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!out && fd >= 0) _close(fd);
    return out;
#else
    // The result is ignored, as there is usually nothing to remove. If something stays, such as a
    // folder, O_EXCL makes the open below fail and errno tells why.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // Once fdopen succeeds, fclose closes the descriptor too; only when it fails is the descriptor
    // still ours to close.
    if (!out && fd >= 0) close(fd);
    return out;
#endif
}

}  // namespace

fs::path files_path(const std::string &utf8) {
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}

std::string files_text(const fs::path &path, bool generic) {
#ifdef _WIN32
    const std::u8string text = generic ? path.generic_u8string() : path.u8string();
    return std::string(text.begin(), text.end());
#else
    return generic ? path.generic_string() : path.string();
#endif
}

int files_read(const fs::path &path, uint64_t limit, std::string *data, std::string *error) {
    uint64_t size = 0;
    uint32_t mode = 0;
    const int fd = util_open_regular(files_text(path).c_str(), &size, &mode);
    if (fd == -1) {
        *error = std::string("cannot be opened: ") + strerror(errno);
        return 1;
    }
    if (fd == -2) {
        *error = std::string("not a regular file (") + kind_of(mode_t(mode)) + ")";
        return 1;
    }
    // Checked before the resize, so a file over the limit costs no memory.
    if (size > limit) {
        *error = std::to_string(size) + " bytes, more than the " + std::to_string(limit >> 20) + " MiB the tools read";
        close(fd);
        return 1;
    }
    data->resize(size_t(size));
    size_t got = 0;
    // read may give fewer bytes than asked, so it is repeated up to the size found at opening. A
    // file that shrank since then ends the loop early and is an error; bytes added since then are
    // not read.
    while (got < data->size()) {
        const ssize_t n = read(fd, data->data() + got, data->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got != data->size()) {
        *error = "cannot be read whole";
        return 1;
    }
    return 0;
}

int files_write(const fs::path &path, const std::string &data, std::string *error) {
    std::error_code ec;
    // A symlink is written through: the file it names (which may not exist
    // yet) is replaced, and the link stays.
    fs::path target = path;
    // The cap of 40 ends a chain that loops, such as a to b to a.
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); hops++) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        // A relative link counts from its own folder: maps/a pointing to ../b becomes maps/../b.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    const fs::file_status status = fs::status(target, ec);
    if (!ec && status.type() != fs::file_type::regular && status.type() != fs::file_type::not_found) {
        *error = std::string("will not write over ") + kind_of(status.type());
        return 1;
    }
    // Built from the resolved target, not the link, so both names share a folder and the rename
    // does not have to cross filesystems. += adds to the name itself: out.map becomes out.map.tmp.
    fs::path temporary = target;
    temporary += ".tmp";
    FILE *out = create_new(temporary);
    if (!out) {
        *error = files_text(temporary) + ": " + strerror(errno);
        return 1;
    }
    // Kept in a variable so that fclose runs even after a short write.
    const bool written = fwrite(data.data(), 1, data.size(), out) == data.size();
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (fclose(out) != 0 || !written) {
        *error = strerror(errno);
        fs::remove(temporary, ec);
        return 1;
    }
    // Over the old file in one step (on Windows too, which rename() is not).
    fs::rename(temporary, target, ec);
    // When the rename fails, the message is taken first, because the remove below reuses ec.
    if (ec) {
        *error = ec.message();
        fs::remove(temporary, ec);
        return 1;
    }
    return 0;
}

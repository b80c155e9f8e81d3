// SPDX-License-Identifier: Zlib
#include "files.h"

#include "util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

const char *kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

}  // namespace

int files_read(const fs::path &path, uint64_t limit, std::string *data, std::string *error) {
    uint64_t size = 0;
    uint32_t mode = 0;
    const int fd = util_open_regular(path.c_str(), &size, &mode);
    if (fd == -1) {
        *error = std::string("cannot be opened: ") + strerror(errno);
        return 1;
    }
    if (fd == -2) {
        *error = std::string("not a regular file (") + kind_of(mode_t(mode)) + ")";
        return 1;
    }
    if (size > limit) {
        *error = std::to_string(size) + " bytes, more than the " + std::to_string(limit >> 20) + " MiB the tools read";
        close(fd);
        return 1;
    }
    data->resize(size_t(size));
    size_t got = 0;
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
    for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); hops++) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = std::string("will not write over ") + kind_of(st.st_mode);
        return 1;
    }
    // A new file of our own: whatever an earlier run left under its name
    // goes first, and nothing is followed.
    const fs::path temporary = target.string() + ".tmp";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        *error = temporary.string() + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        return 1;
    }
    const bool written = fwrite(data.data(), 1, data.size(), out) == data.size();
    if (fclose(out) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) {
        *error = strerror(errno);
        remove(temporary.c_str());
        return 1;
    }
    return 0;
}

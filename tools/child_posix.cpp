// SPDX-License-Identifier: Zlib
#include "child.h"

#include "files.h"
#include "util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// Goes from 0 to 1 when a caught signal arrives and is never reset here, so several stops before a
// look read as one. This is a type a signal handler may write while the main flow reads it.
volatile sig_atomic_t stop_asked;

void note_stop(int) { stop_asked = 1; }

bool runnable(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

fs::path child_find(const char *name) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // For /opt/bin/zobrit-try and the name zobrit this tries /opt/bin/zobrit, then
        // /opt/bin/../games/zobrit.
        for (const fs::path &candidate : {self.parent_path() / name, self.parent_path() / ".." / "games" / name})
            if (runnable(candidate)) return candidate;
    }
    const char *path = getenv("PATH");
    // Each pass cuts one folder off the front: "/a::/b" gives "/a", "" and "/b", and the empty one
    // is skipped.
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (!folder.empty() && runnable(fs::path(folder) / name)) return fs::path(folder) / name;
    }
    return {};
}

int child_start(const fs::path &program, const std::vector<std::string> &args, child *c) {
    std::vector<char *> argv;
    // The pointers borrow the strings in args, which must stay unchanged until execv has copied
    // them.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        util_say("error: %s: cannot be started: %s\n", files_text(program).c_str(), strerror(errno));
        return 1;
    }
    if (pid == 0) {
        // The stops this program catches are the child's own again.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execv(program.c_str(), argv.data());
        util_say("error: %s: cannot be started: %s\n", files_text(program).c_str(), strerror(errno));
        // _exit rather than exit: the fork copied the parent's stdio buffers and exit handlers,
        // which must not run a second time here. The parent has already returned 0, so it learns
        // of a failed execv as status 127 from child_ended.
        _exit(127);
    }
    c->handle = pid;
    return 0;
}

bool child_ended(child *c, bool wait, int *status) {
    int st = 0;
    pid_t done;
    // Without wait, 0 means still running. A caught signal interrupts a blocking wait with EINTR,
    // and the wait is taken up again.
    do done = waitpid(pid_t(c->handle), &st, wait ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    // A failed wait counts as ended with status 1, so a polling caller stops. Otherwise exit(3)
    // gives 3, and SIGTERM (15) gives 143.
    if (done < 0) *status = 1;
    else *status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 1;
    return true;
}

void child_stop(const child &c) { kill(pid_t(c.handle), SIGTERM); }

void child_catch_stops() {
    struct sigaction action = {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

bool child_stop_asked() { return stop_asked != 0; }

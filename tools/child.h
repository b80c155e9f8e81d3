// SPDX-License-Identifier: Zlib
// Other programs a tool starts and waits for (zobrit-try's pack tool and
// game), each system in a file of its own: child_posix.cpp and
// child_windows.cpp, chosen by the build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct child {
    intptr_t handle;  // the process id on Linux, the process handle on Windows
};

// This tool's fellow program NAME ("zobrit", "zobrit-pack", without the
// system's suffix): beside this program's own file, then where Debian puts
// games (../games from it), then on PATH. Empty when none is.
std::filesystem::path child_find(const char *name);

// Starts program with the arguments args (args[0] its name as shown), on
// this program's own standard handles. 0 ok; 1 with the line said.
int child_start(const std::filesystem::path &program, const std::vector<std::string> &args, child *c);

// Whether c has ended, waiting for it when wait is set; its exit status
// into *status then (128 plus the signal when one ended it).
bool child_ended(child *c, bool wait, int *status);

// Asks c to end as if its window were closed.
void child_stop(const child &c);

// From now on Ctrl+C and the system's requests to end (SIGTERM, SIGHUP) are
// noted instead of ending this program, which passes them on and waits.
void child_catch_stops();
bool child_stop_asked();

#include "launch_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> build(const launch_choices &c) {
    char scale[32];
    const char *argv[LAUNCH_MAX_ARGS];
    size_t n = launch_build_argv(c, scale, argv);
    EXPECT_EQ(argv[n], nullptr);
    return std::vector<std::string>(argv, argv + n);
}

}  // namespace

TEST(LaunchArgs, BuildsTheGamesCommandLine) {
    struct {
        launch_choices choices;
        std::vector<std::string> argv;
    } cases[] = {
        {{"--maximize=false", "--border=true", "--resizable=true", 1, ""},
         {"./zobrit.exe", "--scale=0", "--maximize=false", "--border=true", "--resizable=true"}},
        {{"--fullscreen", "--border=false", "--resizable=true", 4, nullptr},
         {"./zobrit.exe", "--scale=3", "--fullscreen", "--border=false", "--resizable=true"}},
        {{"--maximize", "--border=true", "--resizable=false", 21, "mods/big.res"},
         {"./zobrit.exe", "--scale=20", "--maximize", "--border=true", "--resizable=false", "mods/big.res"}},
        {{"--maximize=false", "--border=true", "--resizable=true", 0, ""},
         {"./zobrit.exe", "--scale=0", "--maximize=false", "--border=true", "--resizable=true"}},
    };
    for (const auto &c : cases) EXPECT_EQ(build(c.choices), c.argv);
}

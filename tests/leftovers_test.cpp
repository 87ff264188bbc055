// A test program leaves nothing running behind it on the machine: not the session bus D-Bus
// would start for the X display, nor the services such a bus starts with the program's HOME.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The processes whose environment holds the entry.
std::vector<pid_t> marked(const std::string& entry) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(process.path() / "environ", std::ios::binary);
        const std::string environment(std::istreambuf_iterator<char>(in), {});
        if (environment.find(std::string(1, '\0') + entry + '\0') != std::string::npos ||
            environment.starts_with(entry + '\0'))
            found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

// The buying tests post notifications and read the desktop's settings, as the app does, with
// a HOME of their own that they remove at the end.
TEST(TestPrograms, LeaveNoProcessBehind) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (xvfb-run)";
    const char* build = std::getenv("WEZ_BINARY_DIR");
    const auto program = (build ? fs::path(build) : fs::current_path()) / "tests/pet_purchase_test";
    const std::string mark = "WEZ_LEFTOVER_MARK=" + std::to_string(::getpid());
    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS " + mark + " '" + program.string() +
                                "' --gtest_filter='Buying.*' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto left = marked(mark);
    for (pid_t process : left) {
        std::ifstream in("/proc/" + std::to_string(process) + "/cmdline");
        std::string line(std::istreambuf_iterator<char>(in), {});
        for (auto& c : line) c = c == '\0' ? ' ' : c;
        ADD_FAILURE() << "left running: " << line;
        ::kill(process, SIGTERM);
    }
}

} // namespace

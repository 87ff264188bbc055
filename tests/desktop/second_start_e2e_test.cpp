// A second start of the app on a real desktop: it asks the running app to show a hidden mascot
// (the way back from "Ocultar mascota" where no tray host shows the menu's icon) and ends.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/wait.h>
#include <vector>
#include "platform/files/files.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/app_fixture.h"

namespace {

using namespace std::chrono_literals;
using x_session::Rect, x_session::screen_width, x_session::screen_height;

// Whether something listens on the socket at `path`: one left by a killed app refuses.
bool listened_on(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return reached;
}

constexpr int home_x = screen_width - 116, home_y = screen_height - 132;

class SecondStart : public x_session::AppFixture {
protected:
    std::filesystem::path socket() const { return session.home() / "cache/wez/desktop-pet/instance.sock"; }
    bool shown() const {
        XWindowAttributes a{};
        return XGetWindowAttributes(session.display(), session.app_window(), &a) && a.map_state == IsViewable;
    }

    // "Ocultar mascota" from the menu a right click on the mascot opens: the row above the last.
    void hide() {
        session.xdotool("mousemove " + std::to_string(home_x + 42) + " " + std::to_string(home_y + 60));
        const Window w = session.app_window();
        ASSERT_TRUE(eventually([&] {
            return session.input_extent(w) == Rect{0, 0, session.geometry(w).width, session.geometry(w).height};
        })) << "the app did not see the pointer on the mascot";
        const int before = session.visible_windows_of_app();
        session.xdotool("click 3");
        ASSERT_TRUE(eventually([&] { return session.visible_windows_of_app() > before; })) << "no menu";
        session.xdotool("key Up Up Return");
        ASSERT_TRUE(eventually([&] { return !shown(); })) << "the mascot stayed";
    }

    struct Ended {
        int status = -1;
        std::string printed;
        std::chrono::milliseconds shown_after{-1}; // -1: not shown within three seconds
    };
    // Starts the app again and watches the mascot's window meanwhile.
    Ended start_again() {
        const auto log = session.home() / "second.log";
        std::vector<std::string> env = session.environment(),
                                 args{(std::filesystem::path(
                                           std::getenv("WEZ_BINARY_DIR") ? std::getenv("WEZ_BINARY_DIR") : ".") /
                                       "WEZ Pet.app/Contents/MacOS/wez-pet")
                                          .string()};
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        argv.push_back(args[0].data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        const auto started = std::chrono::steady_clock::now();
        const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Ended ended;
        if (failed) return ended;
        while (std::chrono::steady_clock::now() - started < 3s) {
            if (shown()) {
                ended.shown_after =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
                break;
            }
            session.settle(5ms);
        }
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
        ended.printed = files::read(log).value_or("");
        return ended;
    }
};

TEST_F(SecondStart, ShowsTheHiddenMascotAndEnds) {
    std::vector<long> times;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        hide();
        const auto ended = start_again();
        EXPECT_EQ(ended.status, 0);
        EXPECT_NE(ended.printed.find("WEZ Pet is already running"), std::string::npos) << ended.printed;
        ASSERT_GE(ended.shown_after.count(), 0) << "the mascot stayed hidden";
        EXPECT_LT(ended.shown_after, 1s);
        times.push_back(ended.shown_after.count());
        session.settle(300ms);
    }
    std::sort(times.begin(), times.end());
    RecordProperty("shown_after_ms_median", std::to_string(times[times.size() / 2]));

    // A shown mascot stays shown.
    const auto ended = start_again();
    EXPECT_EQ(ended.status, 0);
    session.settle(500ms);
    EXPECT_TRUE(shown());
}

// A killed app leaves its socket; the next one replaces it and is reached through it.
TEST_F(SecondStart, TheSocketOfAKilledAppIsReplaced) {
    ::kill(session.app(), SIGKILL);
    session.stop_app();
    struct stat left {};
    ASSERT_EQ(::lstat(socket().c_str(), &left), 0) << "no socket was left";
    ASSERT_TRUE(S_ISSOCK(left.st_mode));
    EXPECT_FALSE(listened_on(socket())) << "nothing listens on a killed app's socket";

    ASSERT_TRUE(session.start_app());
    struct stat made {};
    // The file system may give the new socket the old one's inode number, so the new app is
    // told by its listening.
    ASSERT_TRUE(eventually([&] { return ::lstat(socket().c_str(), &made) == 0 && listened_on(socket()); }));
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    hide();
    const auto ended = start_again();
    EXPECT_EQ(ended.status, 0);
    EXPECT_GE(ended.shown_after.count(), 0) << "the mascot stayed hidden";
    EXPECT_LT(ended.shown_after, 1s);
}

} // namespace

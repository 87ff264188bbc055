#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;

// What the program does: the app watches for the signals, a save is handed over, the signal
// comes, and once the event loop has ended the saves are finished.
int save_then_signal(const fs::path& target, const std::string& bytes, int signal) {
    int argc = 1;
    char name[] = "ui-termination-test";
    char* argv[] = {name, nullptr};
    ui::App app(argc, argv, ui::AppIdentity{});
    app.quit_on_termination_signals();
    files::save(target, bytes, files::private_mode, nullptr);
    std::raise(signal);
    const int status = app.run();
    files::finish_saves();
    return status;
}

// SIGTERM (a logout) and SIGINT (Ctrl-C) end the event loop as quitting does: the program
// returns status 0 by itself, and a save handed over just before the signal is on disk. The
// save is large, so that the signal comes while the writer thread is busy with it.
TEST(TerminationSignals, EndTheEventLoopAndTheSaveHandedOverBeforeIsWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string big(std::size_t{32} << 20, 'x');
    // The child runs this test again from the start: it takes the parent's folder.
    const char* given = std::getenv("WEZ_TERMINATION_FOLDER");
    const fs::path folder =
        given ? fs::path(given) : fs::temp_directory_path() / ("wez-termination-" + std::to_string(::getpid()));
    ::setenv("WEZ_TERMINATION_FOLDER", folder.c_str(), 1);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const fs::path target = folder / ("saved-" + std::to_string(signal));
        EXPECT_EXIT(std::exit(save_then_signal(target, big, signal)), testing::ExitedWithCode(0), "");
        EXPECT_EQ(files::read(target).value_or("").size(), big.size());
    }
    ::unsetenv("WEZ_TERMINATION_FOLDER");
    fs::remove_all(folder);
}

// The main thread busy for far longer than a user waits (a long task, a stuck library): the
// signal still ends the process within the grace with status 0, as a clean exit, and the save
// handed over before it is written by the function given for that.
int save_then_signal_while_busy(const fs::path& target, const std::string& bytes) {
    int argc = 1;
    char name[] = "ui-termination-test";
    char* argv[] = {name, nullptr};
    ui::App app(argc, argv, ui::AppIdentity{});
    app.quit_on_termination_signals([] { files::finish_saves(); }, std::chrono::milliseconds(300));
    app.post([&] {
        files::save(target, bytes, files::private_mode, nullptr);
        std::raise(SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {}
    });
    app.run();
    return 3; // the loop ended late: the watchdog did not act
}

TEST(TerminationSignals, EndTheProcessCleanlyWhileTheMainThreadIsBusy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string big(std::size_t{32} << 20, 'x');
    const char* given = std::getenv("WEZ_TERMINATION_FOLDER");
    const fs::path folder =
        given ? fs::path(given) : fs::temp_directory_path() / ("wez-termination-busy-" + std::to_string(::getpid()));
    ::setenv("WEZ_TERMINATION_FOLDER", folder.c_str(), 1);
    const fs::path target = folder / "saved";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(std::exit(save_then_signal_while_busy(target, big)), testing::ExitedWithCode(0),
                "The event loop did not end after a termination signal");
    // The child runs the test program again up to this test: a few seconds at most, not thirty.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(files::read(target).value_or("").size(), big.size());
    ::unsetenv("WEZ_TERMINATION_FOLDER");
    fs::remove_all(folder);
}

} // namespace

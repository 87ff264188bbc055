#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "platform/ui/ui.h"
#include "tests/temporary_folders.h"

namespace {

namespace fs = std::filesystem;

// What the program does: the app watches for the signals, a save is handed over, the signal
// comes, and once the event loop has ended the saving ends within its bound, as in main().
int save_then_signal(const fs::path& target, const std::string& bytes, int signal) {
    int argc = 1;
    char name[] = "ui-termination-test";
    char* argv[] = {name, nullptr};
    ui::App app(argc, argv, ui::AppIdentity{});
    app.quit_on_termination_signals();
    files::save(target, bytes, files::private_mode, nullptr);
    std::raise(signal);
    const int status = app.run();
    return files::end_saves(std::chrono::seconds(2)) ? status : 1;
}

// SIGTERM (a logout) and SIGINT (Ctrl-C) end the event loop as quitting does: the program
// returns status 0 by itself, and a save handed over just before the signal is on disk. The
// save is large, so that the signal comes while the writer thread is busy with it.
TEST(TerminationSignals, EndTheEventLoopAndTheSaveHandedOverBeforeIsWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string big(std::size_t{32} << 20, 'x');
    // The child runs this test again from the start: it takes the parent's folder.
    const char* given = std::getenv("WEZ_TERMINATION_FOLDER");
    const fs::path folder = given ? fs::path(given) : temporary_folders::make("wez-termination");
    ::setenv("WEZ_TERMINATION_FOLDER", folder.c_str(), 1);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const fs::path target = folder / ("saved-" + std::to_string(signal));
        EXPECT_EXIT(std::exit(save_then_signal(target, big, signal)), testing::ExitedWithCode(0), "");
        EXPECT_EQ(files::read(target).value_or("").size(), big.size());
    }
    ::unsetenv("WEZ_TERMINATION_FOLDER");
}

// The writer thread held by the storage for `delay` at every write from now on: the seam stands
// where the flush to disk would take that long.
void slow_storage(std::chrono::milliseconds delay) {
    files::watch_writes_for_testing([delay](const fs::path&) { std::this_thread::sleep_for(delay); });
}

// What the app does at a signal while its main thread is busy for far longer than a user waits
// (a long task, a stuck library): the watchdog ends the saving with its bound, as main() does.
int save_then_signal_while_busy(const fs::path& target, std::chrono::milliseconds storage_delay,
                                const fs::path& later) {
    int argc = 1;
    char name[] = "ui-termination-test";
    char* argv[] = {name, nullptr};
    ui::App app(argc, argv, ui::AppIdentity{});
    app.quit_on_termination_signals([] { return files::end_saves(std::chrono::seconds(2)) ? 0 : 1; },
                                    std::chrono::milliseconds(300));
    slow_storage(storage_delay);
    app.post([&] {
        files::save(target, "saved", files::private_mode, nullptr);
        std::raise(SIGTERM);
        // As the watcher thread does every round: saves keep coming after the signal.
        std::thread([later] {
            for (;;) {
                files::save(later, "price", files::private_mode, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }).detach();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {}
    });
    app.run();
    return 3; // the loop ended late: the watchdog did not act
}

struct BusyCase {
    std::string_view name;
    std::chrono::milliseconds storage_delay;
    int status;
    std::string_view stderr_pattern;
    bool written;
};

// The signal ends the process within its bounds whatever the main thread and the storage do:
// a save slower than the loop's grace is still written (status 0), one that the storage holds
// for 30 s is given up after the saves' own grace and named (status 1); once the saving ends,
// saves still handed over are refused.
TEST(TerminationSignals, EndTheProcessWithinItsBoundsWhileTheMainThreadIsBusy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using namespace std::chrono_literals;
    const BusyCase cases[] = {
        {"a save slower than the grace", 600ms, 0,
         "The event loop did not end after a termination signal(.|\n)*Not saved, the app is ending", true},
        {"storage that hangs", 30000ms, 1,
         "Not saved, the app is ending(.|\n)*did not take these saves before the end: [^\n]*saved", false},
    };
    const char* given = std::getenv("WEZ_TERMINATION_FOLDER");
    const fs::path folder = given ? fs::path(given) : temporary_folders::make("wez-termination-busy");
    ::setenv("WEZ_TERMINATION_FOLDER", folder.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder / (std::string(c.name) + "/saved");
        const fs::path later = folder / (std::string(c.name) + "/prices");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EXIT(std::exit(save_then_signal_while_busy(target, c.storage_delay, later)),
                    testing::ExitedWithCode(c.status), std::string(c.stderr_pattern));
        // The child runs the test program again up to this test: a few seconds at most, not thirty.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(files::read(target).has_value(), c.written);
    }
    ::unsetenv("WEZ_TERMINATION_FOLDER");
}

} // namespace

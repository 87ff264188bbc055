#include "platform/files/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/files.h"
#include "tests/platform/watched_writes.h"
#include "tests/temporary_folders.h"

namespace {

namespace fs = std::filesystem;

struct FilesWriter : ::testing::Test {
    fs::path folder;
    void SetUp() override { folder = temporary_folders::make("wez-writer"); }
    void TearDown() override {
        files::finish_saves();
        fs::remove_all(folder);
    }
};

// Holds the writer thread in a save of its own until released, so that saves queue behind it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;

    files::Save hold(const fs::path& target) {
        return {target, [this]() -> std::expected<void, std::string> {
                    std::unique_lock lock(mutex);
                    entered = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return open; });
                    return {};
                }};
    }
    void wait_until_held() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST_F(FilesWriter, WritesInOrderOffTheCallersThreadAndCoalescesAQueuedSave) {
    WatchedWrites watched;
    Gate gate;
    files::save(gate.hold(folder / "gate"));
    gate.wait_until_held();
    const auto mode = files::private_mode;
    files::save(folder / "watchlist.json", "first", mode, nullptr);
    files::save(folder / "history.json", "only", mode, nullptr);
    files::save(folder / "watchlist.json", "newest", mode, nullptr);
    EXPECT_FALSE(fs::exists(folder / "watchlist.json")) << "nothing is written while the writer is held";
    gate.release();
    watched.stop();

    ASSERT_EQ(watched.writes.size(), 2u) << "the queued save of watchlist.json took the newest content, once";
    EXPECT_EQ(watched.writes[0].first, "watchlist.json") << "at the place of the first save";
    EXPECT_EQ(watched.writes[1].first, "history.json");
    for (const auto& [name, thread] : watched.writes) EXPECT_NE(thread, std::this_thread::get_id()) << name;
    EXPECT_EQ(files::read(folder / "watchlist.json").value_or(""), "newest");
    EXPECT_EQ(files::read(folder / "history.json").value_or(""), "only");
}

TEST_F(FilesWriter, AFailedWriteIsToldToItsSaveAndTheNextSavesGoOn) {
    fs::create_directories(folder / "watchlist.json" / "inside"); // a folder cannot be replaced by a file
    std::mutex mutex;
    std::vector<std::string> failures;
    auto told = [&](const std::string& error) {
        std::lock_guard lock(mutex);
        failures.push_back(error);
    };
    files::save(folder / "watchlist.json", "lost", files::private_mode, told);
    files::save(folder / "history.json", "kept", files::private_mode, told);
    files::finish_saves();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("Could not rename ")) << failures[0];
    EXPECT_EQ(files::read(folder / "history.json").value_or(""), "kept");
}

// The end of the saving counts a target whose newest write failed as unwritten, however long
// ago it failed, until a later save of it is written; another target's write changes nothing.
TEST_F(FilesWriter, ATargetWhoseNewestWriteFailedIsUnwrittenUntilALaterSaveIsWritten) {
    const auto book = folder / "watchlist.json", place = folder / "position.json";
    fs::create_directories(book / "inside"); // a folder cannot be replaced by a file
    auto names = [](const fs::path& target) {
        const auto unwritten = files::finish_saves(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        return std::ranges::find(unwritten, target) != unwritten.end();
    };
    files::save(book, "lost", files::private_mode, nullptr);
    files::save(place, "kept", files::private_mode, nullptr);
    EXPECT_TRUE(names(book));
    EXPECT_FALSE(names(place));
    files::save(place, "kept again", files::private_mode, nullptr);
    EXPECT_TRUE(names(book)) << "a write of another file does not stand for it";

    fs::remove_all(book);
    files::save(book, "written", files::private_mode, nullptr);
    EXPECT_FALSE(names(book));
    EXPECT_EQ(files::read(book).value_or(""), "written");
}

// A save handed over just before the program ends is still written: the writer finishes its
// queue as the process exits. The save is large, so that the exit comes while it is written.
TEST_F(FilesWriter, ASaveHandedOverJustBeforeTheProgramEndsIsWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start: it takes the parent's file, not its own.
    const char* given = std::getenv("WEZ_WRITER_EXIT_FILE");
    if (given) fs::remove_all(folder);
    const fs::path target = given ? fs::path(given) : folder / "history.json";
    ::setenv("WEZ_WRITER_EXIT_FILE", target.c_str(), 1);
    const std::string big(std::size_t{32} << 20, 'x');
    EXPECT_EXIT(
        {
            files::save(target, big, files::private_mode, nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    ::unsetenv("WEZ_WRITER_EXIT_FILE");
    EXPECT_EQ(files::read(target).value_or("").size(), big.size());
}

} // namespace

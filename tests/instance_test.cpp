#include "src/instance.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "tests/fifo_guard.h"

extern char** environ;

namespace {

struct InstanceLock : testing::Test {
    std::filesystem::path folder;
    void SetUp() override {
        char pattern[] = "/tmp/wez-instance-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
    }
};

TEST_F(InstanceLock, SecondTakerIsRefusedUntilTheFirstLetsGo) {
    auto file = folder / "wez/desktop-pet/instance.lock";
    {
        auto first = instance::take(file);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->outcome, instance::Outcome::Acquired);
        auto second = instance::take(file);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->outcome, instance::Outcome::HeldElsewhere);
        EXPECT_FALSE(second->lock);
    }
    auto third = instance::take(file);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->outcome, instance::Outcome::Acquired);
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << "the file stays";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InstanceLock, AChildProcessDoesNotInheritTheLock) {
    auto file = folder / "instance.lock";
    pid_t child = 0;
    {
        auto taken = instance::take(file);
        ASSERT_TRUE(taken && taken->outcome == instance::Outcome::Acquired);
        const char* argv[] = {"/bin/sleep", "30", nullptr};
        ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    }
    auto again = instance::take(file);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, instance::Outcome::Acquired);
}

TEST_F(InstanceLock, AFolderThatCannotBeMadeIsAnError) {
    // A file where a folder should be stops even root.
    std::FILE* blocker = std::fopen((folder / "wez").c_str(), "w");
    ASSERT_TRUE(blocker);
    std::fclose(blocker);
    auto taken = instance::take(folder / "wez/desktop-pet/instance.lock");
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().find("Could not create"), std::string::npos) << taken.error();
}

// Each odd file is refused at once: a FIFO would otherwise hold the open for ever, and a device
// opened for writing would take the lock without being a lock file.
TEST_F(InstanceLock, AnythingButARegularFileIsRefusedWithoutWaiting) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path&);
        const char* why;
    };
    const Case cases[] = {
        {"FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"folder", [](const auto& path) { std::filesystem::create_directory(path); }, "Is a directory"},
        {"device", [](const auto& path) { std::filesystem::create_symlink("/dev/null", path); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = folder / c.name / "instance.lock";
        std::filesystem::create_directories(file.parent_path());
        c.make(file);
        auto taken = within(std::chrono::seconds(10), file, [&] { return instance::take(file); });
        ASSERT_TRUE(taken.has_value()) << "the open waited";
        ASSERT_FALSE(taken->has_value());
        EXPECT_EQ(taken->error(), "Could not open " + file.string() + ": " + c.why);
    }
}

TEST_F(InstanceLock, PathFollowsTheCacheFolder) {
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    auto path = instance::path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder / "wez/desktop-pet/instance.lock");
}

} // namespace

/*
 * Exercises the scheme that keeps one running copy of a program per user: a lock file decides who
 * the holder is, and a Unix socket beside it lets a later start ask that holder to show itself.
 * The tests follow the order the calls depend on: take yields the lock, socket_path names the
 * socket next to it, listen wants the held lock, and ask_to_show then plays the later start while
 * received plays the holder. The other tests put something foreign at those paths, or another user
 * behind them, and check that the calls neither wait, nor take over, nor hand the request to a
 * stranger.
 */
#include "src/instance.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include "tests/fifo_guard.h"
#include "tests/other_user.h"

// POSIX has the program declare this itself; posix_spawn below passes it on so that the child runs
// with the same environment.
extern char** environ;

namespace {

// Gives each test a folder of its own, so no lock or socket carries over. A test's local variables
// are destroyed before TearDown runs, so locks held in them are gone before the folder is deleted.
struct InstanceLock : testing::Test {
    std::filesystem::path folder;
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/wez-instance-XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(InstanceLock, SecondTakerIsRefusedUntilTheFirstLetsGo) {
    auto file = folder / "wez/desktop-pet/instance.lock";
    {
        // The enclosing block is what ends the first hold: the lock goes when this result is
        // destroyed. The parent folders do not exist yet, so take also has to make them.
        auto first = instance::take(file);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->outcome, instance::Outcome::Acquired);
        // Both takers live in one process, so the lock has to conflict there too. A classic fcntl
        // record lock belongs to the process and would let this second one in.
        auto second = instance::take(file);
        ASSERT_TRUE(second) << second.error();
        // Being refused is a normal result, not an error: the outcome says who has it and the lock
        // member stays empty.
        EXPECT_EQ(second->outcome, instance::Outcome::HeldElsewhere);
        EXPECT_FALSE(second->lock);
    }
    auto third = instance::take(file);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->outcome, instance::Outcome::Acquired);
    struct stat info {};
    // Deleting the file on release would let one process lock the old inode while another locks a
    // new file of the same name, and both would believe they hold it.
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << "the file stays";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InstanceLock, AChildProcessDoesNotInheritTheLock) {
    auto file = folder / "instance.lock";
    pid_t child = 0;
    {
        auto taken = instance::take(file);
        ASSERT_TRUE(taken && taken->outcome == instance::Outcome::Acquired);
        // The child sleeps well past the end of this block, so an inherited copy of the lock's
        // descriptor would still be open when the lock is taken again.
        const char* argv[] = {"/bin/sleep", "30", nullptr};
        ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    }
    // Taken while the child still runs, but asserted only after it is killed and reaped, so a
    // failed check does not leave it behind.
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
        // The captureless lambdas below convert to this plain pointer. It returns void because
        // ASSERT macros leave with a bare return.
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
        // Every case works in its own subfolder, named after it, so the odd file of one case
        // cannot disturb the next.
        auto file = folder / c.name / "instance.lock";
        std::filesystem::create_directories(file.parent_path());
        c.make(file);
        auto taken = within(std::chrono::seconds(10), file, [&] { return instance::take(file); });
        // There are two layers here: the outer value is missing when the ten seconds ran out, the
        // inner one is what take itself returned, which must be an error.
        ASSERT_TRUE(taken.has_value()) << "the open waited";
        ASSERT_FALSE(taken->has_value());
        EXPECT_EQ(taken->error(), "Could not open " + file.string() + ": " + c.why);
    }
}

// The struct starts zeroed and at most size minus one bytes are copied, so the path stays
// terminated. A longer path would be cut short without notice; the ones used here, such as
// /tmp/wez-instance-XXXXXX/instance.sock, are about 38 characters.
sockaddr_un address_of(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    return address;
}

// What one connection to the listening socket carried, once its sender closed it.
std::string received(int listening) {
    pollfd waiting{listening, POLLIN, 0};
    // A timeout gives 0 and a failure -1. Both come back as text, so a request that never arrives
    // fails the comparison after five seconds instead of blocking in accept.
    if (::poll(&waiting, 1, 5000) != 1) return "no connection";
    const int connection = ::accept(listening, nullptr, nullptr);
    std::string bytes;
    char buffer[256];
    // recv gives 0 once the sender has closed and -1 on an error, and either ends the loop. Until
    // then it blocks, so the sender must close its end.
    ssize_t got = 0;
    while ((got = ::recv(connection, buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, std::size_t(got));
    ::close(connection);
    return bytes;
}

// Uses lstat so that a link is described itself and not its target. The result keeps the file type
// bits along with the permissions, and is 0 when nothing is at the path.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

TEST_F(InstanceLock, TheHolderListensPrivatelyAndALaterStartIsHeard) {
    auto file = folder / "wez/desktop-pet/instance.lock";
    auto taken = instance::take(file);
    ASSERT_TRUE(taken && taken->lock);
    const auto socket = instance::socket_path(file);
    EXPECT_EQ(socket, folder / "wez/desktop-pet/instance.sock");
    // Widened by hand so that the 0700 checked below can only come from listen.
    std::filesystem::permissions(socket.parent_path(), std::filesystem::perms(0755)); // as the lock left it
    auto listening = instance::listen(*taken->lock, socket);
    ASSERT_TRUE(listening) << listening.error();
    EXPECT_EQ(mode_of(socket.parent_path()) & 0777, 0700u);
    EXPECT_TRUE(S_ISSOCK(mode_of(socket)));
    EXPECT_EQ(mode_of(socket) & 0777, 0600u);

    // One thread can play both sides: the connection waits in the listen queue and its bytes in
    // the socket buffer, so this returns before received accepts.
    auto asked = instance::ask_to_show(socket);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(received(listening->descriptor), instance::show_request);
    ::close(listening->descriptor);
}

// A killed holder leaves its socket behind with nobody listening: a later start is refused at
// once, and the next holder replaces it.
TEST_F(InstanceLock, ASocketLeftByAKilledHolderIsReplaced) {
    auto file = folder / "instance.lock";
    const auto socket = instance::socket_path(file);
    // Binding creates the file and closing does not remove it, which gives the same state as a
    // killed holder without having to kill one.
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = address_of(socket);
    ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(left);
    // Without a file here the refusal below would pass for the wrong reason.
    ASSERT_TRUE(S_ISSOCK(mode_of(socket)));
    EXPECT_FALSE(instance::ask_to_show(socket));

    auto taken = instance::take(file);
    ASSERT_TRUE(taken && taken->lock);
    auto listening = instance::listen(*taken->lock, socket);
    ASSERT_TRUE(listening) << listening.error();
    ASSERT_TRUE(instance::ask_to_show(socket));
    EXPECT_EQ(received(listening->descriptor), instance::show_request);
    ::close(listening->descriptor);
}

// Something else at the socket's path, put there by someone else, would keep every later start
// from reaching the app: the holder moves it aside (an empty folder it removes), says so, and
// listens; a socket that another program of this user listens on is not taken from it.
TEST_F(InstanceLock, WhatIsNotTheAppsSocketIsMovedAsideAndTheHolderListens) {
    struct Case {
        std::string_view name;
        std::function<void(const std::filesystem::path&)> put;
        std::string_view said; // on stderr
        bool moved;            // kept as instance.sock.aside, else gone
    };
    const Case cases[] = {
        {"regular file", [](const auto& path) { std::ofstream(path) << "kept"; }, "Moved ", true},
        {"FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "Moved ", true},
        {"folder with files", [](const auto& path) { std::filesystem::create_directories(path / "inside"); }, "Moved ",
         true},
        {"link", [](const auto& path) { std::filesystem::create_symlink("/dev/null", path); }, "Moved ", true},
        {"empty folder", [](const auto& path) { std::filesystem::create_directory(path); }, "Removed the empty folder ",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.name / "instance.lock";
        // This comes before the odd file is put in place because take creates the case's folder.
        auto taken = instance::take(file);
        ASSERT_TRUE(taken && taken->lock);
        const auto socket = instance::socket_path(file);
        c.put(socket);
        const auto before = mode_of(socket);
        testing::internal::CaptureStderr();
        auto listening = instance::listen(*taken->lock, socket);
        // The capture is ended before any assertion can leave the test, since a capture left open
        // would swallow later output.
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(listening) << listening.error();
        EXPECT_TRUE(said.starts_with(std::string(c.said) + socket.string())) << said;
        auto aside = socket;
        // Appends to the file name itself, giving instance.sock.aside; the / operator would add a
        // path component instead.
        aside += ".aside";
        // symlink_status looks at the link itself, so a moved link counts as present whatever it
        // points to.
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(aside)), c.moved);
        if (c.moved) {
            EXPECT_EQ(mode_of(aside), before) << "kept as it was";
        }
        ASSERT_TRUE(instance::ask_to_show(socket)) << "a later start reaches the holder";
        EXPECT_EQ(received(listening->descriptor), instance::show_request);
        ::close(listening->descriptor);
    }

    const auto socket = instance::socket_path(folder / "instance.lock");
    const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = address_of(socket);
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Listening is what sets this apart from a leftover socket: a connection would succeed, so the
    // path is in use and must be left alone.
    ASSERT_EQ(::listen(other, 4), 0);
    auto taken = instance::take(folder / "instance.lock");
    ASSERT_TRUE(taken && taken->lock);
    auto listening = instance::listen(*taken->lock, socket);
    ASSERT_FALSE(listening);
    EXPECT_EQ(listening.error(), "Could not listen on " + socket.string() + ": another program listens there");
    EXPECT_TRUE(S_ISSOCK(mode_of(socket)));
    ::close(other);
}

// At its end the holder removes the socket it bound, and nothing that took its place: a regular
// file, a FIFO, an empty folder or another socket put at the path since are left there.
TEST_F(InstanceLock, OnlyTheSocketItBoundIsRemoved) {
    auto file = folder / "instance.lock";
    const auto socket = instance::socket_path(file);
    auto taken = instance::take(file);
    ASSERT_TRUE(taken && taken->lock);
    const std::pair<std::string_view, std::function<void()>> replacements[] = {
        {"regular file", [&] { std::ofstream(socket) << "kept"; }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(socket.c_str(), 0600), 0); }},
        {"empty folder", [&] { std::filesystem::create_directory(socket); }},
        {"another socket",
         [&] {
             const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const auto address = address_of(socket);
             ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(other);
         }},
    };
    // The lock is taken once and held throughout; each round only listens anew, replaces the file
    // and tries the removal.
    for (const auto& [name, put] : replacements) {
        SCOPED_TRACE(name);
        auto listening = instance::listen(*taken->lock, socket);
        ASSERT_TRUE(listening) << listening.error();
        // Still open, as the app's is, the listener keeps its file's inode from being reused.
        std::filesystem::remove(socket);
        put();
        const auto before = mode_of(socket);
        instance::remove_socket(*listening, socket);
        // A removed file would read as mode 0. In the last round the replacement is a socket as
        // well, so the file type alone cannot tell it from the holder's.
        EXPECT_EQ(mode_of(socket), before) << "what was put there is still there";
        ::close(listening->descriptor);
        // Clears the path so that the next listen starts with nothing there to move aside.
        std::filesystem::remove(socket);
    }
    // The counterpart to the rounds above: a remove_socket that did nothing would pass all of
    // them.
    auto listening = instance::listen(*taken->lock, socket);
    ASSERT_TRUE(listening) << listening.error();
    instance::remove_socket(*listening, socket);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket))) << "its own socket goes";
    ::close(listening->descriptor);
}

// Another user's socket at the path, in a folder anyone may write: never sent the request,
// neither when the file is theirs nor when their listener sits behind a file of ours.
TEST_F(InstanceLock, AnotherUsersSocketIsNeverUsed) {
    const auto nobody = other_user::nobody();
    if (!nobody) GTEST_SKIP() << "needs root to act as another user";
    // mkdtemp makes the folder private to its owner, and the other user has to be able to bind a
    // socket in it.
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
    const auto socket = instance::socket_path(folder / "instance.lock");
    const auto address = address_of(socket);
    for (const bool ours : {false, true}) {
        SCOPED_TRACE(ours ? "their listener behind our file" : "their file");
        std::filesystem::remove(socket);
        // The first pipe tells the parent that the child is listening, the second tells the child
        // that the request attempt is over.
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        // The child listens, then reports 1 when bytes reached it, 0 when none did.
        const pid_t child = other_user::start(*nobody, [&] {
            // Non-blocking, so accept fails at once when nobody connected. By then the attempt is
            // finished, so there is nothing left to wait for.
            const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listening, 4) != 0)
                return 2;
            (void)!::write(ready[1], "r", 1);
            char byte;
            (void)!::read(done[0], &byte, 1);
            const int connection = ::accept(listening, nullptr, nullptr);
            if (connection < 0) return 0;
            // A connection without any bytes still counts as 0: connecting is allowed, sending the
            // request is not.
            return ::recv(connection, &byte, 1, MSG_DONTWAIT) > 0 ? 1 : 0;
        });
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        if (ours) {
            // Only the file changes owner; the process listening behind it is still the other
            // user's, so checking the file's owner alone would not catch this case.
            ASSERT_EQ(::chown(socket.c_str(), ::geteuid(), ::getegid()), 0);
        }
        auto asked = instance::ask_to_show(socket);
        ASSERT_EQ(::write(done[1], "d", 1), 1);
        EXPECT_EQ(other_user::finish(child), 0) << "the request reached another user";
        ASSERT_FALSE(asked);
        EXPECT_NE(asked.error().find("Did not ask"), std::string::npos) << asked.error();
        for (int end : {ready[0], ready[1], done[0], done[1]}) ::close(end);
    }
    // Nor does the holder of the lock listen in a folder that another user owns.
    auto taken = instance::take(folder / "theirs/instance.lock");
    ASSERT_TRUE(taken && taken->lock);
    // Done after take, so the lock is already held. Root could still write here, so the refusal
    // must come from looking at the owner and not from a denied permission.
    ASSERT_EQ(::chown((folder / "theirs").c_str(), nobody->uid, nobody->gid), 0);
    auto listening = instance::listen(*taken->lock, folder / "theirs/instance.sock");
    ASSERT_FALSE(listening);
    EXPECT_NE(listening.error().find("belongs to another user"), std::string::npos) << listening.error();
}

TEST_F(InstanceLock, PathFollowsTheCacheFolder) {
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    auto path = instance::path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder / "wez/desktop-pet/instance.lock");
}

} // namespace

/*
 * Checks over a real Unix socket that a later start's request reaches the running instance and
 * that other messages do not. For each test the fixture takes an instance lock in a fresh folder,
 * listens on the socket path derived from it and hands the descriptor to pet_requests_serve.
 * Clients then connect through instance::ask_to_show or send raw bytes, while taken_within runs
 * the Qt event loop and polls pet_requests_take. A refusal can only be seen as nothing taken
 * within a fixed time, so those tests wait out their whole limit.
 */
#include "native/requests.h"
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include "src/instance.h"
#include "tests/other_user.h"

namespace {

using namespace std::chrono_literals;

// Qt refers to argc and argv for as long as the application lives, so they are static like the
// application itself, which the first call builds and later tests reuse.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "requests_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until a request is taken or the time is up; whether one was.
bool taken_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (pet_requests_take()) return true;
        // processEvents returns early when nothing is pending, so this sleep keeps the wait from
        // spinning.
        QThread::msleep(5);
    }
    return false;
}

sockaddr_un address_of(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A connection that sends these bytes and closes, or stays open when asked to linger.
int send_bytes(const sockaddr_un& address, std::string_view bytes, bool linger = false) {
    const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    if (!bytes.empty() && ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        return -1;
    // The caller now owns the descriptor and must close it. Otherwise 0 means sent and closed, and
    // -1 means connecting or sending failed.
    if (linger) return connection;
    ::close(connection);
    return 0;
}

struct InstanceRequests : testing::Test {
    std::filesystem::path folder;
    std::optional<instance::Taken> taken;
    std::filesystem::path socket;
    void SetUp() override {
        application();
        char pattern[] = "/tmp/wez-requests-XXXXXX";
        folder = ::mkdtemp(pattern);
        // Held in the fixture so that the lock listen needs outlives SetUp and lasts through the
        // test.
        taken.emplace(std::move(*instance::take(folder / "instance.lock")));
        socket = instance::socket_path(folder / "instance.lock");
        auto listening = instance::listen(*taken->lock, socket);
        ASSERT_TRUE(listening) << listening.error();
        pet_requests_serve(listening->descriptor, instance::show_request.data(), instance::show_request.size());
        // Requests are taken through a call without a handle, so any left over are drained before
        // the test counts its own.
        while (pet_requests_take()) {}
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(InstanceRequests, ALaterStartIsTakenOnceOnTheEventLoop) {
    ASSERT_TRUE(instance::ask_to_show(socket));
    EXPECT_TRUE(taken_within(2s));
    EXPECT_FALSE(pet_requests_take());
    ASSERT_TRUE(instance::ask_to_show(socket)); // the listener keeps listening
    EXPECT_TRUE(taken_within(2s));
}

// Anything but the one message is ignored, and the requests after it are still heard.
TEST_F(InstanceRequests, AnyOtherMessageIsIgnored) {
    const std::string request(instance::show_request);
    const struct {
        const char* name;
        std::string bytes;
        bool linger;
    } cases[] = {
        {"nothing", "", false},
        {"cut short", request.substr(0, request.size() - 1), false},
        {"something more", request + "hide\n", false},
        {"another word", "wez-pet hide\n", false},
        {"a flood", std::string(1 << 16, 'x'), false},
        {"the request, never closed", request, true},
    };
    const auto address = address_of(socket);
    std::vector<int> lingering;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int sent = send_bytes(address, c.bytes, c.linger);
        ASSERT_GE(sent, 0);
        if (c.linger) lingering.push_back(sent);
        EXPECT_FALSE(taken_within(300ms));
    }
    // The last case has already waited 300 ms with its whole request sent, so it stays open for
    // about 1.5 s in all. Closing it after that must not make it count either.
    EXPECT_FALSE(taken_within(1200ms)) << "a connection left open counts only once closed in time";
    for (int connection : lingering) ::close(connection);
    EXPECT_FALSE(taken_within(300ms));
    ASSERT_TRUE(instance::ask_to_show(socket));
    EXPECT_TRUE(taken_within(2s));
}

// Even with the folder and the socket opened to everyone, another user's request is ignored.
TEST_F(InstanceRequests, AnotherUsersRequestIsIgnored) {
    const auto nobody = other_user::nobody();
    if (!nobody) GTEST_SKIP() << "needs root to act as another user";
    // mkdtemp makes the folder for its owner alone. Passing through it and writing to the socket
    // are both needed to connect, so without these two changes the file system would refuse the
    // other user first.
    std::filesystem::permissions(folder, std::filesystem::perms(0711));
    std::filesystem::permissions(socket, std::filesystem::perms(0666));
    const auto address = address_of(socket);
    const std::string_view request = instance::show_request;
    const pid_t child = other_user::start(*nobody, [&] { return send_bytes(address, request) == 0 ? 0 : 1; });
    EXPECT_FALSE(taken_within(800ms));
    EXPECT_EQ(other_user::finish(child), 0) << "the other user could not connect, so the test shows nothing";
    ASSERT_TRUE(instance::ask_to_show(socket));
    EXPECT_TRUE(taken_within(2s));
}

} // namespace

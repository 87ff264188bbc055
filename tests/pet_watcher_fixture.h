// A Pet in an offscreen window with its own HOME and folders, and a session bus of its own
// with the test notification server (tests/notification_server.py) on it, so that what Pet
// posts can be read back and answered.
#pragma once
#include <chrono>
#include "platform/files/writer.h"
#include "tests/quiet_desktop.h"
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "src/main.h"
#include "tests/own_home.h"

extern char** environ;

namespace pet_watcher {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Notification {
    std::string id, app, title, body;
};

// dbus-daemon and the notification server, started once per test program.
class Bus : public testing::Environment {
public:
    fs::path folder;
    fs::path log; // the server's output
    pid_t daemon = 0, server = 0;

    void SetUp() override {
        char pattern[] = "/tmp/wez-bus-XXXXXX";
        folder = ::mkdtemp(pattern);
        log = folder / "notifications.log";
        std::string address = start_daemon();
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        const char* source = std::getenv("WEZ_SOURCE_DIR");
        std::string script = (fs::path(source ? source : ".") / "tests/notification_server.py").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char program[] = "/usr/bin/python3";
        char* argv[] = {program, script.data(), nullptr};
        ASSERT_EQ(posix_spawn(&server, program, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        auto until = std::chrono::steady_clock::now() + 10s;
        while (lines().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        ASSERT_FALSE(lines().empty()) << "the notification server did not start";
    }
    void TearDown() override {
        for (pid_t pid : {server, daemon}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(folder);
    }

    std::vector<std::string> lines() const {
        std::ifstream in(log);
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);) found.push_back(line);
        return found;
    }
    // Every notification posted so far, oldest first.
    std::vector<Notification> notifications() const {
        std::vector<Notification> found;
        for (const auto& line : lines()) {
            if (line == "ready") continue;
            std::vector<std::string> parts;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                parts.push_back(line.substr(start, tab - start));
            parts.push_back(line.substr(start));
            if (parts.size() == 4) found.push_back({parts[0], parts[1], parts[2], parts[3]});
        }
        return found;
    }
    // Answers a notification the way a click on it does.
    bool answer(const std::string& id) const {
        std::string command = "gdbus call --session --dest org.freedesktop.Notifications --object-path "
                              "/org/freedesktop/Notifications --method org.wez.Test.Answer " +
                              id + " >/dev/null";
        return std::system(command.c_str()) == 0;
    }

private:
    pid_t spawn_daemon(int out) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        char program[] = "dbus-daemon", session[] = "--session", nofork[] = "--nofork", print[] = "--print-address=1";
        char* argv[] = {program, session, nofork, print, nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    std::string start_daemon() {
        int out[2];
        if (::pipe(out) != 0) return {};
        daemon = spawn_daemon(out[1]);
        ::close(out[1]);
        char buffer[512];
        ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
        ::close(out[0]);
        std::string address = n > 0 ? std::string(buffer, std::size_t(n)) : "";
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
        return address;
    }
};

inline Bus* bus = static_cast<Bus*>(testing::AddGlobalTestEnvironment(new Bus));

// Runs the UI event loop until `done` holds (checked off the main thread, so it must read
// only files or atomics) or the limit passes; the limit is generous, as the bus and the
// notification server answer slowly on a loaded machine.
inline bool pump_until(std::function<bool()> done, std::chrono::milliseconds limit = 15s) {
    ui::App& app = ui::App::for_testing();
    std::atomic<bool> met = false;
    std::jthread watch([&] {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until && !(met = done())) std::this_thread::sleep_for(10ms);
        app.post([&app] { app.quit(); });
    });
    app.run();
    watch.join();
    return met;
}
inline void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

struct PetWatcherFixture : testing::Test {
    fs::path home;
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::time_point{} + 1000h;
    ui::Window* window = nullptr;
    std::unique_ptr<Pet> pet;
    std::size_t notified_before = 0;
    int quiet_view = 0; // stands for the native window handle

    void SetUp() override {
        home = own_home("wez-pet-watcher");
        notified_before = bus->notifications().size();
    }
    void TearDown() override {
        pet.reset();
        remove_home(home);
    }
    Pet& start() {
        window = &ui::App::for_testing().open_window(ui::WindowOptions{});
        PetClocks clocks{.steady = [this] { return steady; }, .wall = [] { return zones::now(); }};
        pet = Pet::make(*window, PetStart{.arguments = {"wez-pet"},
                                          .clocks = clocks,
                                          .main_loop = false,
                                          .native = quiet_desktop(),
                                          .view = &quiet_view});
        return *pet;
    }
    // Lets the writer thread write what was handed over, and Pet take in what it tells.
    void settle_saves() {
        files::finish_saves();
        pet->take_saves(*window);
    }
    // The notifications posted since the test began, once `count` of them have arrived.
    std::vector<Notification> posted(std::size_t count) {
        pump_until([&] { return bus->notifications().size() >= notified_before + count; });
        pump_for(50ms);
        auto all = bus->notifications();
        return {all.begin() + std::ptrdiff_t(std::min(notified_before, all.size())), all.end()};
    }
};

} // namespace pet_watcher

// Seams on the writer thread's writes: the files it writes, in order, each with the thread that
// wrote it (WatchedWrites), and storage that holds every write until the test lets it through
// (HeldWrites).
#pragma once
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "platform/files/files.h"
#include "platform/files/writer.h"

struct WatchedWrites {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> writes; // file names

    WatchedWrites() {
        files::watch_writes_for_testing([this](const std::filesystem::path& target) {
            std::lock_guard lock(mutex);
            writes.emplace_back(target.filename().string(), std::this_thread::get_id());
        });
    }
    WatchedWrites(const WatchedWrites&) = delete;
    WatchedWrites& operator=(const WatchedWrites&) = delete;
    ~WatchedWrites() { files::watch_writes_for_testing({}); }

    // Waits for the saves handed over so far and stops recording: `writes` is whole from then on.
    void stop() {
        files::finish_saves();
        files::watch_writes_for_testing({});
    }
};

// Storage that takes no write until the test lets it: from the making of a HeldWrites, every
// write waits on the writer thread, before the file is touched, until it is let through one by
// one (let_one) or all (release, and the end of the HeldWrites).
struct HeldWrites {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0, permits = 0;
    bool released = false;

    HeldWrites() {
        files::watch_writes_for_testing([this](const std::filesystem::path&) {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return released || permits > 0; });
            if (!released) --permits;
            --waiting;
            changed.notify_all();
        });
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    ~HeldWrites() {
        release();
        files::finish_saves();
        files::watch_writes_for_testing({});
    }

    // Waits until a write is held.
    void wait_until_held() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting > 0; });
    }
    // Lets one write through, and waits until it has gone on to the file.
    void let_one() {
        std::unique_lock lock(mutex);
        ++permits;
        changed.notify_all();
        changed.wait(lock, [&] { return permits == 0; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

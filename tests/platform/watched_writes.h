// The files the writer thread writes, in order, each with the thread that wrote it: recorded
// from the making of a WatchedWrites until its stop.
#pragma once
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

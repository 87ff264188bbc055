// The one writer thread of the process. Saves handed over from any thread are written there,
// one at a time and in the order they were handed over, so that the thread handing one over
// never waits for the disk. A save whose target already has a save waiting its turn takes
// that save's place in the queue: only the newest content is written, once.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace files {

struct Save {
    std::filesystem::path target; // what coalesces: saves of one target
    // Runs on the writer thread; an error is handed to `failed`.
    std::move_only_function<std::expected<void, std::string>()> write;
    std::move_only_function<void(const std::string& error)> failed = nullptr; // on the writer thread
};

void save(Save);
// The common save: `bytes` given to write() for `target` with `mode`.
void save(std::filesystem::path target, std::string bytes, std::filesystem::perms mode,
          std::move_only_function<void(const std::string& error)> failed);

// Waits until every save handed over so far has been written or has failed: before the
// process ends, and in tests before they look at the files. Never call it on the writer thread.
void finish_saves();

} // namespace files

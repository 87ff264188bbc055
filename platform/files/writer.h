// The one writer thread of the process. Saves handed over from any thread are written there,
// one at a time and in the order they were handed over, so that the thread handing one over
// never waits for the disk. A save whose target already has a save waiting its turn takes
// that save's place in the queue: only the newest content is written, once.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Waits until every save handed over so far has been written or has failed, however long the
// storage takes: for tests, before they look at the files. Never call it on the writer thread.
void finish_saves();

// As the process ends: from now on every save handed over is dropped, told on stderr, so that
// the saves still to be written are only those handed over before.
void refuse_saves();
// Waits until every save handed over has been written or has failed, but not past `deadline`:
// the targets whose newest content is not on disk by then, each once: the one being written,
// those waiting in the order they were handed over, then those whose newest write failed and
// that no later save of theirs has written. Never call it on the writer thread.
std::vector<std::filesystem::path> finish_saves(std::chrono::steady_clock::time_point deadline);
// The end of the saving, as a process ends: refuse_saves(), then finish_saves() for at most
// `grace`. Whether every target holds its newest content; if not, stderr names those that do
// not, in one line.
bool end_saves(std::chrono::steady_clock::duration grace);

} // namespace files

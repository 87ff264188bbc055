/*
 * Passes saves through a queue to one background thread, with a single mutex guarding all shared
 * state. save() adds or replaces an entry and wakes the thread; run() takes entries from the
 * front, writes each with the mutex released and remembers which targets failed. The finish
 * functions sleep on a second condition until nothing is queued or being written.
 */
#include "platform/files/writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files/files.h"

namespace files {
namespace {

class Writer {
public:
    Writer() {
        try {
            m_thread = std::jthread([this] { run(); });
        } catch (const std::system_error& error) {
            // Without the thread the queue would never drain and finish() would wait forever, so
            // the process stops here.
            std::fprintf(stderr, "failed to spawn the writer thread: %s\n", error.what());
            std::abort();
        }
    }
    // At the process's end: what is queued is still written. A process that gave up waiting
    // for the storage ends without running this (std::_Exit).
    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex, so run() cannot miss it between testing its condition and
            // falling asleep.
            m_ending = true;
        }
        m_wake.notify_one();
    }

    void add(Save next) {
        {
            std::lock_guard lock(m_mutex);
            if (m_refusing) {
                std::fprintf(stderr, "Not saved, the app is ending: %s\n", next.target.c_str());
                return;
            }
            // Only waiting saves are searched. With A and B waiting, a new A still goes before B;
            // if A is already being written, the new A is queued behind B.
            auto queued = std::ranges::find(m_queue, next.target, &Save::target);
            if (queued != m_queue.end()) *queued = std::move(next);
            else m_queue.push_back(std::move(next));
        }
        m_wake.notify_one();
    }

    void finish() {
        std::unique_lock lock(m_mutex);
        // An empty queue is not enough: run() takes a save out before writing it, and m_writing
        // covers that time.
        m_idle.wait(lock, [&] { return m_queue.empty() && !m_writing; });
    }

    void refuse() {
        std::lock_guard lock(m_mutex);
        m_refusing = true;
    }

    std::vector<std::filesystem::path> finish(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        // The result is not needed: after a timeout the three lists below tell what is left, and
        // when idle only m_failed can hold anything.
        m_idle.wait_until(lock, deadline, [&] { return m_queue.empty() && !m_writing; });
        std::vector<std::filesystem::path> unwritten;
        auto add = [&](const std::filesystem::path& target) {
            if (std::ranges::find(unwritten, target) == unwritten.end()) unwritten.push_back(target);
        };
        if (m_writing) add(*m_writing);
        for (const auto& waiting : m_queue) add(waiting.target);
        for (const auto& target : m_failed) add(target);
        return unwritten;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_ending; });
            // Tested instead of m_ending, so the thread leaves only once the queue is drained.
            if (m_queue.empty()) return;
            Save next = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = next.target;
            // Unlocked for the write and the callback, so save() does not wait for the disk and
            // `failed` may itself call save() without a deadlock.
            lock.unlock();
            auto written = next.write();
            if (!written && next.failed) next.failed(written.error());
            lock.lock();
            // Erased first in both cases: a success clears an older failure, and a repeated one
            // moves to the end without a duplicate.
            std::erase(m_failed, next.target);
            if (!written) m_failed.push_back(next.target);
            m_writing.reset();
            if (m_queue.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<Save> m_queue;
    std::optional<std::filesystem::path> m_writing; // the target of the save being written
    // Targets whose newest write failed, in the order they failed: what they hold on disk is
    // not what was last handed over, until a later save of theirs is written.
    std::vector<std::filesystem::path> m_failed;
    bool m_ending = false, m_refusing = false;
    std::jthread m_thread; // last: it starts once the rest is ready and is joined first
};

Writer& writer() {
    static Writer one;
    return one;
}

} // namespace

void save(Save next) { writer().add(std::move(next)); }

void save(std::filesystem::path target, std::string bytes, std::filesystem::perms mode,
          std::move_only_function<void(const std::string&)> failed) {
    // A copy, because both the Save and its closure need the path.
    auto where = target;
    save(Save{std::move(where),
              [target = std::move(target), bytes = std::move(bytes), mode] { return write(target, bytes, mode); },
              std::move(failed)});
}

void finish_saves() { writer().finish(); }

void refuse_saves() { writer().refuse(); }

std::vector<std::filesystem::path> finish_saves(std::chrono::steady_clock::time_point deadline) {
    return writer().finish(deadline);
}

bool end_saves(std::chrono::steady_clock::duration grace) {
    refuse_saves();
    const auto unwritten = finish_saves(std::chrono::steady_clock::now() + grace);
    if (unwritten.empty()) return true;
    std::string names;
    for (const auto& target : unwritten) names += (names.empty() ? "" : ", ") + target.string();
    std::fprintf(stderr, "The storage did not take these saves before the end: %s\n", names.c_str());
    return false;
}

} // namespace files

#include "platform/files/writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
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
            std::fprintf(stderr, "failed to spawn the writer thread: %s\n", error.what());
            std::abort();
        }
    }
    // At the process's end: what is queued is still written.
    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_one();
    }

    void add(Save next) {
        {
            std::lock_guard lock(m_mutex);
            auto queued = std::ranges::find(m_queue, next.target, &Save::target);
            if (queued != m_queue.end()) *queued = std::move(next);
            else m_queue.push_back(std::move(next));
        }
        m_wake.notify_one();
    }

    void finish() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_queue.empty() && !m_busy; });
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_ending; });
            if (m_queue.empty()) return;
            Save next = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            lock.unlock();
            auto written = next.write();
            if (!written && next.failed) next.failed(written.error());
            lock.lock();
            m_busy = false;
            if (m_queue.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<Save> m_queue;
    bool m_busy = false, m_ending = false;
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
    auto where = target;
    save(Save{std::move(where),
              [target = std::move(target), bytes = std::move(bytes), mode] { return write(target, bytes, mode); },
              std::move(failed)});
}

void finish_saves() { writer().finish(); }

} // namespace files

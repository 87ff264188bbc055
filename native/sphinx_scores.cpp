/*
 * Gathers score bytes from one pipe per chunk into memory and serves them to several readers, each
 * as one continuous file. open() comes first, then take_writer() hands out the write ends while
 * collect() runs on its own thread, and done() wakes it through an event. Bytes and end flags
 * change under m_lock, and m_grown wakes readers that have run ahead of them. Each reader keeps
 * its own place and asks span_of() which bytes of a chunk to pass on.
 */
#include "native/sphinx_scores.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace native {

namespace {

// The end of pocketsphinx's score file header: its last line, then a 4-byte byte order mark.
constexpr std::string_view header_end = "endhdr\n";
constexpr std::size_t byte_order_size = 4;

} // namespace

ScoreStream::ScoreStream(std::vector<Chunk> chunks) {
    for (const auto& chunk : chunks) m_chunks.push_back({.chunk = chunk, .bytes = {}});
}

ScoreStream::~ScoreStream() {
    for (auto& chunk : m_chunks)
        for (int descriptor : chunk.pipe)
            if (descriptor >= 0) ::close(descriptor);
    if (m_done >= 0) ::close(m_done);
}

bool ScoreStream::open() {
    for (auto& chunk : m_chunks) {
        // Only the read end is non-blocking, so that collect() can empty it and move on; a scorer
        // blocks on a full pipe until collect() reads. After a failure the destructor closes what
        // was opened.
        if (::pipe2(chunk.pipe, O_CLOEXEC) < 0 || ::fcntl(chunk.pipe[0], F_SETFL, O_NONBLOCK) < 0) {
            std::fprintf(stderr, "Recogniser: cannot open a pipe for the scores: %s\n", std::strerror(errno));
            return false;
        }
    }
    m_done = ::eventfd(0, EFD_CLOEXEC);
    if (m_done < 0) std::fprintf(stderr, "Recogniser: cannot open an event for the scores: %s\n", std::strerror(errno));
    return m_done >= 0;
}

// Leaves -1 behind, so the destructor does not close a descriptor the scorer now owns.
int ScoreStream::take_writer(int chunk) { return std::exchange(m_chunks.at(std::size_t(chunk)).pipe[1], -1); }

void ScoreStream::done() {
    const std::uint64_t one = 1;
    if (::write(m_done, &one, sizeof one) < 0)
        std::fprintf(stderr, "Recogniser: cannot end the scores: %s\n", std::strerror(errno));
}

// A chunk normally ends with its pipe, when pocketsphinx closes the file it wrote. A process
// started meanwhile may have inherited that file's descriptor and hold the pipe open: once every
// scorer has returned, whatever is in the pipes is all there is.
void ScoreStream::collect() {
    std::vector<char> buffer(1 << 16);
    auto drain = [&](Collected& chunk) {
        for (;;) {
            const auto got = ::read(chunk.pipe[0], buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            std::scoped_lock guard(m_lock);
            if (got > 0) {
                chunk.bytes.append(buffer.data(), std::size_t(got));
                m_grown.notify_all();
                continue;
            }
            // EAGAIN means empty for now; end of file or another error ends the chunk.
            if (got == 0 || errno != EAGAIN) chunk.ended = true;
            m_grown.notify_all();
            return;
        }
    };
    for (bool finished = false; !finished;) {
        std::vector<pollfd> waits{{m_done, POLLIN, 0}};
        std::vector<Collected*> open;
        for (auto& chunk : m_chunks)
            if (!chunk.ended) {
                waits.push_back({chunk.pipe[0], POLLIN, 0});
                open.push_back(&chunk);
            }
        if (open.empty()) break;
        if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) finished = true;
        // The event is never read, so it stays set. It is checked before draining, so this last
        // pass takes everything written before done(), even from pipes poll did not report.
        finished = finished || (waits[0].revents & POLLIN);
        for (std::size_t i = 0; i < open.size(); ++i)
            if (finished || waits[i + 1].revents) drain(*open[i]);
    }
    std::scoped_lock guard(m_lock);
    // Also reached when poll fails: a reader waiting on a chunk not marked ended would sleep for
    // ever.
    for (auto& chunk : m_chunks) chunk.ended = true;
    m_grown.notify_all();
}

bool ScoreStream::span_of(const Collected& collected, bool first, std::size_t& from, std::size_t& to) const {
    const auto& bytes = collected.bytes;
    const auto end = bytes.find(header_end);
    if (end == std::string::npos) return false;
    const std::size_t header = end + header_end.size() + byte_order_size;
    if (bytes.size() < header + 2) return false;
    std::int16_t active = 0;
    std::memcpy(&active, bytes.data() + header, sizeof active);
    // Each record is taken to be as long as the first: a 2-byte count, then 2 bytes per score.
    // With a 100-byte header, 3 scores, 2 context frames and 5 own ones, a record is 8 bytes and a
    // later chunk's span runs from 116 to 156. If that chunk ended 30 bytes after its header, the
    // span stops at 124, dropping the partial record.
    const std::size_t record = 2 + 2 * std::size_t(std::max<std::int16_t>(active, 0));
    const auto own = std::size_t(collected.chunk.context), frames = std::size_t(collected.chunk.frames);
    from = first ? 0 : header + own * record;
    to = header + (own + frames) * record;
    if (collected.ended) to = std::min(to, header + (bytes.size() - header) / record * record);
    return true;
}

long ScoreStream::read_some(void* cookie, char* buffer, std::size_t size) {
    auto& reading = *static_cast<Reading*>(cookie);
    auto& stream = *reading.stream;
    std::unique_lock guard(stream.m_lock);
    while (reading.chunk < stream.m_chunks.size()) {
        const auto& chunk = stream.m_chunks[reading.chunk];
        std::size_t from = 0, to = 0;
        if (!stream.span_of(chunk, reading.chunk == 0, from, to)) {
            if (chunk.ended) {
                ++reading.chunk, reading.at = 0; // a chunk that got no scores
                continue;
            }
            stream.m_grown.wait(guard);
            continue;
        }
        // Skips the header and context on entering a later chunk. One that ended within its
        // context has its end before its start, and is passed over below.
        reading.at = std::max(reading.at, from);
        if (reading.at >= to) {
            ++reading.chunk, reading.at = 0;
            continue;
        }
        const std::size_t ready = std::min(to, chunk.bytes.size());
        if (reading.at < ready) {
            const std::size_t count = std::min(size, ready - reading.at);
            std::memcpy(buffer, chunk.bytes.data() + reading.at, count);
            reading.at += count;
            return long(count);
        }
        stream.m_grown.wait(guard);
    }
    return 0;
}

std::FILE* ScoreStream::reader() {
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        return read_some(cookie, buffer, size);
    };
    functions.close = [](void* cookie) {
        delete static_cast<Reading*>(cookie);
        return 0;
    };
    auto* reading = new Reading{this};
    std::FILE* file = ::fopencookie(reading, "rb", functions);
    // The close function runs only for a file that was opened, so a failure frees the place here.
    if (!file) delete reading;
    return file;
}

} // namespace native

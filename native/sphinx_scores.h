// The acoustic model's scores of an utterance's frames, passed from the decoders that compute
// them to the decoders that search them. Scoring is most of a decoding's work and the same for
// every search over the same frames: the frames are cut into chunks, each scored on a thread of
// its own, and every search reads the chunks' scores in order, as one stream, while the later
// chunks are still being scored. The stream is pocketsphinx's own score file format: its header,
// then one record per frame.
#pragma once
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace native {

class ScoreStream {
public:
    // The frames of one chunk: its scorer is also given `context` frames before its own, which
    // the dynamic features of the first own frames depend on, and their scores are skipped.
    struct Chunk {
        int context = 0, frames = 0;
    };
    explicit ScoreStream(std::vector<Chunk>);
    ~ScoreStream();
    ScoreStream(const ScoreStream&) = delete;
    ScoreStream& operator=(const ScoreStream&) = delete;

    bool open(); // false (and a line on stderr) when the pipes cannot be made
    // The descriptor the scorer of `chunk` writes to, handed over once: the scorer closes it.
    int take_writer(int chunk);
    // Reads what the scorers write until each chunk has ended, or all are done() and nothing is
    // left; on a thread of its own.
    void collect();
    void done(); // every scorer has returned
    // A stream of the scores for one search, read to its end; the caller closes it.
    std::FILE* reader();

private:
    struct Collected {
        Chunk chunk;
        std::string bytes;
        bool ended = false;
        int pipe[2] = {-1, -1};
    };
    struct Reading {
        ScoreStream* stream;
        std::size_t chunk = 0, at = 0; // the next byte, in the chunk's own bytes
    };
    static long read_some(void* reading, char* buffer, std::size_t size);
    // The part of a chunk's bytes the searches read: the header for the first chunk only, and
    // the records of its own frames. Known once its header and first record have come.
    bool span_of(const Collected&, bool first, std::size_t& from, std::size_t& to) const;

    std::mutex m_lock;
    std::condition_variable m_grown;
    std::vector<Collected> m_chunks;
    int m_done = -1; // an event once every scorer has returned
};

} // namespace native

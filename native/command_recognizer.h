// Recognises the app's spoken commands on this computer, without a transcription tool: the
// pocketsphinx decoder over a grammar of the app's own requests, each word with its Spanish
// pronunciations. The audio of one press is kept while it is recorded and decoded whole at
// release, without hum, without the quiet around the speech and at one level, so that the
// decoder normalises the speech's own cepstral mean. Two more searches hear the same frames,
// one over any run of the grammar's words and one over any run of single phones; speech that
// either fits clearly better than the best request, or whose length does not match the
// request's, is no request at all (the transcript is then "").
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace native {

inline constexpr std::string_view sphinx_model = "/usr/share/pocketsphinx/model/en-us/en-us";

class ScoreStream;

// A loaded decoder over one search: the app's requests, any run of single phones, or any run of
// the requests' words; or a scorer, which scores the frames of a chunk of an utterance for them.
// Plain and blocking; a recognition runs one of each search and a scorer for each chunk.
class SphinxDecoder {
public:
    enum class Search { Requests, Phones, Words, Scores };
    static std::unique_ptr<SphinxDecoder> load(const std::filesystem::path& model,
                                               Search); // none: model missing or bad
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    // The utterance's cepstra, as the model's front end makes them, less their mean over the
    // whole utterance; one row of `width` per 10 ms frame. Scorers only.
    struct Cepstra {
        int width = 0;
        std::vector<float> values;
        int frames() const { return width ? int(values.size()) / width : 0; }
    };
    Cepstra cepstra(std::span<const std::int16_t> utterance);
    // Scores every state of the model in `count` frames from `first`, and writes the scores to
    // the descriptor `scores`, which it closes. Scorers only.
    void score(const Cepstra&, int first, int count, int scores);

    struct Heard {
        std::string text;       // "" when nothing was recognised
        std::int64_t score = 0; // acoustic, in the model's log units (the higher the closer)
        int frames = 0;
        int voiced = 0; // frames inside words, not silence or noise
        int words = 0;  // the words heard (for the phone loop: its phones)
        int phones = 0; // in the readings of the words heard
        struct Word {
            std::string text;        // without the number of its reading
            int first = 0, last = 0; // frames
        };
        std::vector<Word> said; // the words heard, in order
    };
    Heard hear(ScoreStream&); // searches the stream's scores to their end

private:
    SphinxDecoder(ps_decoder_t*, std::filesystem::path links);

    ps_decoder_t* m_decoder;
    // A scorer's folder for its scores: pocketsphinx writes them to a file named after the
    // utterance's number, made there as a link to the descriptor they go to.
    std::filesystem::path m_links;
    unsigned m_utterances = 0;
};

// The grammar of the app's requests, in JSGF, generated at build time (native/voice_grammar.py).
std::string_view voice_grammar();
// Generated with it: each word of the grammar and the everyday words beside it, one line a
// reading, "word" or "word(n)" for its n-th reading, then its phones.
std::string_view voice_dictionary();

// True when the acoustic model's files are all there.
bool has_sphinx_model(const std::filesystem::path& model);

// What a request is held to, and what finds the speech in a press. The fits are per 10 ms frame
// of the words the request search heard, in the model's log units; the three searches read the
// same scores, so their fits are measured alike. The limits were fitted on the tune part of the
// spoken test set (160 requests, 157 recordings of speech or noise that are none, 285 of the 317
// heard as some request); each comment gives what the limit alone turns away there, the others
// kept (wez-recognize --margins over the part's files).
struct Limits {
    // How much better a free run of words (the grammar's and everyday ones) may fit than the
    // request: 8 alone turns away 20 of the 157 that are none and 9 of the 160 requests.
    double word_gain = 8;
    // A request of one word, which is carried out at once, must fit better still: 4 alone turns
    // away 2 of the 157 and 1 of the 160.
    double word_gain_one_word = 4;
    // How much better a free run of phones may fit: 34 alone turns away 9 of the 157 and 8 of
    // the 160; for one word 32, 1 of the 157 and 4 of the 160.
    double phone_gain = 34, phone_gain_one_word = 32;
    // The phones the free loop hears for each phone of the request: a short word stretched over
    // a sentence, or a long request squeezed into a word, is no request. Each of these alone
    // turns away at most one recording of the part (below 0.7 none, from 2.3 one request, from
    // 1.7 for one word one of the 157), yet 0.7 and 2.3 also meet 11 of the 157 the others turn
    // away.
    double fewest_phones = 0.7, most_phones = 2.3, most_phones_one_word = 1.7;

    // Finding the speech in a press: these were set when the speech was first cut from the
    // quiet around it, not fitted on the set. The room's level is the frame at this percentile
    // of the loudness of those with sound in them; with no more sound than this span the whole
    // press is kept.
    int room_percentile = 10;
    std::chrono::milliseconds least_sound{100};
    // The speech rises above the room by a quarter of the way to the loudest frame and at least
    // this much; a press whose loudest frame is not that much over the room is kept whole.
    float least_rise_decibels = 6;
};
inline constexpr Limits limits;

// How a request heard stands against the limits: the fits by which the free runs beat it and
// the phones the free loop heard for each of its own.
struct Margins {
    bool one_word = false;
    double word_gain = 0, phone_gain = 0, phone_ratio = 0;
    bool decimals_confirmed = true; // the free run of words heard each "coma" of the request too
};
// None when no request was heard.
std::optional<Margins> margins_of(const SphinxDecoder::Heard& request, const SphinxDecoder::Heard& phones,
                                  const SphinxDecoder::Heard& words);
// The request's text when it keeps within the limits, else "".
std::string judged(const SphinxDecoder::Heard& request, const SphinxDecoder::Heard& phones,
                   const SphinxDecoder::Heard& words, const Limits& held_to = limits);

// The three searches over one whole utterance; all empty when it is silent or the model is missing.
struct Hearing {
    SphinxDecoder::Heard request, phones, words;
};
// Blocks for the decoding, which runs on threads of its own: the scorers of the chunks side by
// side, and the three searches following their scores.
Hearing hear_command(std::span<const std::int16_t> utterance, const std::filesystem::path& model);

// The request heard in one whole utterance, "" when none was or the model is missing.
std::string recognize_command(std::span<const std::int16_t> utterance, const std::filesystem::path& model);

class CommandRecognizer {
public:
    // Called on the worker with the transcript ("" when nothing was recognised or the model
    // failed to load).
    using Done = std::function<void(std::string)>;

    explicit CommandRecognizer(std::filesystem::path model); // the decoders load while the user speaks
    ~CommandRecognizer(); // an utterance still being decoded is dropped, and `done` never runs

    void feed(std::span<const std::int16_t> samples);
    void end(Done done); // no audio after this

private:
    void run();

    std::filesystem::path m_model;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::int16_t> m_audio;
    Done m_done;
    bool m_ended = false, m_dropped = false;
    std::jthread m_worker;
};

} // namespace native

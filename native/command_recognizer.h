// Recognises the app's spoken commands on this computer, without a transcription tool: the
// pocketsphinx decoder over a grammar of the app's own words, each with a Spanish
// pronunciation. One utterance per recogniser; its audio is decoded on a worker thread while
// it is still being recorded, so that little is left to do once the speaker lets go.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace native {

inline constexpr std::string_view sphinx_model = "/usr/share/pocketsphinx/model/en-us/en-us";

// A loaded decoder: the acoustic model, the app's pronunciations and its grammar. Plain and
// blocking; the recogniser below runs one on its worker.
class CommandDecoder {
public:
    static std::unique_ptr<CommandDecoder> load(const std::filesystem::path& model); // none: model missing or bad
    ~CommandDecoder();
    CommandDecoder(const CommandDecoder&) = delete;
    CommandDecoder& operator=(const CommandDecoder&) = delete;

    void begin();
    void process(std::span<const std::int16_t> samples);
    std::string end(); // the best hypothesis, "" when nothing was recognised

private:
    explicit CommandDecoder(ps_decoder_t*);
    ps_decoder_t* m_decoder;
    std::vector<float> m_initial_mean;
};

// True when the acoustic model's files are all there.
bool has_sphinx_model(const std::filesystem::path& model);

class CommandRecognizer {
public:
    // Called on the worker with the hypothesis ("" when nothing was recognised or the model
    // failed to load).
    using Done = std::function<void(std::string)>;

    explicit CommandRecognizer(std::filesystem::path model);
    ~CommandRecognizer(); // an utterance still being decoded is dropped, and `done` never runs

    void feed(std::span<const std::int16_t> samples);
    void end(Done done); // no audio after this

private:
    void run();

    std::filesystem::path m_model;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::vector<std::int16_t>> m_pending;
    Done m_done;
    bool m_ended = false, m_dropped = false;
    std::jthread m_worker;
};

} // namespace native

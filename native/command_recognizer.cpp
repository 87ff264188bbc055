#include "native/command_recognizer.h"

#include <cstdio>
#include <pocketsphinx.h>
#include <sstream>

namespace native {

// Generated at build time from the app's words (native/voice_grammar.py).
std::string_view voice_dictionary();
std::string_view voice_grammar();

namespace {

constexpr const char* model_files[] = {"mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

// Loaded decoders are kept for the next utterance: loading the acoustic model is the slow part.
std::mutex spare_lock;
std::unique_ptr<CommandDecoder> spare;

std::unique_ptr<CommandDecoder> take_decoder(const std::filesystem::path& model) {
    {
        std::scoped_lock guard(spare_lock);
        if (spare) return std::move(spare);
    }
    return CommandDecoder::load(model);
}

void give_back(std::unique_ptr<CommandDecoder> decoder) {
    std::scoped_lock guard(spare_lock);
    if (!spare) spare = std::move(decoder);
}

} // namespace

bool has_sphinx_model(const std::filesystem::path& model) {
    std::error_code error;
    for (const char* name : model_files)
        if (!std::filesystem::is_regular_file(model / name, error)) return false;
    return true;
}

std::unique_ptr<CommandDecoder> CommandDecoder::load(const std::filesystem::path& model) {
    if (!has_sphinx_model(model)) return nullptr;
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.c_str(), "-logfn", "/dev/null",
                                    // Penalties measured on synthetic Spanish: fewer short
                                    // words slipped in, and phones held a little longer.
                                    "-wip", "1e-1", "-pip", "10", nullptr);
    if (!config) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder holds its own reference
    if (!decoder) return nullptr;
    std::istringstream lines{std::string(voice_dictionary())};
    for (std::string line; std::getline(lines, line);) {
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        auto word = line.substr(0, space);
        if (ps_add_word(decoder, word.c_str(), line.c_str() + space + 1, 0) < 0)
            std::fprintf(stderr, "Recogniser: cannot add the word %s\n", word.c_str());
    }
    if (ps_set_jsgf_string(decoder, "voice", std::string(voice_grammar()).c_str()) != 0 ||
        ps_set_search(decoder, "voice") != 0) {
        std::fprintf(stderr, "Recogniser: the grammar did not load\n");
        ps_free(decoder);
        return nullptr;
    }
    return std::unique_ptr<CommandDecoder>(new CommandDecoder(decoder));
}

// The decoder adapts its cepstral mean to the speaker as it goes and carries it into the next
// utterance; a kept decoder starts each one from the model's own mean instead, so that what
// is heard never depends on how the previous press went.
CommandDecoder::CommandDecoder(ps_decoder_t* decoder) : m_decoder(decoder) {
    cmn_t* mean = ps_get_feat(m_decoder)->cmn_struct;
    m_initial_mean.resize(static_cast<std::size_t>(mean->veclen));
    cmn_live_get(mean, m_initial_mean.data());
}

CommandDecoder::~CommandDecoder() {
    ps_free(m_decoder);
}

void CommandDecoder::begin() {
    cmn_live_set(ps_get_feat(m_decoder)->cmn_struct, m_initial_mean.data());
    ps_start_utt(m_decoder);
}

void CommandDecoder::process(std::span<const std::int16_t> samples) {
    ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE);
}

std::string CommandDecoder::end() {
    ps_end_utt(m_decoder);
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(m_decoder, &score);
    return hypothesis ? hypothesis : "";
}

CommandRecognizer::CommandRecognizer(std::filesystem::path model)
    : m_model(std::move(model)), m_worker([this] { run(); }) {}

CommandRecognizer::~CommandRecognizer() {
    {
        std::scoped_lock guard(m_lock);
        m_dropped = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void CommandRecognizer::feed(std::span<const std::int16_t> samples) {
    {
        std::scoped_lock guard(m_lock);
        if (m_ended) return;
        m_pending.emplace_back(samples.begin(), samples.end());
    }
    m_wake.notify_one();
}

void CommandRecognizer::end(Done done) {
    {
        std::scoped_lock guard(m_lock);
        if (m_ended) return;
        m_ended = true;
        m_done = std::move(done);
    }
    m_wake.notify_one();
}

void CommandRecognizer::run() {
    auto decoder = take_decoder(m_model);
    if (decoder) decoder->begin();
    while (true) {
        std::vector<std::int16_t> samples;
        Done done;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_dropped || m_ended || !m_pending.empty(); });
            if (m_dropped) break;
            if (!m_pending.empty()) {
                samples = std::move(m_pending.front());
                m_pending.pop_front();
            } else {
                done = std::move(m_done);
            }
        }
        if (!done) {
            if (decoder) decoder->process(samples);
            continue;
        }
        std::string hypothesis = decoder ? decoder->end() : std::string();
        if (decoder) give_back(std::move(decoder));
        done(std::move(hypothesis));
        return;
    }
    if (decoder) {
        decoder->end();
        give_back(std::move(decoder));
    }
}

} // namespace native

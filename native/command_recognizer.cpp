#include "native/command_recognizer.h"

#include <cstdio>
#include <pocketsphinx.h>
#include <sstream>
#include "native/wav.h"

namespace native {

// Generated at build time with the grammar: each word with its readings in phones.
std::string_view voice_dictionary();

namespace {

constexpr const char* model_files[] = {"mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

// How much better, per 10 ms frame, a free run of phones may fit the audio than the best
// request does before the utterance counts as no request: speech outside the grammar fits the
// free loop far better, a request only a little. In the model's log units, measured on the
// tuning part of the spoken test set.
constexpr double rejection_per_frame = 30;

// Settings measured on synthetic Spanish against the English model. A word insertion penalty
// and no phone reward, so that runs of short words are no cheaper than the long one said; beams
// wide enough that the right request is not pruned early, with at most 1500 models alive per
// frame so that the time stays bounded; more Gaussians scored per frame; and no silence
// removal, which cut quiet consonants out of short commands. The mean is the utterance's own,
// as the whole of it is decoded at once. The free loop is of context-independent phones: those
// with context take ten times as long.
constexpr const char* search_settings[] = {
    "-logfn",          "/dev/null", "-dict",  "/dev/null", "-allphone_ci", "yes", "-cmn",      "batch",
    "-remove_silence", "no",        "-wip",   "1e-2",      "-pip",         "1",   "-beam",     "1e-80",
    "-wbeam",          "1e-60",     "-pbeam", "1e-80",     "-topn",        "16",  "-maxhmmpf", "1500",
};

// Loaded decoders are kept for the next utterance: loading the acoustic model is the slow part.
std::mutex spare_lock;
std::unique_ptr<SphinxDecoder> spares[2];

std::unique_ptr<SphinxDecoder> take_decoder(const std::filesystem::path& model, SphinxDecoder::Search search) {
    {
        std::scoped_lock guard(spare_lock);
        if (auto& spare = spares[static_cast<int>(search)]) return std::move(spare);
    }
    return SphinxDecoder::load(model, search);
}

void give_back(std::unique_ptr<SphinxDecoder> decoder, SphinxDecoder::Search search) {
    if (!decoder) return;
    std::scoped_lock guard(spare_lock);
    auto& spare = spares[static_cast<int>(search)];
    if (!spare) spare = std::move(decoder);
}

bool add_words(ps_decoder_t* decoder) {
    std::istringstream lines{std::string(voice_dictionary())};
    bool all = true;
    for (std::string line; std::getline(lines, line);) {
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        auto word = line.substr(0, space);
        if (ps_add_word(decoder, word.c_str(), line.c_str() + space + 1, 0) < 0) {
            std::fprintf(stderr, "Recogniser: cannot add the word %s\n", word.c_str());
            all = false;
        }
    }
    return all;
}

bool set_search(ps_decoder_t* decoder, SphinxDecoder::Search search) {
    if (search == SphinxDecoder::Search::Phones)
        return ps_set_allphone(decoder, "phones", nullptr) == 0 && ps_set_search(decoder, "phones") == 0;
    return add_words(decoder) && ps_set_jsgf_string(decoder, "requests", std::string(voice_grammar()).c_str()) == 0 &&
           ps_set_search(decoder, "requests") == 0;
}

// Both decoders' results taken together.
std::string judged(const SphinxDecoder::Heard& request, const SphinxDecoder::Heard& phones) {
    if (request.text.empty() || request.frames == 0) return "";
    if (static_cast<double>(phones.score - request.score) / request.frames > rejection_per_frame) return "";
    return request.text;
}

} // namespace

bool has_sphinx_model(const std::filesystem::path& model) {
    std::error_code error;
    for (const char* name : model_files)
        if (!std::filesystem::is_regular_file(model / name, error)) return false;
    return true;
}

std::unique_ptr<SphinxDecoder> SphinxDecoder::load(const std::filesystem::path& model, Search search) {
    if (!has_sphinx_model(model)) return nullptr;
    std::vector<char*> arguments;
    std::string hmm = model.string();
    char hmm_flag[] = "-hmm";
    arguments.push_back(hmm_flag);
    arguments.push_back(hmm.data());
    for (const char* setting : search_settings) arguments.push_back(const_cast<char*>(setting));
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(arguments.size()), arguments.data(), TRUE);
    if (!config) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder holds its own reference
    if (!decoder) return nullptr;
    if (!set_search(decoder, search)) {
        std::fprintf(stderr, "Recogniser: the %s search did not load\n",
                     search == Search::Phones ? "phone" : "request");
        ps_free(decoder);
        return nullptr;
    }
    return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder));
}

SphinxDecoder::SphinxDecoder(ps_decoder_t* decoder) : m_decoder(decoder) {}

SphinxDecoder::~SphinxDecoder() { ps_free(m_decoder); }

SphinxDecoder::Heard SphinxDecoder::decode(std::span<const std::int16_t> utterance) {
    Heard heard;
    if (utterance.empty() || ps_start_utt(m_decoder) < 0) return heard;
    ps_process_raw(m_decoder, utterance.data(), utterance.size(), FALSE, TRUE);
    ps_end_utt(m_decoder);
    std::int32_t path = 0;
    const char* text = ps_get_hyp(m_decoder, &path);
    heard.text = text ? text : "";
    heard.frames = ps_get_n_frames(m_decoder);
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment)) {
        std::int32_t acoustic = 0, language = 0, back_off = 0;
        ps_seg_prob(segment, &acoustic, &language, &back_off);
        heard.score += acoustic;
    }
    return heard;
}

std::string recognize_command(std::span<const std::int16_t> utterance, const std::filesystem::path& model) {
    using enum SphinxDecoder::Search;
    // Silence has no mean to normalise by: both decoders would hear anything in it.
    if (!has_audible_samples(utterance)) return "";
    auto requests = take_decoder(model, Requests);
    if (!requests) return "";
    SphinxDecoder::Heard phones;
    std::jthread phone_loop([&] {
        auto decoder = take_decoder(model, Phones);
        if (decoder) phones = decoder->decode(utterance);
        give_back(std::move(decoder), Phones);
    });
    auto heard = requests->decode(utterance);
    give_back(std::move(requests), Requests);
    phone_loop.join();
    return judged(heard, phones);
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
    std::scoped_lock guard(m_lock);
    if (!m_ended) m_audio.insert(m_audio.end(), samples.begin(), samples.end());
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

// Both decoders are made ready while the user still speaks, then wait for the release.
void CommandRecognizer::run() {
    using enum SphinxDecoder::Search;
    give_back(take_decoder(m_model, Requests), Requests);
    give_back(take_decoder(m_model, Phones), Phones);
    std::vector<std::int16_t> audio;
    Done done;
    {
        std::unique_lock guard(m_lock);
        m_wake.wait(guard, [this] { return m_dropped || m_ended; });
        if (m_dropped) return;
        audio = std::move(m_audio);
        done = std::move(m_done);
    }
    auto transcript = recognize_command(audio, m_model);
    {
        std::scoped_lock guard(m_lock);
        if (m_dropped) return;
    }
    done(std::move(transcript));
}

} // namespace native

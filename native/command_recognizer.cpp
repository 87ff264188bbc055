#include "native/command_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pocketsphinx.h>
#include <random>
#include <set>
#include <sstream>
#include "native/wav.h"

namespace native {

// Generated at build time with the grammar: each word with its readings in phones.
std::string_view voice_dictionary();

namespace {

constexpr const char* model_files[] = {"mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

// The limits of judged(), per 10 ms frame of the words heard, in the model's log units, chosen
// on the tuning parts of the spoken test set (requests, long sentences and short phrases that
// are none): how much better a free run of the grammar's words may fit, how much better a free
// run of phones, and the range of the phones the free loop hears for each phone of the request.
// A request of one word, which is carried out at once, must fit better still and be about as
// long as the speech.
constexpr double most_word_gain = 2, most_word_gain_one = 1;
constexpr double most_phone_gain = 56;
constexpr double fewest_phones = 0.7, most_phones = 2.0, most_phones_one = 1.7;

// The quiet kept before and after the speech, in 10 ms frames, so that soft first and last
// sounds are not cut; the peak level the speech is brought to, as a fraction of full scale.
// Before the speech 0.15 s is enough: more quiet there is heard as sounds of the grammar's
// first words and costs right requests.
constexpr int lead_in_frames = 15, lead_out_frames = 30;
constexpr double level_peak = 0.7;

// The peak of a faint white noise laid under the speech, as a fraction of full scale: about a
// microphone's own hiss, 47 dB below the speech's peak. Clean input, from a synthesiser or a
// quiet room, has valleys between the harmonics of a voice and silences far deeper than the
// recordings the acoustic model learnt from, and its scores go astray there: clean speech, a high
// voice most of all, lost much of its request. A microphone's input has about this much already.
constexpr double noise_floor = 0.003;

// Settings measured on synthetic Spanish against the English model. A word insertion penalty
// and no phone reward, so that runs of short words are no cheaper than the long one said; beams
// wide enough that the right request is not pruned early, with at most 1500 models alive per
// frame so that the time stays bounded; and no silence removal, which cut quiet consonants out
// of short commands. The mean is the utterance's own, as the whole of it is decoded at once. The
// free loop is of context-independent phones: those with context take ten times as long.
constexpr const char* search_settings[] = {
    "-logfn",          "/dev/null", "-dict",  "/dev/null", "-allphone_ci", "yes",  "-cmn",  "batch",
    "-remove_silence", "no",        "-wip",   "1e-2",      "-pip",         "1",    "-beam", "1e-80",
    "-wbeam",          "1e-60",     "-pbeam", "1e-80",     "-maxhmmpf",    "1500",
};

// Gaussians scored per frame: more for the requests, which are heard better so; half as many
// for the two free loops, which take the longest after the release and judge as well with them.
constexpr const char* request_gaussians = "16";
constexpr const char* loop_gaussians = "8";

// Loaded decoders are kept for the next utterance: loading the acoustic model is the slow part.
std::mutex spare_lock;
std::unique_ptr<SphinxDecoder> spares[3];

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

// Any run of the grammar's words, in any order: what the words of the requests can make of speech.
std::string word_loop() {
    std::istringstream lines{std::string(voice_dictionary())};
    std::set<std::string> words;
    for (std::string line; std::getline(lines, line);) {
        auto end = line.find_first_of(" (");
        if (end != std::string::npos && end > 0) words.insert(line.substr(0, end));
    }
    std::string grammar = "#JSGF V1.0;\ngrammar words;\npublic <loop> = (";
    bool first = true;
    for (const auto& word : words) {
        grammar += (first ? "" : " | ") + word;
        first = false;
    }
    return grammar + ")+;\n";
}

bool set_search(ps_decoder_t* decoder, SphinxDecoder::Search search) {
    if (search == SphinxDecoder::Search::Phones)
        return ps_set_allphone(decoder, "phones", nullptr) == 0 && ps_set_search(decoder, "phones") == 0;
    if (search == SphinxDecoder::Search::Words)
        return add_words(decoder) && ps_set_jsgf_string(decoder, "words", word_loop().c_str()) == 0 &&
               ps_set_search(decoder, "words") == 0;
    return add_words(decoder) && ps_set_jsgf_string(decoder, "requests", std::string(voice_grammar()).c_str()) == 0 &&
           ps_set_search(decoder, "requests") == 0;
}

// The three decoders' results taken together. A request is kept only when the words of the
// requests, free of the grammar, do not fit the speech clearly better than the request heard
// (speech outside the grammar is heard as a run of the grammar's words that no request makes),
// when a free run of phones does not fit it far better, and when the request's phones are about
// as many as the speech holds: a short word stretched over a sentence, or a long request
// squeezed into a word, is no request. A one-word request, which the app carries out at once,
// must fit as well as any free run of the words.
std::string judged(const SphinxDecoder::Heard& request, const SphinxDecoder::Heard& phones,
                   const SphinxDecoder::Heard& words) {
    if (request.text.empty() || request.voiced == 0 || request.phones == 0) return "";
    const double voiced = request.voiced;
    const bool one_word = request.words == 1;
    if ((phones.score - request.score) / voiced >= most_phone_gain) return "";
    const double phone_ratio = double(phones.phones) / request.phones;
    if (phone_ratio < fewest_phones || phone_ratio >= (one_word ? most_phones_one : most_phones)) return "";
    const double word_gain = (words.score - request.score) / voiced;
    if (word_gain >= (one_word ? most_word_gain_one : most_word_gain)) return "";
    return request.text;
}

// The speech of a press without the quiet around it, brought to one level, over the noise
// floor. The decoder normalises by the utterance's mean, which seconds of room sound before or
// after the words would pull towards the room; and a loud or a quiet microphone should be heard
// alike. The noise is the same for every press, so that the same speech is heard the same.
std::vector<std::int16_t> speech_of(std::span<const std::int16_t> utterance) {
    constexpr std::size_t frame = wav_sample_rate / 100;
    std::vector<float> levels;
    for (std::size_t at = 0; at + frame <= utterance.size(); at += frame)
        levels.push_back(buffer_decibels(utterance.subspan(at, frame)));
    std::vector<std::int16_t> speech(utterance.begin(), utterance.end());
    if (levels.size() > 10) {
        auto sorted = levels;
        std::ranges::sort(sorted);
        const float floor = sorted[sorted.size() / 10], peak = sorted.back();
        // Above the room by a quarter of the way to the loudest frame, and never within 6 dB of it.
        const float threshold = floor + std::max(6.0f, (peak - floor) / 4);
        auto loud = [&](float level) { return level > threshold; };
        auto first = std::ranges::find_if(levels, loud) - levels.begin();
        auto last = levels.rend() - std::ranges::find_if(levels.rbegin(), levels.rend(), loud);
        const auto before = std::ptrdiff_t(lead_in_frames), after = std::ptrdiff_t(lead_out_frames);
        auto from = std::size_t(std::max<std::ptrdiff_t>(0, first - before)) * frame;
        auto to = std::min(utterance.size(), std::size_t(last + after) * frame);
        if (peak - floor > 6 && from < to) speech.assign(utterance.begin() + from, utterance.begin() + to);
    }
    int loudest = 0;
    for (auto sample : speech) loudest = std::max(loudest, std::abs(int(sample)));
    if (loudest == 0) return speech;
    const double gain = level_peak * 32767.0 / loudest;
    const auto hiss = std::uint_fast32_t(std::lround(noise_floor * 32767.0));
    std::minstd_rand noise;
    for (auto& sample : speech) {
        const double added = double(noise() % (2 * hiss + 1)) - double(hiss);
        sample = std::int16_t(std::lround(std::clamp(sample * gain + added, -32767.0, 32767.0)));
    }
    return speech;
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
    char topn_flag[] = "-topn";
    arguments.push_back(topn_flag);
    arguments.push_back(const_cast<char*>(search == Search::Requests ? request_gaussians : loop_gaussians));
    // pocketsphinx opens its log file anew for each decoder and closes the one before, for the
    // whole process: two decoders loading at once could close the log the other writes to.
    static std::mutex loading;
    std::scoped_lock guard(loading);
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(arguments.size()), arguments.data(), TRUE);
    if (!config) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder holds its own reference
    if (!decoder) return nullptr;
    if (!set_search(decoder, search)) {
        std::fprintf(stderr, "Recogniser: the %s search did not load\n",
                     search == Search::Phones  ? "phone"
                     : search == Search::Words ? "word"
                                               : "request");
        ps_free(decoder);
        return nullptr;
    }
    return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder));
}

SphinxDecoder::SphinxDecoder(ps_decoder_t* decoder) : m_decoder(decoder) {}

SphinxDecoder::~SphinxDecoder() { ps_free(m_decoder); }

SphinxDecoder::Heard SphinxDecoder::decode(std::span<const std::int16_t> utterance) {
    Heard heard;
    // Each utterance is a stream of its own: the noise level that the front end estimates and
    // subtracts would otherwise carry over from the presses before, and the same speech would be
    // heard as another request, or as none, after other speech or noise.
    if (utterance.empty() || ps_start_stream(m_decoder) < 0 || ps_start_utt(m_decoder) < 0) return heard;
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
        std::string_view word = ps_seg_word(segment);
        // Silence, noise and the grammar's empty steps are no words: "<sil>", "[NOISE]", "(NULL)", "SIL".
        if (word.empty() || std::string_view("<[(").contains(word.front()) || word == "SIL") continue;
        int first = 0, last = 0;
        ps_seg_frames(segment, &first, &last);
        heard.voiced += last - first + 1;
        ++heard.words;
        if (char* phones = ps_lookup_word(m_decoder, std::string(word).c_str())) {
            heard.phones += 1 + static_cast<int>(std::count(phones, phones + std::strlen(phones), ' '));
            std::free(phones);
        } else {
            ++heard.phones;
        }
    }
    return heard;
}

std::string recognize_command(std::span<const std::int16_t> utterance, const std::filesystem::path& model) {
    using enum SphinxDecoder::Search;
    // Silence has no mean to normalise by: both decoders would hear anything in it.
    if (!has_audible_samples(utterance)) return "";
    auto requests = take_decoder(model, Requests);
    if (!requests) return "";
    // All three are loaded before any decodes: pocketsphinx's loading replaces the log that a
    // decoding writes to.
    auto free_words = take_decoder(model, Words), free_phones = take_decoder(model, Phones);
    const auto speech = speech_of(utterance);
    SphinxDecoder::Heard phones, words;
    std::jthread word_loop_thread([&] {
        if (free_words) words = free_words->decode(speech);
        give_back(std::move(free_words), Words);
    });
    std::jthread phone_loop_thread([&] {
        if (free_phones) phones = free_phones->decode(speech);
        give_back(std::move(free_phones), Phones);
    });
    auto heard = requests->decode(speech);
    give_back(std::move(requests), Requests);
    phone_loop_thread.join();
    word_loop_thread.join();
    return judged(heard, phones, words);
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

// The decoders are made ready while the user still speaks, then wait for the release.
void CommandRecognizer::run() {
    using enum SphinxDecoder::Search;
    give_back(take_decoder(m_model, Requests), Requests);
    give_back(take_decoder(m_model, Phones), Phones);
    give_back(take_decoder(m_model, Words), Words);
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

#include "native/command_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <pocketsphinx.h>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <unistd.h>
#include "native/sphinx_scores.h"
#include "native/wav.h"
#include "platform/files/files.h"

namespace native {

namespace {

constexpr const char* model_files[] = {"mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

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

// The hum filter's corner, below the lowest voices' fundamental; the mains harmonics notched,
// odd ones of 50 and 60 Hz (the even ones are weak in mains hum), and how narrow the notches are;
// and the level below which a frame is digital silence rather than sound.
constexpr double hum_cut_hertz = 90;
constexpr double hum_harmonics_hertz[] = {150, 180, 250, 300};
constexpr double hum_notch_q = 30;
constexpr float silent_decibels = -90;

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

// Gaussians scored per frame, once for all three searches.
constexpr const char* gaussians = "16";

// The frames are scored in chunks of about this many frames, side by side, by at most this many
// scorers; each is also given the frames before its own that the dynamic features of its first
// frames look back on (they reach 3 frames back and forth).
constexpr int chunk_frames = 80;
constexpr int most_chunks = 4;
constexpr int context_frames = 5;

// Loaded decoders are kept for the next utterance: loading the acoustic model is the slow part.
std::mutex spare_lock;
std::unique_ptr<SphinxDecoder> spares[3 + most_chunks];

// Spares are kept by search, scorers by the chunk they score.
std::unique_ptr<SphinxDecoder>& spare(SphinxDecoder::Search search, int chunk) {
    return spares[static_cast<int>(search) + chunk];
}

std::unique_ptr<SphinxDecoder> take_decoder(const std::filesystem::path& model, SphinxDecoder::Search search,
                                            int chunk = 0) {
    {
        std::scoped_lock guard(spare_lock);
        if (auto& kept = spare(search, chunk)) return std::move(kept);
    }
    return SphinxDecoder::load(model, search);
}

void give_back(std::unique_ptr<SphinxDecoder> decoder, SphinxDecoder::Search search, int chunk = 0) {
    if (!decoder) return;
    std::scoped_lock guard(spare_lock);
    auto& kept = spare(search, chunk);
    if (!kept) kept = std::move(decoder);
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

// Any run of the dictionary's words, in any order: the grammar's and the everyday Spanish words
// beside them, what speech outside the requests is heard as.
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
    if (search == SphinxDecoder::Search::Phones || search == SphinxDecoder::Search::Scores)
        return ps_set_allphone(decoder, "phones", nullptr) == 0 && ps_set_search(decoder, "phones") == 0;
    if (search == SphinxDecoder::Search::Words)
        return add_words(decoder) && ps_set_jsgf_string(decoder, "words", word_loop().c_str()) == 0 &&
               ps_set_search(decoder, "words") == 0;
    return add_words(decoder) && ps_set_jsgf_string(decoder, "requests", std::string(voice_grammar()).c_str()) == 0 &&
           ps_set_search(decoder, "requests") == 0;
}

// Whether the decimals of the request's amounts were heard by the free run of words too, over
// the same frames. A trailing "dólares" is easily heard as "coma diez", which still parses:
// such an amount is refused rather than carried out with decimals the user did not say.
bool decimals_confirmed(const SphinxDecoder::Heard& request, const SphinxDecoder::Heard& words) {
    for (const auto& decimal : request.said) {
        if (decimal.text != "coma") continue;
        const bool heard = std::ranges::any_of(words.said, [&](const SphinxDecoder::Heard::Word& word) {
            return word.text == "coma" && std::min(decimal.last, word.last) >= std::max(decimal.first, word.first);
        });
        if (!heard) return false;
    }
    return true;
}

// One second-order section of a filter, in the direct form, over samples in place.
struct Biquad {
    double b0, b1, b2, a1, a2; // divided by a0
    void run(std::vector<double>& samples) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& sample : samples) {
            const double y = b0 * sample + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = sample, y2 = y1, y1 = y;
            sample = y;
        }
    }
};

Biquad high_pass(double hertz, double q) {
    const double w = 2 * std::numbers::pi * hertz / wav_sample_rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

Biquad notch(double hertz, double q) {
    const double w = 2 * std::numbers::pi * hertz / wav_sample_rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    return {1 / a0, -2 * c / a0, 1 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// The utterance without what a microphone's mains hum and rumble add: a fourth-order
// Butterworth high pass below the lowest voices, and narrow notches on the harmonics of 50 and
// 60 Hz mains that fall among the voice's own frequencies. Hum and rumble are steady and low: left
// in, they set the quiet's level that the speech is found against, take the peak that the level
// is brought to, and pull the cepstral mean away from the voice.
std::vector<double> without_hum(std::span<const std::int16_t> utterance) {
    std::vector<double> samples(utterance.begin(), utterance.end());
    high_pass(hum_cut_hertz, 0.5412).run(samples);
    high_pass(hum_cut_hertz, 1.3066).run(samples);
    for (double harmonic : hum_harmonics_hertz) notch(harmonic, hum_notch_q).run(samples);
    return samples;
}

float decibels(std::span<const double> samples) {
    double sum = 0;
    for (double sample : samples) sum += sample * sample / (32768.0 * 32768.0);
    return sum == 0 ? -160.0f : float(10 * std::log10(sum / double(samples.size())));
}

// The speech of a press without hum, without the quiet around it, brought to one level, over
// the noise floor. The decoder normalises by the utterance's mean, which seconds of room sound
// before or after the words would pull towards the room; and a loud or a quiet microphone should
// be heard alike. Digital silence, as a sound server gives before the microphone's first buffer,
// is no room sound: the quiet's level is taken from the frames with sound in them. The noise is
// the same for every press, so that the same speech is heard the same.
std::vector<std::int16_t> speech_of(std::span<const std::int16_t> utterance) {
    constexpr std::size_t frame = wav_sample_rate / 100;
    auto filtered = without_hum(utterance);
    std::span<const double> all(filtered);
    std::vector<float> levels;
    for (std::size_t at = 0; at + frame <= all.size(); at += frame) levels.push_back(decibels(all.subspan(at, frame)));
    std::vector<float> heard_levels;
    std::ranges::copy_if(levels, std::back_inserter(heard_levels), [](float level) { return level > silent_decibels; });
    if (heard_levels.size() > std::size_t(limits.least_sound / std::chrono::milliseconds(10))) {
        std::ranges::sort(heard_levels);
        const float floor = heard_levels[heard_levels.size() * std::size_t(limits.room_percentile) / 100];
        const float peak = heard_levels.back();
        const float threshold = floor + std::max(limits.least_rise_decibels, (peak - floor) / 4);
        auto loud = [&](float level) { return level > threshold; };
        auto first = std::ranges::find_if(levels, loud) - levels.begin();
        auto last = levels.rend() - std::ranges::find_if(levels.rbegin(), levels.rend(), loud);
        const auto before = std::ptrdiff_t(lead_in_frames), after = std::ptrdiff_t(lead_out_frames);
        auto from = std::size_t(std::max<std::ptrdiff_t>(0, first - before)) * frame;
        auto to = std::min(all.size(), std::size_t(last + after) * frame);
        if (peak - floor > limits.least_rise_decibels && from < to) all = all.subspan(from, to - from);
    }
    double loudest = 0;
    for (double sample : all) loudest = std::max(loudest, std::abs(sample));
    std::vector<std::int16_t> speech(all.size());
    if (loudest < 1) return speech;
    const double gain = level_peak * 32767.0 / loudest;
    const auto hiss = std::uint_fast32_t(std::lround(noise_floor * 32767.0));
    std::minstd_rand noise;
    for (std::size_t at = 0; at < all.size(); ++at) {
        const double added = hiss ? double(noise() % (2 * hiss + 1)) - double(hiss) : 0.0;
        speech[at] = std::int16_t(std::lround(std::clamp(all[at] * gain + added, -32767.0, 32767.0)));
    }
    return speech;
}

// A private folder for a scorer's links to its scores, in the user's runtime folder.
std::filesystem::path scores_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    std::filesystem::path base = runtime && *runtime ? runtime : std::filesystem::temp_directory_path(error).string();
    std::string name = (base / "wez-scores-XXXXXX").string();
    if (!::mkdtemp(name.data())) {
        std::fprintf(stderr, "Recogniser: cannot make a folder for the scores in %s\n", base.c_str());
        return {};
    }
    return name;
}

// The model's feature parameters without its mean normalisation, written into `folder`: they
// take the place of the decoder's own settings, and a scorer's cepstra come normalised already.
// The path, or none when it cannot be written.
std::filesystem::path without_mean_normalisation(const std::filesystem::path& model,
                                                 const std::filesystem::path& folder) {
    std::ifstream original(model / "feat.params");
    std::string kept;
    for (std::string line; std::getline(original, line);)
        if (!line.starts_with("-cmn ")) kept += line + "\n";
    const auto path = folder / "feat.params";
    if (!original.eof() || kept.empty()) {
        std::fprintf(stderr, "Recogniser: cannot read %s\n", (model / "feat.params").c_str());
        return {};
    }
    if (auto written = files::write(path, kept, files::private_mode); !written) {
        std::fprintf(stderr, "Recogniser: %s\n", written.error().c_str());
        return {};
    }
    return path;
}

} // namespace

// A request is kept only when a free run of words does not fit the speech clearly better than
// the request heard (speech outside the grammar is heard as everyday words, or as a run of the
// grammar's words that no request makes), when a free run of phones does not fit it far better,
// and when the request's phones are about as many as the speech holds. A one-word request,
// which the app carries out at once, is held to closer limits. Decimals need the free run's
// word for them.
std::optional<Margins> margins_of(const SphinxDecoder::Heard& request, const SphinxDecoder::Heard& phones,
                                  const SphinxDecoder::Heard& words) {
    if (request.text.empty() || request.voiced == 0 || request.phones == 0) return std::nullopt;
    const double voiced = request.voiced;
    return Margins{.one_word = request.words == 1,
                   .word_gain = (words.score - request.score) / voiced,
                   .phone_gain = (phones.score - request.score) / voiced,
                   .phone_ratio = double(phones.phones) / request.phones,
                   .decimals_confirmed = decimals_confirmed(request, words)};
}

std::string judged(const SphinxDecoder::Heard& request, const SphinxDecoder::Heard& phones,
                   const SphinxDecoder::Heard& words, const Limits& held_to) {
    const auto m = margins_of(request, phones, words);
    if (!m) return "";
    if (m->phone_gain >= (m->one_word ? held_to.phone_gain_one_word : held_to.phone_gain)) return "";
    if (m->phone_ratio < held_to.fewest_phones) return "";
    if (m->phone_ratio >= (m->one_word ? held_to.most_phones_one_word : held_to.most_phones)) return "";
    if (m->word_gain >= (m->one_word ? held_to.word_gain_one_word : held_to.word_gain)) return "";
    if (!m->decimals_confirmed) return "";
    return request.text;
}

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
    // A scorer is given cepstra whose mean over the whole utterance is already taken out.
    if (search == Search::Scores)
        *(std::ranges::find(arguments, std::string_view("-cmn")) + 1) = const_cast<char*>("none");
    char topn_flag[] = "-topn";
    arguments.push_back(topn_flag);
    arguments.push_back(const_cast<char*>(gaussians));
    // A scorer scores every state in every frame, not only those its own search keeps alive.
    std::filesystem::path links;
    std::string links_text;
    std::string parameters_text;
    char links_flag[] = "-senlogdir", all_flag[] = "-compallsen", yes[] = "yes", parameters_flag[] = "-featparams";
    if (search == Search::Scores) {
        links = scores_folder();
        if (links.empty()) return nullptr;
        links_text = links.string();
        parameters_text = without_mean_normalisation(model, links).string();
        if (parameters_text.empty()) return nullptr;
        for (char* setting : {links_flag, links_text.data(), all_flag, yes, parameters_flag, parameters_text.data()})
            arguments.push_back(setting);
    }
    auto failed = [&links] {
        std::error_code error;
        if (!links.empty()) std::filesystem::remove_all(links, error);
        return nullptr;
    };
    // pocketsphinx opens its log file anew for each decoder and closes the one before, for the
    // whole process: two decoders loading at once could close the log the other writes to.
    static std::mutex loading;
    std::scoped_lock guard(loading);
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(arguments.size()), arguments.data(), TRUE);
    if (!config) return failed();
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config); // the decoder holds its own reference
    if (!decoder) return failed();
    if (!set_search(decoder, search)) {
        std::fprintf(stderr, "Recogniser: the %s search did not load\n",
                     search == Search::Requests ? "request"
                     : search == Search::Words  ? "word"
                                                : "phone");
        ps_free(decoder);
        return failed();
    }
    return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder, std::move(links)));
}

SphinxDecoder::SphinxDecoder(ps_decoder_t* decoder, std::filesystem::path links)
    : m_decoder(decoder), m_links(std::move(links)) {}

SphinxDecoder::~SphinxDecoder() {
    ps_free(m_decoder);
    std::error_code error;
    if (!m_links.empty()) std::filesystem::remove_all(m_links, error);
}

// As pocketsphinx makes them from a whole utterance (counted first, then made), each utterance a
// stream of its own: the noise level that the front end estimates and subtracts would otherwise
// carry over from the presses before, and the same speech would be heard as another request, or
// as none, after other speech or noise. The mean is taken out as the decoder's batch
// normalisation does.
SphinxDecoder::Cepstra SphinxDecoder::cepstra(std::span<const std::int16_t> utterance) {
    Cepstra cepstra;
    fe_t* front = fe_init_auto_r(ps_get_config(m_decoder));
    if (!front) return cepstra;
    const int width = fe_get_output_size(front);
    const std::int16_t* samples = utterance.data();
    std::size_t left = utterance.size();
    std::int32_t frames = 0, tail = 0;
    fe_start_stream(front);
    fe_start_utt(front);
    if (fe_process_frames(front, nullptr, &left, nullptr, &frames, nullptr) < 0) frames = -1;
    if (frames >= 0) {
        std::vector<float> values(std::size_t(frames + 1) * std::size_t(width));
        std::vector<mfcc_t*> rows(std::size_t(frames + 1));
        for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = values.data() + row * std::size_t(width);
        fe_start_utt(front);
        if (fe_process_frames(front, &samples, &left, rows.data(), &frames, nullptr) >= 0) {
            fe_end_utt(front, rows[std::size_t(frames)], &tail);
            values.resize(std::size_t(frames + tail) * std::size_t(width));
            cepstra = {width, std::move(values)};
        }
    }
    fe_free(front);
    const int count = cepstra.frames();
    if (count == 0) return cepstra;
    // Frames of no energy (a negative first coefficient) are left out of the mean, as there.
    std::vector<double> sums(std::size_t(width), 0.0);
    int counted = 0;
    for (int frame = 0; frame < count; ++frame) {
        const float* row = cepstra.values.data() + std::size_t(frame * width);
        if (row[0] < 0) continue;
        for (int column = 0; column < width; ++column) sums[std::size_t(column)] += row[column];
        ++counted;
    }
    if (counted == 0) return cepstra;
    for (int frame = 0; frame < count; ++frame)
        for (int column = 0; column < width; ++column)
            cepstra.values[std::size_t(frame * width + column)] -= float(sums[std::size_t(column)] / counted);
    return cepstra;
}

// pocketsphinx opens the scores' file at the start of the utterance, by the utterance's number,
// and closes it at the end: the link leads it to the descriptor, which is then closed here so
// that the pipe ends with the utterance.
void SphinxDecoder::score(const Cepstra& cepstra, int first, int count, int scores) {
    char name[24];
    std::snprintf(name, sizeof name, "%09u.sen", m_utterances);
    const auto link = m_links / name;
    std::error_code error;
    std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(scores), link, error);
    if (error) std::fprintf(stderr, "Recogniser: cannot pass the scores on: %s\n", error.message().c_str());
    ++m_utterances; // pocketsphinx counts every start
    const bool started = !error && ps_start_utt(m_decoder) >= 0;
    std::filesystem::remove(link, error);
    ::close(scores);
    if (!started) {
        ps_end_utt(m_decoder);
        return;
    }
    std::vector<mfcc_t*> rows(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        rows[std::size_t(row)] = const_cast<float*>(cepstra.values.data()) + std::size_t((first + row) * cepstra.width);
    ps_process_cep(m_decoder, rows.data(), count, FALSE, TRUE);
    ps_end_utt(m_decoder);
}

SphinxDecoder::Heard SphinxDecoder::hear(ScoreStream& scores) {
    Heard heard;
    std::FILE* file = scores.reader();
    if (!file) return heard;
    ps_decode_senscr(m_decoder, file);
    std::fclose(file);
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
        heard.said.push_back({std::string(word.substr(0, word.find('('))), first, last});
        if (char* phones = ps_lookup_word(m_decoder, std::string(word).c_str())) {
            heard.phones += 1 + static_cast<int>(std::count(phones, phones + std::strlen(phones), ' '));
            std::free(phones);
        } else {
            ++heard.phones;
        }
    }
    return heard;
}

namespace {

// The chunks of `frames` frames, each at least `chunk_frames` long but for a short utterance's
// only one.
std::vector<ScoreStream::Chunk> chunks_of(int frames) {
    const int count = std::clamp((frames + chunk_frames - 1) / chunk_frames, 1, most_chunks);
    std::vector<ScoreStream::Chunk> chunks;
    for (int chunk = 0, first = 0; chunk < count; ++chunk) {
        const int last = (chunk + 1) * frames / count;
        chunks.push_back({.context = std::min(first, context_frames), .frames = last - first});
        first = last;
    }
    return chunks;
}

// Every decoder a recognition uses, loaded (all before any decodes: pocketsphinx's loading
// replaces the log that a decoding writes to), and given back for the next one.
struct Decoders {
    explicit Decoders(const std::filesystem::path& model) {
        using enum SphinxDecoder::Search;
        for (int chunk = 0; chunk < most_chunks; ++chunk) scorers[chunk] = take_decoder(model, Scores, chunk);
        requests = take_decoder(model, Requests);
        words = take_decoder(model, Words);
        phones = take_decoder(model, Phones);
    }
    ~Decoders() {
        using enum SphinxDecoder::Search;
        for (int chunk = 0; chunk < most_chunks; ++chunk) give_back(std::move(scorers[chunk]), Scores, chunk);
        give_back(std::move(requests), Requests);
        give_back(std::move(words), Words);
        give_back(std::move(phones), Phones);
    }
    bool loaded() const {
        return requests && words && phones && std::ranges::all_of(scorers, [](auto& s) { return bool(s); });
    }

    std::unique_ptr<SphinxDecoder> scorers[most_chunks], requests, words, phones;
};

} // namespace

Hearing hear_command(std::span<const std::int16_t> utterance, const std::filesystem::path& model) {
    // Silence has no mean to normalise by: the decoders would hear anything in it.
    if (!has_audible_samples(utterance)) return {};
    Decoders decoders(model);
    if (!decoders.loaded()) return {};
    const auto cepstra = decoders.scorers[0]->cepstra(speech_of(utterance));
    if (cepstra.frames() == 0) return {};
    const auto chunks = chunks_of(cepstra.frames());
    ScoreStream scores(chunks);
    if (!scores.open()) return {};
    Hearing hearing;
    {
        std::jthread collecting([&scores] { scores.collect(); });
        std::jthread searches[] = {std::jthread([&] { hearing.request = decoders.requests->hear(scores); }),
                                   std::jthread([&] { hearing.words = decoders.words->hear(scores); }),
                                   std::jthread([&] { hearing.phones = decoders.phones->hear(scores); })};
        {
            std::vector<std::jthread> scoring;
            for (int chunk = 0, first = 0; chunk < int(chunks.size()); ++chunk) {
                const auto [context, frames] = chunks[std::size_t(chunk)];
                scoring.emplace_back([&, chunk, from = first - context, count = context + frames] {
                    decoders.scorers[chunk]->score(cepstra, from,
                                                   std::min(count + context_frames, cepstra.frames() - from),
                                                   scores.take_writer(chunk));
                });
                first += frames;
            }
        }
        scores.done();
    }
    return hearing;
}

std::string recognize_command(std::span<const std::int16_t> utterance, const std::filesystem::path& model) {
    const auto [request, phones, words] = hear_command(utterance, model);
    return judged(request, phones, words);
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
    { Decoders loaded(m_model); }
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

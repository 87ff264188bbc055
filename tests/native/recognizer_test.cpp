// The on-computer recogniser and the parser together, on requests spoken by espeak-ng: what the
// user says is the command carried out, speech that is no request and noise carry out nothing,
// and every example the app shows can be said.
#include "native/command_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <fsg_model.h>
#include <random>
#include <jsgf.h>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>
#include "native/wav.h"
#include "src/speech.h"

namespace {

namespace fs = std::filesystem;

const fs::path model{std::string(native::sphinx_model)};

// What sox made of the command's output, at the recording's rate, with the moment of silence
// around it that a press and a release leave, and then sox's `effects`.
std::vector<std::int16_t> recorded(const std::string& command, const std::string& effects = "") {
    auto wav = fs::temp_directory_path() / ("recognizer-test-" + std::to_string(::getpid()) + ".wav");
    std::string run =
        command + " | sox -R -q -t wav - -r 16000 -c 1 -b 16 -e signed " + wav.string() + " pad 0.3 0.4 " + effects;
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
    auto samples = native::read_wav(wav);
    fs::remove(wav);
    EXPECT_TRUE(samples.has_value());
    return samples.value_or(std::vector<std::int16_t>{});
}

std::vector<std::int16_t> said_in(const std::string& text, const std::string& voice = "es-419") {
    return recorded("espeak-ng -v " + voice + " -s 150 --stdout '" + text + "'");
}

std::string intent_name(const std::optional<speech::Intent>& intent) {
    static constexpr const char* names[] = {
        "ShowMarket",     "ShowAccount", "ShowAlerts", "EditList",         "ShowInstrument", "AddToList",
        "RemoveFromList", "Refresh",     "Pause",      "NewAlert",         "AlertFor",       "AlertWhen",
        "Trade",          "LimitOrder",  "Back",       "ReviewSimulation", "Confirm"};
    return intent ? names[intent->v.index()] : "nothing";
}

class Recognizer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!native::has_sphinx_model(model)) GTEST_SKIP() << "scripts/setup installs pocketsphinx-en-us";
    }
};

// A few requests of every kind the parser reads, said by one voice. The recogniser is not
// perfect: every kind must be heard right at least once, and two requests in three in all.
TEST_F(Recognizer, SpokenRequestsOfEveryKindAreTheCommandSaid) {
    const std::pair<std::string, const char*> requests[] = {
        {"abrí mi lista", "ShowMarket"},
        {"ver mercados", "ShowMarket"},
        {"mostrame mi cuenta", "ShowAccount"},
        {"abrí mi cuenta", "ShowAccount"},
        {"mostrame mis alertas", "ShowAlerts"},
        {"editá mi lista", "EditList"},
        {"buscá galicia", "ShowInstrument"},
        {"mostrame el precio de ethereum", "ShowInstrument"},
        {"agregá solana a mi lista", "AddToList"},
        {"sacá tesla de mi lista", "RemoveFromList"},
        {"refrescá", "Refresh"},
        {"pausa", "Pause"},
        {"reanudá", "Pause"},
        {"creame una alerta", "NewAlert"},
        {"quiero una alerta", "NewAlert"},
        {"creame una nueva alerta", "NewAlert"},
        {"alerta de nvidia", "AlertFor"},
        {"avisame si bitcoin baja de sesenta mil dólares", "AlertWhen"},
        {"avisame si mi cartera cae un tres por ciento", "AlertWhen"},
        {"comprá diez acciones de apple", "Trade"},
        {"vendé dos ethereum", "Trade"},
        {"comprá veinte tesla a trescientos dólares", "LimitOrder"},
        {"comprá diez apple a ciento ochenta dólares", "LimitOrder"},
        {"atrás", "Back"},
        {"revisá simulación", "ReviewSimulation"},
        {"confirmá la simulación", "Confirm"},
        {"guardá la alerta", "Confirm"},
    };
    std::set<std::string> kinds, kinds_heard;
    int right = 0;
    for (const auto& [text, kind] : requests) {
        auto meant = speech::parse(text);
        ASSERT_EQ(intent_name(meant), kind) << "the table's own request: " << text;
        kinds.insert(kind);
        auto heard = native::recognize_command(said_in(text), model);
        if (speech::parse(heard) != meant) {
            std::fprintf(stderr, "said \"%s\", heard \"%s\"\n", text.c_str(), heard.c_str());
            continue;
        }
        ++right;
        kinds_heard.insert(kind);
    }
    EXPECT_EQ(kinds_heard, kinds);
    EXPECT_GE(right * 3, int(std::size(requests)) * 2) << right << " of " << std::size(requests);
}

// Speech outside the app's requests, in English or Spanish, and noise: nothing is carried out.
TEST_F(Recognizer, SpeechThatIsNoRequestAndNoiseGiveNothing) {
    const std::string sounds[] = {
        "espeak-ng -v en-us -s 150 --stdout 'what is the weather like today'",
        "espeak-ng -v en-us -s 150 --stdout 'please turn off the lights in the kitchen'",
        "espeak-ng -v es-419 -s 150 --stdout 'mañana voy al cine con mis amigos'",
        "sox -R -n -r 16000 -c 1 -b 16 -e signed -t wav - synth 2 pinknoise vol 0.2",
        "sox -R -n -r 16000 -c 1 -b 16 -e signed -t wav - synth 2 brownnoise vol 0.3",
    };
    for (const auto& sound : sounds) {
        SCOPED_TRACE(sound);
        EXPECT_EQ(native::recognize_command(recorded(sound), model), "");
    }
    EXPECT_EQ(native::recognize_command(std::vector<std::int16_t>(16000), model), "") << "a second of silence";
    EXPECT_EQ(native::recognize_command({}, model), "") << "no audio at all";
}

// Short phrases that are no request, in Spanish and English (greetings, thanks, yes and no,
// courtesy, the time and the weather, one-word English commands): one word of the grammar's
// is near in each, and still nothing is carried out.
TEST_F(Recognizer, ShortPhrasesThatAreNoRequestGiveNothing) {
    const std::pair<const char*, const char*> phrases[] = {
        {"es-419", "hola"},
        {"es-419", "muchas gracias"},
        {"es-419", "sí"},
        {"es-419", "no"},
        {"es-419", "buenas tardes"},
        {"es-419", "de nada"},
        {"es-419", "qué hora es"},
        {"es-419", "hace frío"},
        {"es-419", "perdón"},
        {"en-us", "hello"},
        {"en-us", "thank you"},
        {"en-us", "yes"},
        {"en-us", "what time is it"},
        {"en-us", "stop"},
        {"en-us", "play"},
        {"en-us", "next"},
    };
    for (const auto& [voice, text] : phrases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(native::recognize_command(said_in(text, voice), model), "");
    }
}

// Clean speech in a high voice, as a synthesiser or a quiet room gives it: its valleys between
// the harmonics and its silences are deeper than any the acoustic model learnt from, and
// without the faint hiss the recogniser lays under the speech these requests are lost.
TEST_F(Recognizer, CleanRequestsInAHighVoiceAreTheCommandSaid) {
    const char* requests[] = {"mostrame mi cuenta", "ver alertas", "mostrame movimientos", "mostrame cotizaciones"};
    for (const char* voice : {"es-419", "es"}) {
        for (const char* text : requests) {
            SCOPED_TRACE(std::string(voice) + ": " + text);
            const auto samples =
                recorded("espeak-ng -v " + std::string(voice) + " -s 150 -p 85 --stdout '" + text + "'", "pitch 250");
            EXPECT_EQ(speech::parse(native::recognize_command(samples, model)), speech::parse(text));
        }
    }
}

// A room's low rumble, as a live input keeps delivering it, over the whole of `samples`.
std::vector<std::int16_t> in_room(std::vector<std::int16_t> samples) {
    std::minstd_rand random(7);
    std::normal_distribution<double> step(0, 1);
    double rumble = 0;
    for (auto& sample : samples) {
        rumble = 0.98 * rumble + step(random);
        sample = std::int16_t(std::clamp(sample + 12 * rumble, -32768.0, 32767.0));
    }
    return samples;
}

// The speech is what is heard, not the press: a loud, clipped input and a quiet one give the
// command a normal one gives, and so does a release 6 s after the speech in a room that keeps
// making sound, like one 0.3 s after it.
TEST_F(Recognizer, LevelAndTheRoomSoundAfterTheSpeechChangeNoCommand) {
    for (const char* text : {"agregá solana a mi lista", "buscá galicia", "comprá diez acciones de apple"}) {
        SCOPED_TRACE(text);
        const auto meant = speech::parse(text);
        const std::string speech = "espeak-ng -v es-419 -s 150 --stdout '" + std::string(text) + "'";
        const std::pair<const char*, std::vector<std::int16_t>> takes[] = {
            {"loud and clipped", recorded(speech, "norm -3 gain 10")},
            {"quiet", recorded(speech, "norm -3 gain -20")},
            {"0.3 s of room sound after", in_room(recorded(speech, "norm -3"))},
            {"6 s of room sound after", in_room(recorded(speech, "pad 0 5.7 norm -3"))},
        };
        for (const auto& [take, samples] : takes) {
            const auto heard = native::recognize_command(samples, model);
            EXPECT_EQ(speech::parse(heard), meant) << take << ": heard \"" << heard << "\"";
        }
    }
}

// Someone speaking English behind the speaker, at a fifth of the speech's level.
std::vector<std::int16_t> with_babble(std::vector<std::int16_t> samples) {
    const auto babble = recorded(
        "espeak-ng -v en-us -s 160 --stdout 'and then we drove all the way up the coast and stopped for lunch'",
        "trim 0.3 norm -3 vol 0.15");
    for (std::size_t at = 0; at < std::min(samples.size(), babble.size()); ++at)
        samples[at] = std::int16_t(std::clamp(samples[at] + babble[at], -32768, 32767));
    return samples;
}

// The decoders are kept from one press to the next, and nothing of a press stays in them: a
// request in noise is heard the same first and after other speech or noise.
TEST_F(Recognizer, APressIsHeardAloneWhateverCameBefore) {
    const auto speech =
        with_babble(recorded("espeak-ng -v es+m1 -s 150 -p 75 --stdout 'vendé cinco bitcoin'", "pitch 150 norm -3"));
    const auto first = native::recognize_command(speech, model);
    const std::pair<const char*, std::vector<std::int16_t>> before[] = {
        {"another request", said_in("abrí mi lista")},
        {"loud noise", recorded("sox -R -n -r 16000 -c 1 -b 16 -e signed -t wav - synth 2 whitenoise vol 0.5")},
        {"the same request", speech},
    };
    for (const auto& [what, samples] : before) {
        native::recognize_command(samples, model);
        EXPECT_EQ(native::recognize_command(speech, model), first) << "after " << what;
    }
}

// The recogniser hears only sentences of its grammar: the words of each, in order, must lead
// from the grammar's start to its end.
class Grammar {
public:
    Grammar()
        : m_math(logmath_init(1.0001, 0, 0)),
          m_jsgf(jsgf_parse_string(std::string(native::voice_grammar()).c_str(), nullptr)) {
        if (m_jsgf) m_fsg = jsgf_build_fsg(m_jsgf, jsgf_get_public_rule(m_jsgf), m_math, 1.0);
    }
    ~Grammar() {
        if (m_fsg) fsg_model_free(m_fsg);
        if (m_jsgf) jsgf_grammar_free(m_jsgf);
        logmath_free(m_math);
    }
    bool loaded() const { return m_fsg != nullptr; }

    bool holds(const std::string& sentence) const {
        std::set<int> states = closure({fsg_model_start_state(m_fsg)});
        std::istringstream words(sentence);
        for (std::string word; words >> word;) {
            int id = fsg_model_word_id(m_fsg, word.c_str());
            if (id < 0) return false;
            std::set<int> next;
            for (int state : states)
                each_link(state, [&](fsg_link_t* link) {
                    if (fsg_link_wid(link) == id) next.insert(fsg_link_to_state(link));
                });
            states = closure(next);
        }
        return states.contains(fsg_model_final_state(m_fsg));
    }

    // A sentence of the grammar along a random path from its start: each step takes one of the
    // links out of the state at random, and at the end the walk stops half of the time.
    std::optional<std::string> walk(std::minstd_rand& random) const {
        int state = fsg_model_start_state(m_fsg);
        std::string sentence;
        for (int step = 0; step < 200; ++step) {
            std::vector<fsg_link_t*> links;
            each_link(state, [&](fsg_link_t* link) { links.push_back(link); });
            if (links.empty() || (state == fsg_model_final_state(m_fsg) && random() % 2 == 0)) break;
            auto* link = links[random() % links.size()];
            if (fsg_link_wid(link) >= 0)
                sentence += (sentence.empty() ? "" : " ") + std::string(fsg_model_word_str(m_fsg, fsg_link_wid(link)));
            state = fsg_link_to_state(link);
        }
        if (state != fsg_model_final_state(m_fsg)) return std::nullopt;
        return sentence;
    }

private:
    template <class Visit> void each_link(int state, Visit visit) const {
        for (fsg_arciter_t* arc = fsg_model_arcs(m_fsg, state); arc; arc = fsg_arciter_next(arc))
            visit(fsg_arciter_get(arc));
    }

    std::set<int> closure(std::set<int> states) const {
        std::vector<int> open(states.begin(), states.end());
        while (!open.empty()) {
            int state = open.back();
            open.pop_back();
            each_link(state, [&](fsg_link_t* link) {
                if (fsg_link_wid(link) < 0 && states.insert(fsg_link_to_state(link)).second)
                    open.push_back(fsg_link_to_state(link));
            });
        }
        return states;
    }

    logmath_t* m_math;
    jsgf_t* m_jsgf;
    fsg_model_t* m_fsg = nullptr;
};

std::string source_text(const std::string& file) {
    std::ifstream in(std::string(std::getenv("WEZ_SOURCE_DIR")) + "/" + file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each example the app shows, as it is said aloud: it is a sentence of the grammar, and said so
// it is the same command as written.
TEST(RecognizerGrammar, EveryExampleTheAppShowsCanBeSaid) {
    struct Example {
        const char* shown;
        const char* source;
        const char* spoken; // in the parser's normal form
    };
    const Example examples[] = {
        {"Avisame si SPY llega a 700 dólares", "src/panel/free_text.cpp", "avisame si spy llega a setecientos dolares"},
        {"Si Apple baja un 5 %, avisame", "src/panel/free_text.cpp", "si apple baja un cinco por ciento avisame"},
        {"Avisame si mi cartera cae un 3 %", "src/panel/free_text.cpp", "avisame si mi cartera cae un tres por ciento"},
        {"Avisame si SPY baja a 690 dólares", "src/panel/alert_views.cpp",
         "avisame si spy baja a seiscientos noventa dolares"},
    };
    Grammar grammar;
    ASSERT_TRUE(grammar.loaded());
    for (const auto& example : examples) {
        SCOPED_TRACE(example.shown);
        EXPECT_TRUE(source_text(example.source).contains(example.shown)) << "the app shows another example now";
        EXPECT_TRUE(grammar.holds(example.spoken));
        EXPECT_EQ(speech::parse(example.spoken), speech::parse(example.shown));
    }
    EXPECT_FALSE(grammar.holds("avisame si spy llega a")) << "an alert without its level";
    EXPECT_FALSE(grammar.holds("busca a a ka")) << "tickers are the catalog's, never any letters";
}

// The decoder hears only what the grammar holds, so whatever it holds must be a request the app
// carries out: an alert's level in a currency for a price and in per cent for a change, a rise
// above and a fall below, the numbers as the parser reads them. Thousands of sentences along
// random paths of the grammar each give an intent.
TEST(RecognizerGrammar, EverySentenceItHoldsIsARequestTheAppCarriesOut) {
    Grammar grammar;
    ASSERT_TRUE(grammar.loaded());
    std::minstd_rand random(11);
    std::vector<std::string> unread;
    int walked = 0;
    for (int path = 0; path < 20000; ++path) {
        auto sentence = grammar.walk(random);
        if (!sentence) continue;
        ++walked;
        if (!speech::parse(*sentence) && unread.size() < 10) unread.push_back(*sentence);
    }
    EXPECT_GT(walked, 10000);
    EXPECT_EQ(unread, std::vector<std::string>{});
    EXPECT_TRUE(grammar.holds("compra cero coma cinco bitcoin")) << "a quantity below one";
    EXPECT_FALSE(grammar.holds("compra cero bitcoin")) << "nothing to buy";
}

// Limit orders said in the ways the parser reads them: with an order's own words, with a
// courtesy word, without a quantity, with a price marker and the price's unit after it.
// No article or stray word stands where a number word would: "los" for "dos" before "mil", a bare
// "precio" for "tres mil". The quote of an asset can be asked for with its "de".
TEST(RecognizerGrammar, HoldsOnlyAmountsTheUserCanHaveMeant) {
    const std::pair<const char*, bool> sentences[] = {
        {"avisame si bitcoin baja de dos mil quinientos dolares", true},
        {"avisame si bitcoin baja de los dos mil quinientos dolares", true},
        {"avisame si bitcoin baja de mil quinientos dolares", true},
        {"avisame si bitcoin baja de los mil quinientos dolares", false},
        {"avisame cuando ethereum supere los cuatro mil dolares", true},
        {"compra diez galicia a tres mil quinientos pesos", true},
        {"compra diez galicia a precio de quinientos pesos", true},
        {"compra diez galicia precio quinientos pesos", false},
        {"compra diez galicia a precio quinientos pesos", false},
        {"cotizacion de apple", true},
        {"cotizacion del bitcoin", true},
        {"cotizacion apple", true},
    };
    Grammar grammar;
    ASSERT_TRUE(grammar.loaded());
    for (const auto& [sentence, held] : sentences) {
        SCOPED_TRACE(sentence);
        EXPECT_EQ(grammar.holds(sentence), held);
        if (held) {
            EXPECT_TRUE(speech::parse(sentence).has_value());
        }
    }
    EXPECT_EQ(intent_name(speech::parse("cotizacion de apple")), "ShowInstrument");
}

TEST(RecognizerGrammar, LimitOrdersCanBeSaidTheWaysTheAppReadsThem) {
    const char* orders[] = {
        "armame una orden limitada de venta de cinco ggal a mil quinientos pesos cada una",
        "quiero comprar diez apple a un precio de cien dolares",
        "compra apple a cien dolares",
        "vende limite dos acciones de tesla con precio de trescientos coma cinco dolares por accion",
    };
    Grammar grammar;
    ASSERT_TRUE(grammar.loaded());
    for (const char* order : orders) {
        SCOPED_TRACE(order);
        EXPECT_TRUE(grammar.holds(order));
        EXPECT_EQ(intent_name(speech::parse(order)), "LimitOrder");
    }
}

// Crafted results of the three searches over 100 frames of words: the free runs fit better than
// the request by the gains given, per frame, and the free loop hears that many phones for each
// of the request's. A request with decimals has its "coma" at frames 40 to 50.
struct JudgedCase {
    std::string_view name;
    bool one_word;
    double word_gain, phone_gain, phone_ratio;
    bool decimals = false, coma_heard = false;
    bool kept;
};
constexpr JudgedCase judged_cases[] = {
    {"well inside", false, 0, 0, 1, false, false, true},
    {"word gain just under", false, 7.99, 0, 1, false, false, true},
    {"word gain at the limit", false, 8, 0, 1, false, false, false},
    {"phone gain just under", false, 0, 33.99, 1, false, false, true},
    {"phone gain at the limit", false, 0, 34, 1, false, false, false},
    {"phones at the fewest", false, 0, 0, 0.7, false, false, true},
    {"phones under the fewest", false, 0, 0, 0.69, false, false, false},
    {"phones just under the most", false, 0, 0, 2.29, false, false, true},
    {"phones at the most", false, 0, 0, 2.3, false, false, false},
    {"decimals the free run heard", false, 0, 0, 1, true, true, true},
    {"decimals the free run missed", false, 0, 0, 1, true, false, false},
    {"one word, well inside", true, 0, 0, 1, false, false, true},
    {"one word, word gain just under", true, 3.99, 0, 1, false, false, true},
    {"one word, word gain at its limit", true, 4, 0, 1, false, false, false},
    {"one word, phone gain just under", true, 0, 31.99, 1, false, false, true},
    {"one word, phone gain at its limit", true, 0, 32, 1, false, false, false},
    {"one word, phones under the fewest", true, 0, 0, 0.69, false, false, false},
    {"one word, phones just under its most", true, 0, 0, 1.69, false, false, true},
    {"one word, phones at its most", true, 0, 0, 1.7, false, false, false},
};

TEST(RecognizerJudgement, KeepsARequestOnlyInsideEveryLimit) {
    using Heard = native::SphinxDecoder::Heard;
    for (const auto& c : judged_cases) {
        SCOPED_TRACE(c.name);
        Heard request{.text = c.one_word ? "pausa" : "precio de apple",
                      .score = -100000,
                      .frames = 120,
                      .voiced = 100,
                      .words = c.one_word ? 1 : 3,
                      .phones = 100,
                      .said = {}};
        if (c.decimals) request.said = {{"coma", 40, 50}};
        Heard phones, words;
        phones.score = request.score + std::int64_t(std::lround(c.phone_gain * 100));
        phones.phones = int(std::lround(c.phone_ratio * 100));
        words.score = request.score + std::int64_t(std::lround(c.word_gain * 100));
        if (c.coma_heard) words.said = {{"coma", 45, 52}};
        EXPECT_EQ(native::judged(request, phones, words), c.kept ? request.text : "");
    }
    EXPECT_EQ(native::judged({}, {}, {}), "") << "nothing heard";
    Heard silent;
    silent.text = "pausa";
    silent.words = 1;
    silent.phones = 4;
    EXPECT_EQ(native::judged(silent, {}, {}), "") << "a request over no frames of words";
}

// Spanish readings of the grammar's words in the English model's phones, as dictionary lines
// without the number of the reading.
constexpr std::string_view spanish_readings[] = {
    "cotizacion K OW T IY S AA S Y OW N", // z and c before i as s, io as one syllable
    "cero TH EY R OW",                    // c before e as Castilian th too
    "quinientos K IY N Y EY N T OW S",    // qu as k
    "genera HH EY N EY R AA",             // g before e as jota
    "abajo AA B AA HH OW",                // j as jota
    "vender B EY N D EY R",               // v as b
    "hoy OW IY",                          // a silent h
    "tesla T EH Z L AA",                  // s voiced before a voiced consonant
};

TEST(RecognizerDictionary, ReadsWordsAsSpanishIsSaid) {
    std::set<std::string> readings;
    std::istringstream lines{std::string(native::voice_dictionary())};
    for (std::string line; std::getline(lines, line);) {
        const auto number = line.find('(');
        const auto space = line.find(' ');
        if (number < space) line.erase(number, space - number);
        readings.insert(line);
    }
    for (const auto reading : spanish_readings) EXPECT_TRUE(readings.contains(std::string(reading))) << reading;
}

} // namespace

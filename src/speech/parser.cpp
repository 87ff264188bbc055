// The spoken-command parser: one request to at most one Intent. The steps are tried in a
// fixed order (confirmation, alert, limit order, page, one-word command) and the first that
// gives a result ends the parse.
#include "src/speech.h"

#include <ranges>
#include "src/book.h"
#include "src/catalog.h"
#include "src/speech/match.h"
#include "src/word_lists.h"

namespace speech {

using match::at;
using match::ends;
using match::last;
using match::one_of;
using match::Set;
using match::starts;

namespace {

// The normalised text and its words, kept together because the words are views into it.
class Request {
public:
    // Members are initialised in the order they are declared, so the text must stay above m_all,
    // whose views point into it, and both above words, which command narrows from m_all.
    explicit Request(std::string_view raw) : m_text(normalize(raw)), m_all(tokenize(m_text)), words(command(m_all)) {}
    // A copied Request would hold views into the text of the one it was copied from.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

private:
    std::string m_text;
    std::vector<std::string_view> m_all;

public:
    // Usable only while the Request lives, which is why an Intent carries strings of its own.
    const Words words;
};

// Whether the words are exactly those of the phrase, which separates them by single spaces.
bool equals(Words words, std::string_view phrase) {
    std::size_t i = 0;
    for (auto part : std::views::split(phrase, ' ')) {
        if (i == words.size() || std::string_view(part.begin(), part.end()) != words[i]) return false;
        ++i;
    }
    // Words left over fail here, and words that run out early fail in the loop: neither "mi" nor
    // "mi lista hoy" equals "mi lista".
    return i == words.size();
}

bool equals_any(Words words, std::span<const std::string_view> phrases) {
    return std::ranges::any_of(phrases, [&](std::string_view phrase) { return equals(words, phrase); });
}

// The longest run from the start, leaving at least one word behind, that `read` reads, with
// the number of words it took.
template <class Read> auto longest_reading(Words words, Read read) -> std::pair<decltype(read(words)), std::size_t> {
    // The longest run goes first so that a number of several words is not cut after its first one.
    // The size test keeps 0 - 1 from wrapping round on empty input; with one word the loop does
    // not run.
    for (std::size_t length = words.size() > 0 ? words.size() - 1 : 0; length >= 1; --length)
        if (auto reading = read(words.first(length))) return {std::move(reading), length};
    return {std::nullopt, 0};
}

// The count is clamped because a subspan past the end is undefined, and command_of drops a word
// even from an empty request.
Words drop_front(Words words, std::size_t count) { return words.subspan(std::min(count, words.size())); }

Words drop_back(Words words, std::size_t count) { return words.first(words.size() - std::min(count, words.size())); }

bool above_zero(const decimal::Decimal& value) { return value > decimal::Decimal(0); }

// "podes", "quiero", "me podrias" and the like, once, before an alert or an order.
Words skip_courtesy(Words words) {
    if (starts(words, {{"me"}, {"podes", "podrias"}})) return words.subspan(2);
    if (one_of(at(words, 0), {"podes", "podrias", "necesito", "quiero"})) return words.subspan(1);
    return words;
}

// The words of the spoken condition after an alert lead-in; empty when the request only
// asks for a new alert. Nothing when the request does not ask for an alert at all.
std::optional<Words> alert_condition_words(Words words) {
    // Here the verb closes the request, as in "si ggal baja a 100 avisame". The leading "si" or
    // "cuando" stays in the result and is removed later by clean_subject.
    if (words.size() >= 2 && one_of(words[0], {"si", "cuando"}) &&
        one_of(words.back(), {"avisame", "alertame", "notificame"}))
        return words.first(words.size() - 1);

    words = skip_courtesy(words);
    std::size_t verb = 0;
    if (one_of(at(words, 0), {"avisame", "avisarme", "alertame", "avisar", "notificame"})) verb = 1;
    else if (starts(words, {{"avisa"}, {"me"}})) verb = 2;
    else if (starts(words, {{"me"}, {"avisas", "alertas", "notificas"}})) verb = 2;
    else if (starts(words, {{"que"}, {"me"}, {"avises", "alertes", "notifiques"}})) verb = 3;
    // A verb with nothing after it is not enough: "avisame" alone falls through to the noun tests
    // and ends as no alert request.
    if (verb > 0 && words.size() > verb) return words.subspan(verb);

    // Only this function's copy loses the verb. "agrega ggal" finds no alert noun below, so it
    // reaches command_of whole and adds to the list.
    if (one_of(at(words, 0),
               {"crea", "pone", "arma", "crear", "poner", "armar", "creame", "poneme", "armame", "haceme", "agrega",
                "activa", "crearme", "ponerme", "mandame", "agregar", "configura", "configurar"}))
        words = words.subspan(1);
    if (at(words, 0) == "alerta") return words.subspan(1);
    if (starts(words, {{"una"}, {"nueva"}, {"alerta"}})) return words.subspan(3);
    if (starts(words, {{"una", "nueva"}, {"alerta"}}) || starts(words, {{"un"}, {"aviso"}})) return words.subspan(2);
    return std::nullopt;
}

enum class Heading { Rising, Falling, Reach };

struct Direction {
    std::size_t at; // of the direction word in the condition
    Heading heading;
};

// After one of these a bare percentage is the size of a fall and gets a minus sign in alert_when.
// Other falling words, such as "menos", leave the number as spoken.
constexpr std::string_view falling_verbs[] = {"cae",  "caen",  "caiga", "caigan", "baja",
                                              "baje", "bajan", "bajen", "pierda", "pierde"};

// The direction words of assets/direction_words.txt, read once.
struct DirectionWords {
    std::vector<std::string_view> rising = words_of(direction_words_text(), "rising");
    std::vector<std::string_view> falling = words_of(direction_words_text(), "falling");
    std::vector<std::string_view> reach = words_of(direction_words_text(), "reach");
};

const DirectionWords& direction_words() {
    // A local static is built once even when several threads parse for the first time together.
    static const DirectionWords words;
    return words;
}

// Finds the word that splits a condition into subject and value. The leftmost direction word wins;
// "mas" and "menos" count only before "que" or "de".
std::optional<Direction> direction_of(Words words) {
    const auto& listed = direction_words();
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto word = words[i];
        bool than = one_of(at(words, i + 1), {"que", "de"});
        if (one_of(word, listed.rising) || (word == "mas" && than)) return Direction{i, Heading::Rising};
        if (one_of(word, listed.falling) || (word == "menos" && than)) return Direction{i, Heading::Falling};
        if (!one_of(word, listed.reach)) continue;
        // "llega por encima de", "vale mas de": the words after tell the direction.
        bool qualified =
            (at(words, i + 1) == "por" && one_of(at(words, i + 2), {"arriba", "encima", "debajo", "abajo"})) ||
            (one_of(at(words, i + 1), {"mas", "menos"}) && one_of(at(words, i + 2), {"de", "que"}));
        // A qualified reach word is passed over and the scan goes on, so "vale mas de 100" gets
        // its direction from "mas". The "vale" then ends up at the end of the subject, where
        // clean_subject drops it.
        if (!qualified) return Direction{i, Heading::Reach};
    }
    std::size_t end = words.size();
    // With no direction word, the last "en" or "a" marks the level. A closing "en" with a currency
    // is left out first, or in "ggal a 100 en pesos" the split would fall before "pesos" instead
    // of before the number.
    if (end >= 2 && words[end - 2] == "en" && currency_code(words[end - 1])) end -= 2;
    // The index is tested before it is lowered, so position 0 is checked too and the unsigned
    // value never wraps inside the loop.
    for (std::size_t i = end; i-- > 0;)
        if (words[i] == "en" || words[i] == "a") return Direction{i, Heading::Reach};
    return std::nullopt;
}

// Strips at most one lead-in, one article and one closing verb, in that order: "si el ggal esta
// por" becomes "ggal".
Words clean_subject(Words subject) {
    if (starts(subject, {{"para"}, {"si", "cuando"}})) subject = subject.subspan(2);
    else if (one_of(at(subject, 0), {"para", "si", "de", "en", "del", "cuando", "sobre"})) subject = subject.subspan(1);
    if (one_of(at(subject, 0), {"mi", "el", "la", "las"})) subject = subject.subspan(1);

    if (ends(subject, {{"cotiza", "cotice", "esta", "este"}, {"por"}})) subject = drop_back(subject, 2);
    else if (one_of(last(subject),
                    {"es", "sea", "por", "esta", "este", "vale", "valga", "cotiza", "cotice", "cueste", "cuesta"}))
        subject = drop_back(subject, 1);
    // This has to follow the verb's removal: in "ggal cuando este" the "cuando" is last only once
    // "este" is gone.
    if (one_of(last(subject), {"si", "cuando"})) subject = drop_back(subject, 1);
    return subject;
}

using book::Metric;

struct Subject {
    Metric metric;
    std::string symbol;
};

std::optional<Subject> subject_of(Words subject, bool percent) {
    // The portfolio is tested first, because "rendimiento" would otherwise be taken below as the
    // return of an instrument.
    if ((subject.size() == 4 && starts(subject, {{"rendimiento"}, {"de"}, {"mi", "la"}, {"cartera"}})) ||
        (subject.size() == 1 && one_of(subject[0], {"portafolio", "cartera"})))
        return Subject{Metric::Portfolio, ""};
    // Without a metric word the percent sign decides: a percentage is a change, a plain number a
    // price.
    Metric metric = percent ? Metric::Change : Metric::Price;
    // A metric word needs an instrument after it, so a single word is always read as the
    // instrument itself.
    if (subject.size() >= 2) {
        auto first = subject[0];
        bool named = true;
        if (one_of(first, {"precio", "cotizacion"})) metric = Metric::Price;
        else if (one_of(first, {"cambio", "variacion"})) metric = Metric::Change;
        else if (first == "volumen") metric = Metric::Volume;
        else if (one_of(first, {"retorno", "rendimiento"})) metric = Metric::Return;
        else named = false;
        // A price or a volume named outright can't be compared with a percentage, so the whole
        // condition is refused rather than turned into a change.
        if (named && percent && (metric == Metric::Price || metric == Metric::Volume)) return std::nullopt;
        if (named) subject = subject.subspan(1);
    }
    auto symbol = dictated_instrument(subject);
    if (!symbol) return std::nullopt;
    return Subject{metric, std::move(*symbol)};
}

// Splits the condition at its direction word and reads each side. With "baja" as the direction,
// "ggal baja un 5 %" has the subject "ggal" and the value "un 5 %"; the percent sign makes it a
// change, "un" is dropped, and the falling verb turns "5" into "-5".
std::optional<Intent::AlertWhen> alert_when(Words condition) {
    auto direction = direction_of(condition);
    if (!direction) return std::nullopt;
    Words subject = condition.first(direction->at), value = condition.subspan(direction->at + 1);

    bool percent = false;
    // The percent mark is taken off before the subject is read, since subject_of needs it to
    // choose the metric, and the number must not contain it.
    if (last(value) == "%") {
        value = drop_back(value, 1);
        percent = true;
    } else if (ends(value, {{"por"}, {"ciento"}})) {
        value = drop_back(value, 2);
        percent = true;
    }

    auto reading = subject_of(clean_subject(subject), percent);
    if (!reading) return std::nullopt;

    bool falling = direction->heading == Heading::Falling, rising = direction->heading == Heading::Rising;
    bool preposition = false; // "a 5 %" is a level, "un 5 %" a fall
    // The phrase is removed only when it agrees with the direction found; otherwise its words stay
    // in the value.
    if (value.size() >= 3 && ((falling && starts(value, {{"por"}, {"debajo", "abajo"}, {"de", "del"}})) ||
                              (rising && starts(value, {{"por"}, {"encima", "arriba"}, {"de", "del"}})))) {
        value = value.subspan(3);
        preposition = true;
    } else if (one_of(at(value, 0), {"a", "de", "al", "en", "del", "que"})) {
        value = value.subspan(1);
        // "un" goes only before a percentage, since elsewhere it may belong to the number, as in
        // "un millon". It does not count as a preposition, so the sign rule below still applies.
        preposition = true;
    } else if (percent && at(value, 0) == "un" && value.size() > 1) {
        value = value.subspan(1);
    }
    if (one_of(at(value, 0), {"el", "los", "las"})) value = value.subspan(1);

    std::optional<std::string> currency;
    Words number = value;
    // Only a price is split into number and currency; for the other metrics the currency stays
    // empty and the whole value must read as a number.
    if (reading->metric == Metric::Price) {
        auto unit = price_unit(value);
        number = unit.number;
        if (unit.currency) currency = std::string(*unit.currency);
    }
    auto amount_text = dictated_amount(number);
    if (!amount_text) return std::nullopt;
    auto amount_value = book::number(*amount_text);
    if (!amount_value) return std::nullopt;
    // Changes, returns and the portfolio may be zero or negative, so they skip this test.
    if ((reading->metric == Metric::Price || reading->metric == Metric::Volume) && !above_zero(*amount_value))
        return std::nullopt;

    bool fall_verb = one_of(condition[direction->at], falling_verbs);
    // "cae un 5 %" becomes "-5", while "cae a 5 %" names a level and stays "5". The test for above
    // zero keeps an amount that already has a minus from getting a second one.
    if (fall_verb && percent && !preposition && above_zero(*amount_value)) *amount_text = "-" + *amount_text;

    // The above flag comes out true for a Reach heading as well; there the reach flag is the one
    // that counts.
    return Intent::AlertWhen{.symbol = std::move(reading->symbol),
                             .amount = std::move(*amount_text),
                             .currency = std::move(currency),
                             .above = !falling,
                             .reach = direction->heading == Heading::Reach,
                             .metric = static_cast<std::uint8_t>(reading->metric)};
}

std::optional<Intent> alert(Words condition) {
    if (condition.empty()) return Intent{Intent::NewAlert{}};
    // The full condition is tried before the bare instrument, so that a level spoken after "de
    // ggal" is not lost to an AlertFor.
    if (auto when = alert_when(condition)) return Intent{std::move(*when)};
    // Without one of these prepositions a lone instrument is not accepted: "alerta ggal" gives no
    // intent.
    if (one_of(condition[0], {"de", "del", "en", "para", "sobre"}))
        if (auto symbol = dictated_instrument(condition.subspan(1)))
            return Intent{Intent::AlertFor{std::move(*symbol)}};
    return std::nullopt;
}

struct LimitPrice {
    decimal::Decimal price;
    std::string currency;
};

// The words of a price marker at the start: "a", "con un precio", "limite" and the like.
std::size_t marker_length(Words words) {
    // Longer markers go first, because "a" alone also begins "a un precio". The length matters to
    // limit_price, which looks at the marker's last word.
    if (starts(words, {{"con", "a"}, {"un"}, {"precio", "limite"}})) return 3;
    if (starts(words, {{"con", "a"}, {"precio", "limite"}})) return 2;
    if (one_of(at(words, 0), {"a", "en", "precio", "limite"})) return 1;
    return 0;
}

std::optional<LimitPrice> limit_price(Words words, std::size_t marker) {
    // The marker must be at least 1 here, or the index wraps; limit_order skips positions where it
    // is 0.
    bool price_word = one_of(words[marker - 1], {"precio", "limite"});
    words = words.subspan(marker);
    // After "precio" or "limite" more filler may follow, as in "precio limite de 100 pesos", where
    // both "limite" and "de" are removed.
    if (price_word) {
        if (at(words, 0) == "limite") words = words.subspan(1);
        if (one_of(at(words, 0), {"a", "de", "en"})) words = words.subspan(1);
    }
    if (at(words, 0) == "los") words = words.subspan(1);
    if (words.size() >= 2 && (ends(words, {{"cada"}, {"uno", "una"}}) || ends(words, {{"por"}, {"unidad", "accion"}})))
        words = drop_back(words, 2);

    auto unit = price_unit(words);
    // The currency has to be spoken: a limit without one is refused, not given a default.
    if (!unit.currency) return std::nullopt;
    auto price = limit_amount(unit.number);
    if (!price || !above_zero(*price)) return std::nullopt;
    return LimitPrice{*price, std::string(*unit.currency)};
}

// The quantity and instrument before the price: "5 ggal", "diez acciones de apple", "nvda".
std::optional<Intent::LimitOrder> limit_order_of(Words words, LimitPrice price, bool buy) {
    // The quantity is optional. For "nvda" nothing is read, used is 0 and the whole run is the
    // instrument; a quantity that reads as zero refuses the order instead of counting as absent.
    auto [quantity, used] = longest_reading(words, limit_amount);
    if (quantity && !above_zero(*quantity)) return std::nullopt;
    Words instrument = words.subspan(used);

    // In "compra cinco a 100 pesos" the only word before the price is a number, since
    // longest_reading leaves the last word alone. It must not pass for a ticker.
    if (spoken_group(instrument)) return std::nullopt;
    auto symbol = dictated_instrument(instrument);
    // A currency in the instrument's place is refused too, so buying dollars at a price in pesos
    // does not become an order for a symbol.
    if (!symbol || currency_code(catalog::normalized(*symbol))) return std::nullopt;
    return Intent::LimitOrder{.symbol = std::move(*symbol),
                              .currency = std::move(price.currency),
                              .price = price.price,
                              .quantity = quantity,
                              .buy = buy};
}

std::optional<Intent> limit_order(Words words) {
    // Each optional layer comes off once, in spoken order. "poneme una orden limitada de compra
    // para 5 ggal a 100 pesos" is left as "5 ggal a 100 pesos" when the search for the price
    // begins.
    words = skip_courtesy(words);
    if (one_of(at(words, 0), {"crea",    "pone",    "arma",    "hace",    "crear",   "poner",   "armar",  "carga",
                              "simula",  "creame",  "poneme",  "armame",  "haceme",  "cargar",  "genera", "simular",
                              "crearme", "ponerme", "armarme", "cargame", "generar", "generame"}))
        words = words.subspan(1);
    if (at(words, 0) == "una") words = words.subspan(1);
    if (words.size() >= 3 && starts(words, {{"orden"}, {"limitada", "limite"}, {"de", "para"}}))
        words = words.subspan(3);
    else if (starts(words, {{"orden"}, {"para", "de"}})) words = words.subspan(2);

    bool buy = one_of(at(words, 0), {"compra", "comprar", "comprame"});
    if (!buy && !one_of(at(words, 0), {"venta", "vende", "vender", "vendeme"})) return std::nullopt;
    words = words.subspan(1);
    if (words.empty()) return std::nullopt;
    if (one_of(at(words, 0), {"limitada", "limite"})) words = words.subspan(1);
    if (one_of(at(words, 0), {"para", "por", "de", "en"})) words = words.subspan(1);
    if (words.size() < 2) return std::nullopt;

    // Starting at 1 keeps a word in front of the price for the instrument. A marker not followed
    // by a readable price is passed over, as "a" or "en" may occur earlier; once a price reads,
    // the words before it must make an order or the search ends.
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::size_t marker = marker_length(words.subspan(i));
        if (marker == 0) continue;
        auto price = limit_price(words.subspan(i), marker);
        if (!price) continue;
        auto order = limit_order_of(words.first(i), std::move(*price), buy);
        if (!order) return std::nullopt;
        return Intent{std::move(*order)};
    }
    return std::nullopt;
}

std::optional<Intent> page(Words words) {
    // The verb is dropped from a local copy, and the rest must equal a whole phrase. "ver ggal"
    // matches none and goes on to command_of with its "ver".
    if (one_of(at(words, 0), {"ver", "abri", "mostra", "mostrar", "mostrame"})) words = words.subspan(1);
    static constexpr std::string_view market[] = {"mi lista", "la lista", "mercado", "mercados", "cotizaciones"};
    static constexpr std::string_view account[] = {"mi cuenta", "la cuenta", "mi cartera",  "la cartera",
                                                   "cuenta",    "cartera",   "movimientos", "operaciones"};
    static constexpr std::string_view alerts[] = {"mis alertas", "alertas", "avisos"};
    if (equals_any(words, market)) return Intent{Intent::ShowMarket{}};
    if (equals_any(words, account)) return Intent{Intent::ShowAccount{}};
    if (equals_any(words, alerts)) return Intent{Intent::ShowAlerts{}};
    return std::nullopt;
}

std::optional<Intent> command_of(Words words) {
    auto first = at(words, 0);
    Words rest = drop_front(words, 1);
    // These commands take nothing after them, so "cancela ggal" is not a Back.
    bool alone = words.size() == 1;
    if (alone && one_of(first, {"pausa", "pausar", "dormi"})) return Intent{Intent::Pause{true}};
    if (alone && one_of(first, {"reanuda", "reanudar", "desperta"})) return Intent{Intent::Pause{false}};
    if (alone && one_of(first, {"refresca", "refrescar", "actualiza", "actualizar"})) return Intent{Intent::Refresh{}};
    if (alone && one_of(first, {"atras", "cancela", "cancelar"})) return Intent{Intent::Back{}};
    if (one_of(first, {"revisa", "revisar"}) && (alone || equals(rest, "simulacion")))
        return Intent{Intent::ReviewSimulation{}};
    if (one_of(first, {"edita", "editar"}) &&
        (equals(rest, "lista") || equals(rest, "mi lista") || equals(rest, "la lista")))
        return Intent{Intent::EditList{}};
    if (one_of(first, {"ver", "busca", "buscar", "mostra", "mostrar", "mostrame", "cotizacion"})) {
        if (starts(rest, {{"el"}, {"precio"}, {"de"}})) rest = rest.subspan(3);
        else if (starts(rest, {{"precio"}, {"de"}})) rest = rest.subspan(2);
        if (auto symbol = asset(rest)) return Intent{Intent::ShowInstrument{std::move(*symbol)}};
        return std::nullopt;
    }
    // "agrega una alerta" does not get this far, because parse looks for alerts first.
    if (one_of(first, {"suma", "agrega", "agregar", "añadi"})) {
        if (auto symbol = asset(rest)) return Intent{Intent::AddToList{std::move(*symbol)}};
        return std::nullopt;
    }
    if (one_of(first, {"saca", "quita", "borra", "elimina"})) {
        if (auto symbol = asset(rest)) return Intent{Intent::RemoveFromList{std::move(*symbol)}};
        return std::nullopt;
    }
    // trade reads the side from its first word, so it gets the whole request here. After "simula"
    // it gets the rest, which must begin with its own buy or sell word.
    if (one_of(first, {"compra", "comprar", "vende", "vender"}))
        if (auto order = trade(words)) return Intent{std::move(*order)};
    if (one_of(first, {"simula", "simular"}))
        if (auto order = trade(rest)) return Intent{std::move(*order)};
    return std::nullopt;
}

} // namespace

std::optional<Confirmation> confirmation(Words words) {
    Set confirm = {"confirma", "confirmo", "confirmar"};
    if (words.size() == 1) {
        if (one_of(words[0], confirm)) return Confirmation::Plain;
        if (one_of(words[0], {"guardala", "guarda", "guardar"})) return Confirmation::Alert;
        return std::nullopt;
    }
    // Three words are accepted only with "la" in the middle, as in "confirma la simulacion". The
    // next test leaves two or three words, so front and back exist and differ in position.
    if (words.size() == 3 && words[1] != "la") return std::nullopt;
    if (words.size() != 2 && words.size() != 3) return std::nullopt;
    auto verb = words.front(), noun = words.back();
    if (one_of(verb, confirm) && noun == "simulacion") return Confirmation::Simulation;
    // The saving verbs go with an alert only: "guarda la alerta" confirms, "guarda la simulacion"
    // does not.
    if (one_of(verb, {"confirma", "confirmo", "confirmar", "guarda", "guardar"}) && noun == "alerta")
        return Confirmation::Alert;
    return std::nullopt;
}

bool confirmation_matches(std::string_view text, bool alert_form_open) {
    // The Request needs a name: words taken from a temporary would point into text already
    // destroyed.
    const Request request(text);
    auto code = confirmation(request.words);
    if (!code) return false;
    switch (*code) {
    case Confirmation::Plain: return true;
    case Confirmation::Simulation: return !alert_form_open;
    case Confirmation::Alert: return alert_form_open;
    }
    return false;
}

bool requests_simulation(std::string_view text) {
    const Request request(text);
    // Looks at the first word alone, so it is true for a bare "simula", from which parse gets no
    // intent.
    return one_of(at(request.words, 0), {"simula", "simular"});
}

std::optional<Intent::Trade> trade(Words words) {
    bool buy = one_of(at(words, 0), {"compra", "comprar"});
    if (!buy && !one_of(at(words, 0), {"venta", "vende", "vender"})) return std::nullopt;
    words = words.subspan(1);
    if (at(words, 0) == "de") words = words.subspan(1);

    // Unlike a limit order, a trade must have an amount. "venta de 1000 ggal" loses "venta" and
    // "de", reads "1000" and leaves "ggal" as the instrument.
    auto [amount_text, used] = longest_reading(words, amount);
    if (!amount_text) return std::nullopt;
    auto value = book::number(*amount_text);
    if (!value || !above_zero(*value)) return std::nullopt;
    auto symbol = single_instrument(words.subspan(used));
    if (!symbol) return std::nullopt;
    return Intent::Trade{.symbol = std::move(*symbol), .amount = std::move(*amount_text), .buy = buy};
}

std::optional<Intent> parse(std::string_view text) {
    const Request request(text);
    Words words = request.words;
    // All three kinds of confirmation become the same Confirm, which does not say what was
    // confirmed; confirmation_matches tells them apart from the text.
    if (confirmation(words)) return Intent{Intent::Confirm{}};
    // Once an alert lead-in is found, the answer of alert is final even when it is empty: a
    // condition that can't be read is not tried as an order or a command.
    if (auto condition = alert_condition_words(words)) return alert(*condition);
    // Limit orders go before command_of, whose trade starts with the same verbs but has no place
    // for a price. Here an empty result does let the later steps try.
    if (auto order = limit_order(words)) return order;
    if (auto shown = page(words)) return shown;
    return command_of(words);
}

} // namespace speech

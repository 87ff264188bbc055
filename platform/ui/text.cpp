#include "platform/ui/text_engine.h"
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include "platform/ui/qt_text.h"

namespace ui {

namespace {

// What a cached shape or line break depends on. Lookups compare views of the caller's strings,
// so a frame that finds everything cached allocates nothing for its keys.
struct KeyView {
    std::string_view family, text;
    int size = 0, weight = 0;
    bool tabular = false;
    int width = -1, clamp = 0; // line breaks only: the width in eighths of a point, the line clamp
    bool wraps = false, truncate = false;
    friend bool operator==(const KeyView&, const KeyView&) = default;
};

KeyView key_for(const TextStyle& style, std::string_view text) {
    return {style.family, text, int(std::lround(style.size * 100)), style.weight, style.tabular};
}

struct Key {
    std::string family, text;
    int size, weight;
    bool tabular;
    int width, clamp;
    bool wraps, truncate;
    explicit Key(const KeyView& v)
        : family(v.family), text(v.text), size(v.size), weight(v.weight), tabular(v.tabular), width(v.width),
          clamp(v.clamp), wraps(v.wraps), truncate(v.truncate) {}
};

KeyView view(const KeyView& k) { return k; }
KeyView view(const Key& k) {
    return {k.family, k.text, k.size, k.weight, k.tabular, k.width, k.clamp, k.wraps, k.truncate};
}

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const auto& key) const {
        KeyView k = view(key);
        std::size_t h = std::hash<std::string_view>{}(k.text);
        auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::string_view>{}(k.family));
        mix(std::size_t(k.size) * 31 + std::size_t(k.weight));
        mix(std::size_t(k.width) * 64 + std::size_t(k.clamp) * 8 + (k.tabular ? 4u : 0u) + (k.wraps ? 2u : 0u) +
            (k.truncate ? 1u : 0u));
        return h;
    }
};

struct KeyEqual {
    using is_transparent = void;
    bool operator()(const auto& a, const auto& b) const { return view(a) == view(b); }
};

// Shapes stay cached while they are in use; the panel shows mostly the same texts frame after
// frame, so a frame shapes only what changed.
struct Cache {
    struct Entry {
        std::shared_ptr<const ShapedLine::Data> line;
        std::uint64_t used;
    };
    std::unordered_map<Key, Entry, KeyHash, KeyEqual> lines;
    struct Broken {
        std::vector<std::string> lines;
        std::uint64_t used;
    };
    std::unordered_map<Key, Broken, KeyHash, KeyEqual> broken;
    std::uint64_t frame = 0;
};

// Never destroyed: its glyph runs hold font engines, and one released by an exit handler
// reaches the UI framework's per-thread font data after the thread's end took it away.
Cache& cache() {
    static auto* c = new Cache;
    return *c;
}

std::size_t utf8_length_of(QStringView text) { return std::size_t(text.toUtf8().size()); }

// Caret stops cost far more than the shaping (Qt finds each one's x from the line's start), and
// only text fields ask for them: a line finds them on the first question.
enum class Carets : bool { Skip, Find };

// One stretch of text shaped on its own: glyph runs from x 0, caret stops by UTF-16 offset.
struct Piece {
    QList<QGlyphRun> runs;
    float width = 0;
    std::vector<std::pair<int, float>> stops;
};

Piece shape_piece(const QString& q, const QFont& font, Carets carets) {
    Piece piece;
    QTextLayout layout(q, font, metrics_device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    if (!line.isValid()) {
        piece.stops = {{0, 0.f}};
        return piece;
    }
    piece.width = float(line.naturalTextWidth());
    piece.runs = layout.glyphRuns();
    if (carets == Carets::Skip) return piece;
    // Caret stops are grapheme boundaries, so an accent never separates from its letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) {
        piece.stops.emplace_back(int(at), at >= q.size() ? piece.width : float(line.cursorToX(int(at))));
        if (at >= q.size()) break;
    }
    return piece;
}

void append(ShapedLine::Data& data, std::vector<std::pair<int, float>>& stops, const Piece& piece, int start, float x,
            bool last) {
    for (QGlyphRun run : piece.runs) {
        auto positions = run.positions();
        for (auto& p : positions) p.rx() += x;
        run.setPositions(positions);
        data.runs.push_back(run);
    }
    for (std::size_t i = 0; i < piece.stops.size(); ++i)
        if (last || i + 1 < piece.stops.size())
            stops.emplace_back(start + piece.stops[i].first, x + piece.stops[i].second);
}

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// Tabular figures: the embedded faces have proportional digits and Qt 6.4 cannot ask for the
// "tnum" feature, so every ASCII digit is centred in a cell as wide as the widest digit.
float digit_cell(const QFont& font) {
    QFontMetricsF metrics(font, metrics_device());
    float widest = 0;
    for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, float(metrics.horizontalAdvance(QChar(d))));
    return widest;
}

// Neighbouring runs in one face paint as one: a tabular line would otherwise paint each digit
// as a run of its own.
void merge_runs(QList<QGlyphRun>& runs) {
    QList<QGlyphRun> merged;
    for (const QGlyphRun& run : runs) {
        if (!merged.isEmpty() && merged.back().rawFont() == run.rawFont() && merged.back().flags() == run.flags()) {
            QGlyphRun& last = merged.back();
            last.setGlyphIndexes(last.glyphIndexes() + run.glyphIndexes());
            last.setPositions(last.positions() + run.positions());
            last.setBoundingRect(last.boundingRect().united(run.boundingRect()));
            continue;
        }
        merged.push_back(run);
    }
    runs = std::move(merged);
}

std::shared_ptr<ShapedLine::Data> shape(const std::string& text, const QFont& font, bool tabular_style, Carets carets) {
    static std::uint64_t shaped = 0;
    auto data = std::make_shared<ShapedLine::Data>();
    data->serial = ++shaped;
    data->text = text;
    data->font = font;
    data->tabular = tabular_style;
    QString q = QString::fromStdString(text);
    QFontMetricsF metrics(data->font, metrics_device());
    data->ascent = float(metrics.ascent());
    data->descent = float(metrics.descent());

    std::vector<std::pair<int, float>> stops;
    bool tabular = tabular_style && std::any_of(q.begin(), q.end(), is_digit);
    if (!tabular) {
        Piece piece = shape_piece(q, data->font, carets);
        append(*data, stops, piece, 0, 0, true);
        data->width = piece.width;
    } else {
        float cell = digit_cell(data->font), x = 0;
        for (int start = 0; start < q.size();) {
            if (is_digit(q[start])) {
                Piece digit = shape_piece(q.mid(start, 1), data->font, carets);
                append(*data, stops, digit, start, x + (cell - digit.width) / 2, false);
                if (carets == Carets::Find) stops.back().second = x;
                x += cell;
                ++start;
                continue;
            }
            int end = start;
            while (end < q.size() && !is_digit(q[end])) ++end;
            Piece piece = shape_piece(q.mid(start, end - start), data->font, carets);
            append(*data, stops, piece, start, x, false);
            x += piece.width;
            start = end;
        }
        if (carets == Carets::Find) stops.emplace_back(int(q.size()), x);
        data->width = x;
        merge_runs(data->runs);
    }
    int previous = 0;
    std::size_t bytes = 0;
    for (const auto& [at, x] : stops) {
        bytes += utf8_length_of(QStringView(q).mid(previous, at - previous));
        previous = at;
        data->stops.push_back(bytes);
        data->stop_x.push_back(x);
    }
    data->carets_found = carets == Carets::Find;
    return data;
}

void find_carets(const ShapedLine::Data& data) {
    if (data.carets_found) return;
    auto found = shape(data.text, data.font, data.tabular, Carets::Find);
    data.stops = std::move(found->stops);
    data.stop_x = std::move(found->stop_x);
    data.carets_found = true;
}

std::string to_utf8(const QString& s) { return s.toStdString(); }

constexpr float narrowest_grapheme_em = 0.1f;
constexpr float unclamped_screens = 2; // the window's height of lines, this many times
constexpr std::string_view ellipsis = "\u2026";

std::size_t grapheme_budget(const TextStyle& style, Size window) {
    const float em = std::max(style.size, 1.f) * narrowest_grapheme_em;
    const auto per_line = std::size_t(std::ceil(std::max(window.width, 1.f) / em)) + 1;
    if (style.white_space == WhiteSpace::NoWrap) return per_line;
    if (style.line_clamp > 0) return per_line * std::size_t(style.line_clamp);
    const float lines = std::ceil(std::max(window.height, 1.f) / std::max(style.line_height, 1.f) * unclamped_screens);
    return per_line * std::size_t(lines);
}

// Grapheme boundaries of UTF-8 text by ICU, read no further than asked. UI thread only.
UBreakIterator* grapheme_iterator() {
    static UBreakIterator* iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* made = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        assert(U_SUCCESS(status) && "ICU's grapheme rules are built in");
        return made;
    }();
    return iterator;
}

// The byte offset after `count` graphemes, or none when the text has no more than that.
std::optional<std::size_t> after_graphemes(std::string_view text, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utf8 = utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &status);
    UBreakIterator* iterator = grapheme_iterator();
    ubrk_setUText(iterator, utf8, &status);
    std::optional<std::size_t> cut;
    if (U_SUCCESS(status)) {
        std::int32_t at = 0;
        for (std::size_t i = 0; i < count && at != UBRK_DONE; ++i) at = ubrk_next(iterator);
        if (at != UBRK_DONE && ubrk_next(iterator) != UBRK_DONE) cut = std::size_t(at);
    }
    // The iterator must not keep the text: the next use may come after the text is gone.
    static const UChar nothing[1] = {0};
    status = U_ZERO_ERROR;
    ubrk_setText(iterator, nothing, 0, &status);
    utext_close(utf8);
    return cut;
}

// The byte offsets after each grapheme of UTF-8 text, by ICU. UI thread only.
std::vector<std::size_t> grapheme_ends(std::string_view text) {
    std::vector<std::size_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    UText* utf8 = utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &status);
    UBreakIterator* iterator = grapheme_iterator();
    ubrk_setUText(iterator, utf8, &status);
    if (U_SUCCESS(status))
        for (std::int32_t at = ubrk_next(iterator); at != UBRK_DONE; at = ubrk_next(iterator))
            ends.push_back(std::size_t(at));
    static const UChar nothing[1] = {0};
    status = U_ZERO_ERROR;
    ubrk_setText(iterator, nothing, 0, &status);
    utext_close(utf8);
    return ends;
}

} // namespace

QPaintDevice* metrics_device() {
    static QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return &device;
}

QFont font_for(const TextStyle& style) {
    QFont font = style.family.empty() ? QGuiApplication::font() : QFont(QString::fromStdString(style.family));
    font.setPointSizeF(style.size * 72.0 / 96.0);
    font.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

ShapedLine shape_line(std::string_view text, const TextStyle& style) {
    auto& c = cache();
    KeyView key = key_for(style, text);
    auto found = c.lines.find(key);
    if (found != c.lines.end()) {
        found->second.used = c.frame;
        return ShapedLine(found->second.line);
    }
    std::shared_ptr<const ShapedLine::Data> data =
        shape(std::string(text), font_for(style), style.tabular, Carets::Skip);
    c.lines.emplace(Key(key), Cache::Entry{data, c.frame});
    return ShapedLine(data);
}

float ShapedLine::width() const { return m_data->width; }
const std::string& ShapedLine::text() const { return m_data->text; }

float ShapedLine::x_for_index(std::size_t index) const {
    find_carets(*m_data);
    const auto& stops = m_data->stops;
    auto after = std::upper_bound(stops.begin(), stops.end(), index);
    if (after == stops.begin()) return 0;
    return m_data->stop_x[std::size_t(after - stops.begin()) - 1];
}

std::size_t ShapedLine::index_for_x(float x) const {
    find_carets(*m_data);
    const auto& xs = m_data->stop_x;
    std::size_t best = 0;
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (std::abs(xs[i] - x) < std::abs(xs[best] - x)) best = i;
    return m_data->stops[best];
}

namespace text_engine {

std::string clamp(std::string_view text, const TextStyle& style, Size window) {
    const std::size_t budget = grapheme_budget(style, window);
    if (text.size() <= budget) return {}; // a grapheme takes a byte at least
    const auto cut = after_graphemes(text, budget);
    if (!cut) return {};
    std::string shown(text.substr(0, *cut));
    shown += ellipsis;
    return shown;
}

float max_width(std::string_view text, const TextStyle& style) { return shape_line(text, style).width(); }

float min_width(std::string_view text, const TextStyle& style) {
    if (style.truncate) return 0;
    if (style.white_space == WhiteSpace::NoWrap) return max_width(text, style);
    float widest = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) widest = std::max(widest, shape_line(text.substr(start, end - start), style).width());
        start = end + 1;
    }
    return widest;
}

// The longest start of the text that fits the width with "…" after it, measured as the line is
// shaped: Qt's own elision measures digits as the font draws them, narrower than the cells a
// tabular style lays them in, and its cut line would run past the width.
std::string elided(std::string_view text, const TextStyle& style, float width) {
    if (shape_line(text, style).width() <= width + 0.01f) return std::string(text);
    const auto ends = grapheme_ends(text);
    const auto with_ellipsis = [&](std::size_t count) {
        return std::string(text.substr(0, count == 0 ? 0 : ends[count - 1])) + std::string(ellipsis);
    };
    std::size_t fitting = 0, over = ends.size();
    while (fitting + 1 < over) {
        const std::size_t middle = (fitting + over) / 2;
        if (shape_line(with_ellipsis(middle), style).width() <= width + 0.01f) fitting = middle;
        else over = middle;
    }
    return with_ellipsis(fitting);
}

std::vector<std::string> lines(std::string_view text, const TextStyle& style, float width) {
    bool wraps = style.white_space == WhiteSpace::Normal;
    float natural = max_width(text, style);
    if (natural <= width + 0.01f || (!wraps && !style.truncate)) return {std::string(text)};
    auto& c = cache();
    KeyView key = key_for(style, text);
    key.width = int(std::lround(width * 8));
    key.clamp = style.line_clamp;
    key.wraps = wraps;
    key.truncate = style.truncate;
    if (auto found = c.broken.find(key); found != c.broken.end()) {
        found->second.used = c.frame;
        return found->second.lines;
    }
    QFont font = font_for(style);
    QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::vector<std::string> result;
    if (!wraps) {
        result.push_back(elided(text, style, width));
    } else {
        QTextLayout layout(q, font, metrics_device());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<std::pair<int, int>> ranges;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ranges.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        std::size_t keep = ranges.size();
        if (style.line_clamp > 0) keep = std::min(keep, std::size_t(style.line_clamp));
        for (std::size_t i = 0; i < keep; ++i) {
            bool last = i + 1 == keep && keep < ranges.size();
            QString part = last ? q.mid(ranges[i].first) : q.mid(ranges[i].first, ranges[i].second);
            part = part.trimmed();
            const std::string line = to_utf8(part);
            result.push_back(last || style.truncate ? elided(line, style, width) : line);
        }
    }
    c.broken.emplace(Key(key), Cache::Broken{result, c.frame});
    return result;
}

void end_frame() {
    auto& c = cache();
    ++c.frame;
    constexpr std::size_t keep_at_most = 4096;
    constexpr std::uint64_t unused_frames = 120;
    if (c.lines.size() > keep_at_most)
        std::erase_if(c.lines, [&](const auto& e) { return c.frame - e.second.used > unused_frames; });
    if (c.broken.size() > keep_at_most)
        std::erase_if(c.broken, [&](const auto& e) { return c.frame - e.second.used > unused_frames; });
}

} // namespace text_engine

} // namespace ui

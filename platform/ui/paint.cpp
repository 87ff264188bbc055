#include "platform/ui/paint.h"
#include <QPainterPath>
#include <QRawFont>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>
#include "platform/ui/image_data.h"
#include "platform/ui/qt_text.h"

namespace ui {

namespace {

QColor qt(Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
QRectF qt(Bounds b) { return {b.origin.x, b.origin.y, b.size.width, b.size.height}; }

QPainterPath rounded(QRectF r, const Corners& c) {
    QPainterPath path;
    if (c.top_left == 0 && c.top_right == 0 && c.bottom_right == 0 && c.bottom_left == 0) {
        path.addRect(r);
        return path;
    }
    float limit = float(std::min(r.width(), r.height()) / 2);
    float tl = std::min(c.top_left, limit), tr = std::min(c.top_right, limit);
    float br = std::min(c.bottom_right, limit), bl = std::min(c.bottom_left, limit);
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr, 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(r.left(), r.top(), 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

Corners clamped(QRectF r, const Corners& c) {
    float limit = float(std::min(r.width(), r.height()) / 2);
    return {std::min(c.top_left, limit), std::min(c.top_right, limit), std::min(c.bottom_right, limit),
            std::min(c.bottom_left, limit)};
}

// The rows of a rounded box above `edge` (its top corners) or below it (its bottom corners),
// closed by a straight line at `edge`. The arcs are the ones `rounded` draws, so the rows they
// share are covered alike.
QPainterPath rounded_top(QRectF r, const Corners& corners, qreal edge) {
    const Corners c = clamped(r, corners);
    QPainterPath path;
    path.moveTo(r.left(), edge);
    path.lineTo(r.left(), r.top() + c.top_left);
    path.arcTo(r.left(), r.top(), 2 * c.top_left, 2 * c.top_left, 180, -90);
    path.lineTo(r.right() - c.top_right, r.top());
    path.arcTo(r.right() - 2 * c.top_right, r.top(), 2 * c.top_right, 2 * c.top_right, 90, -90);
    path.lineTo(r.right(), edge);
    path.closeSubpath();
    return path;
}

QPainterPath rounded_bottom(QRectF r, const Corners& corners, qreal edge) {
    const Corners c = clamped(r, corners);
    QPainterPath path;
    path.moveTo(r.right(), edge);
    path.lineTo(r.right(), r.bottom() - c.bottom_right);
    path.arcTo(r.right() - 2 * c.bottom_right, r.bottom() - 2 * c.bottom_right, 2 * c.bottom_right, 2 * c.bottom_right,
               0, -90);
    path.lineTo(r.left() + c.bottom_left, r.bottom());
    path.arcTo(r.left(), r.bottom() - 2 * c.bottom_left, 2 * c.bottom_left, 2 * c.bottom_left, 270, -90);
    path.lineTo(r.left(), edge);
    path.closeSubpath();
    return path;
}

// A tall rounded box painted in three bands of whole device pixel rows: the top corners, a plain
// middle and the bottom corners. Only the bands go through the antialiased rasteriser or a clip
// mask; the middle is filled or clipped as rectangles, which is what the outline covers there.
struct Bands {
    qreal top, bottom; // where the middle starts and ends
};

// Whether `v`, in device pixels, lies on a pixel edge.
bool on_pixel_edge(qreal v) { return std::abs(v - std::round(v)) < 1e-3; }

// The bands of a box whose sides lie on device pixel edges (every rectangle in `edges` is
// checked too) and whose middle is worth painting apart; otherwise the box is painted whole.
std::optional<Bands> bands_of(const QPainter& p, QRectF r, const Corners& corners, qreal top_reach, qreal bottom_reach,
                              std::initializer_list<QRectF> edges) {
    constexpr qreal least_middle = 24; // device pixels: shorter boxes are cheaper in one piece
    const QTransform& m = p.deviceTransform();
    if (m.type() > QTransform::TxScale || m.m11() <= 0 || m.m22() <= 0) return std::nullopt;
    for (QRectF e : edges) {
        QRectF d = m.mapRect(e);
        if (!on_pixel_edge(d.left()) || !on_pixel_edge(d.right()) || !on_pixel_edge(d.top()) ||
            !on_pixel_edge(d.bottom()))
            return std::nullopt;
    }
    const Corners c = clamped(r, corners);
    top_reach = std::max({top_reach, qreal(c.top_left), qreal(c.top_right)});
    bottom_reach = std::max({bottom_reach, qreal(c.bottom_left), qreal(c.bottom_right)});
    const qreal top = std::ceil(m.map(QPointF(0, r.top() + top_reach)).y() - 1e-3);
    const qreal bottom = std::floor(m.map(QPointF(0, r.bottom() - bottom_reach)).y() + 1e-3);
    if (bottom - top < least_middle) return std::nullopt;
    const QTransform back = m.inverted();
    return Bands{back.map(QPointF(0, top)).y(), back.map(QPointF(0, bottom)).y()};
}

// Small rounded shapes (marks, buttons, a hovered row, an entry's ring) are drawn from a picture
// kept per shape, colour and place within a device pixel: setting up the antialiased rasteriser
// costs far more than blending their few hundred pixels. The picture is the same fill over a
// transparent image, moved by whole device pixels, so it blends to the same pixels.
struct Stamp {
    std::array<float, 12> shape; // in device pixels: outer corners, inner insets, inner corners
    QColor colour;
    // A whole shape, or the top or bottom band of a tall one (see `Bands`), which runs wider.
    enum class Part : std::uint8_t { Whole, Top, Bottom } part = Part::Whole;
};

template <class Paint> bool stamped(QPainter& p, QRectF r, const Stamp& stamp, Paint paint) {
    const qreal widest = stamp.part == Stamp::Part::Whole ? 160 : 1024, tallest = 64; // device pixels
    constexpr std::size_t keep_at_most = 256;
    const QTransform m = p.deviceTransform();
    // A faded picture rounds differently from a faded fill: fading shapes are filled as they are.
    if (m.type() > QTransform::TxScale || p.opacity() < 1) return false;
    const QRectF d = m.mapRect(r);
    // Slivers (grip bars, dots) are cheap to fill, and a picture of one blends a little off.
    constexpr qreal thinnest = 4;
    if (d.width() < thinnest || d.height() < thinnest || d.width() > widest || d.height() > tallest) return false;
    // A pixel of room on every side, so the rasteriser never meets the picture's edge.
    const QPoint origin(int(std::floor(d.left())) - 1, int(std::floor(d.top())) - 1);
    using Key = std::array<float, 21>;
    Key key{float(d.left() - origin.x()),
            float(d.top() - origin.y()),
            float(d.width()),
            float(d.height()),
            float(stamp.colour.redF()),
            float(stamp.colour.greenF()),
            float(stamp.colour.blueF()),
            float(stamp.colour.alphaF()),
            float(stamp.part)};
    std::copy(stamp.shape.begin(), stamp.shape.end(), key.begin() + 9);
    static std::map<Key, QImage> made;
    auto found = made.find(key);
    if (found == made.end()) {
        if (made.size() >= keep_at_most) made.clear();
        QImage image(int(std::ceil(d.right())) + 1 - origin.x(), int(std::ceil(d.bottom())) + 1 - origin.y(),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        q.setTransform(m * QTransform::fromTranslate(-origin.x(), -origin.y()));
        paint(q);
        q.end();
        found = made.emplace(key, std::move(image)).first;
    }
    // Drawn in device pixels, so the picture is blended as it is, never resampled.
    const QTransform world = p.worldTransform();
    p.setWorldTransform(m.inverted() * world);
    p.drawImage(origin, found->second);
    p.setWorldTransform(world);
    return true;
}

std::array<float, 4> scaled(const Corners& c, qreal scale) {
    return {float(c.top_left * scale), float(c.top_right * scale), float(c.bottom_right * scale),
            float(c.bottom_left * scale)};
}

void fill_rounded(QPainter& p, QRectF r, const Corners& radius, const QColor& colour) {
    const qreal scale = p.deviceTransform().m11();
    Stamp stamp{{}, colour};
    std::ranges::copy(scaled(radius, scale), stamp.shape.begin());
    std::fill(stamp.shape.begin() + 4, stamp.shape.end(), -1.f); // no inner outline
    if (stamped(p, r, stamp, [&](QPainter& q) { q.fillPath(rounded(r, radius), colour); })) return;
    const auto bands = bands_of(p, r, radius, 0, 0, {r});
    if (!bands) {
        p.fillPath(rounded(r, radius), colour);
        return;
    }
    // A band's outline depends on the whole box's corners, as `rounded_top` clamps them.
    std::ranges::copy(scaled(clamped(r, radius), scale), stamp.shape.begin());
    const QRectF top(r.left(), r.top(), r.width(), bands->top - r.top());
    const QRectF bottom(r.left(), bands->bottom, r.width(), r.bottom() - bands->bottom);
    stamp.part = Stamp::Part::Top;
    auto top_band = [&](QPainter& q) { q.fillPath(rounded_top(r, radius, bands->top), colour); };
    if (!stamped(p, top, stamp, top_band)) top_band(p);
    p.fillRect(QRectF(r.left(), bands->top, r.width(), bands->bottom - bands->top), colour);
    stamp.part = Stamp::Part::Bottom;
    auto bottom_band = [&](QPainter& q) { q.fillPath(rounded_bottom(r, radius, bands->bottom), colour); };
    if (!stamped(p, bottom, stamp, bottom_band)) bottom_band(p);
}

// The ring between a rounded box and the rounded box inside it: both outlines in one path, so
// the even-odd fill leaves the inside out with no path clipping.
void fill_ring(QPainter& p, QRectF outer, const Corners& outer_radius, QRectF inner, const Corners& inner_radius,
               const QColor& colour) {
    auto whole = [&](QPainter& q) {
        QPainterPath ring = rounded(outer, outer_radius);
        ring.addPath(rounded(inner, inner_radius));
        q.fillPath(ring, colour);
    };
    const qreal scale = p.deviceTransform().m11();
    Stamp stamp{{}, colour};
    std::ranges::copy(scaled(outer_radius, scale), stamp.shape.begin());
    const std::array<float, 4> insets{
        float((inner.left() - outer.left()) * scale), float((inner.top() - outer.top()) * scale),
        float((outer.right() - inner.right()) * scale), float((outer.bottom() - inner.bottom()) * scale)};
    std::ranges::copy(insets, stamp.shape.begin() + 4);
    std::ranges::copy(scaled(inner_radius, scale), stamp.shape.begin() + 8);
    if (stamped(p, outer, stamp, whole)) return;
    const auto bands = bands_of(
        p, outer, outer_radius, inner.top() - outer.top() + std::max(inner_radius.top_left, inner_radius.top_right),
        outer.bottom() - inner.bottom() + std::max(inner_radius.bottom_left, inner_radius.bottom_right),
        {outer, inner});
    if (!bands || inner.isEmpty()) {
        whole(p);
        return;
    }
    std::ranges::copy(scaled(clamped(outer, outer_radius), scale), stamp.shape.begin());
    std::ranges::copy(scaled(clamped(inner, inner_radius), scale), stamp.shape.begin() + 8);
    stamp.part = Stamp::Part::Top;
    auto top = [&](QPainter& q) {
        QPainterPath band = rounded_top(outer, outer_radius, bands->top);
        band.addPath(rounded_top(inner, inner_radius, bands->top));
        q.fillPath(band, colour);
    };
    if (!stamped(p, QRectF(outer.left(), outer.top(), outer.width(), bands->top - outer.top()), stamp, top)) top(p);
    const qreal height = bands->bottom - bands->top;
    p.fillRect(QRectF(outer.left(), bands->top, inner.left() - outer.left(), height), colour);
    p.fillRect(QRectF(inner.right(), bands->top, outer.right() - inner.right(), height), colour);
    stamp.part = Stamp::Part::Bottom;
    auto bottom = [&](QPainter& q) {
        QPainterPath band = rounded_bottom(outer, outer_radius, bands->bottom);
        band.addPath(rounded_bottom(inner, inner_radius, bands->bottom));
        q.fillPath(band, colour);
    };
    if (!stamped(p, QRectF(outer.left(), bands->bottom, outer.width(), outer.bottom() - bands->bottom), stamp, bottom))
        bottom(p);
}

// The layers of a shadow for one size and shape of box, placed at the origin. Uniting each
// grown outline is the costly part, and the same boxes cast their shadows frame after frame.
const std::vector<QPainterPath>& shadow_layers(QSizeF size, const Corners& radius, Shadow shadow) {
    struct Key {
        float width, height;
        Corners radius;
        Shadow shadow;
        bool operator<(const Key& o) const {
            return std::tie(width, height, radius.top_left, radius.top_right, radius.bottom_right, radius.bottom_left,
                            shadow) < std::tie(o.width, o.height, o.radius.top_left, o.radius.top_right,
                                               o.radius.bottom_right, o.radius.bottom_left, o.shadow);
        }
    };
    static std::map<Key, std::vector<QPainterPath>> made;
    constexpr std::size_t keep_at_most = 64;
    const Key key{float(size.width()), float(size.height()), radius, shadow};
    if (auto found = made.find(key); found != made.end()) return found->second;
    if (made.size() >= keep_at_most) made.clear();
    // A few offset, fading copies stand in for a blur: cheap and close enough at these sizes.
    const int count = shadow == Shadow::Small ? 2 : shadow == Shadow::Medium ? 4 : 6;
    const float offset = shadow == Shadow::Small ? 1 : shadow == Shadow::Medium ? 2 : 4;
    const QPainterPath shape = rounded(QRectF(QPointF(0, 0), size), radius);
    std::vector<QPainterPath> layers;
    for (int i = count; i >= 1; --i) {
        QPainterPathStroker stroker;
        stroker.setWidth(float(i) * 2);
        layers.push_back(shape.united(stroker.createStroke(shape)).translated(0, offset));
    }
    return made.emplace(key, std::move(layers)).first->second;
}

void draw_shadow(QPainter& p, QRectF r, const Corners& radius, Shadow shadow) {
    if (shadow == Shadow::None) return;
    const auto& layers = shadow_layers(r.size(), radius, shadow);
    const QColor colour(0, 0, 0, 28 / int(layers.size()));
    p.translate(r.topLeft());
    for (const auto& layer : layers) p.fillPath(layer, colour);
    p.translate(-r.topLeft());
}

// Lines of text drawn from pictures: blending a line's glyphs one by one costs several times
// more than blending one picture of them. A picture of the glyphs over a transparent image
// blends to the same bytes as the glyphs do, except where two glyphs blend partly into one
// pixel: such a line keeps being drawn glyph by glyph, and so does one that a trial on an
// opaque ground shows blending otherwise.
struct LineKey {
    std::uint64_t line;
    quint64 colour;
    qreal x, y, scale_x, scale_y; // the line's place within a device pixel, the scale
    bool operator==(const LineKey&) const = default;
};

struct LineKeyHash {
    std::size_t operator()(const LineKey& k) const {
        std::size_t h = std::hash<std::uint64_t>{}(k.line);
        auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<quint64>{}(k.colour));
        for (qreal v : {k.x, k.y, k.scale_x, k.scale_y}) mix(std::hash<qreal>{}(v));
        return h;
    }
};

// A run of a line's glyphs in one picture; `at` is its top-left, from the device pixel the line
// starts in.
struct LinePiece {
    QImage image;
    QPoint at;
};

struct LinePicture {
    // A line is first only seen: one that moves every frame (scrolling, sliding) is not worth a
    // picture. Seen again in a later frame, it gets its pictures, or is found to need its glyphs.
    enum class Kind : std::uint8_t { Seen, Picture, Glyphs } kind = Kind::Seen;
    std::vector<LinePiece> pieces; // none when the line leaves no pixel
    std::uint64_t used = 0;
    std::size_t bytes() const {
        std::size_t total = sizeof(LinePicture);
        for (const auto& piece : pieces) total += sizeof(LinePiece) + std::size_t(piece.image.sizeInBytes());
        return total;
    }
};

struct LinePictures {
    std::unordered_map<LineKey, LinePicture, LineKeyHash> kept;
    std::size_t bytes = 0;
    std::uint64_t frame = 0, full_in = ~std::uint64_t(0);
};

LinePictures& line_pictures() {
    static LinePictures pictures;
    return pictures;
}

constexpr std::size_t line_picture_bytes = 6 << 20;
constexpr std::uint64_t unused_paints = 240; // how long a picture is kept unused

void forget(LinePictures& pictures, std::uint64_t unused_since) {
    std::erase_if(pictures.kept, [&](const auto& entry) {
        if (entry.second.used >= unused_since) return false;
        pictures.bytes -= entry.second.bytes();
        return true;
    });
}

// Room for one more picture: else what was not used this frame goes, and if that is not enough
// the rest of the frame draws glyphs.
bool room_for_pictures(LinePictures& pictures) {
    if (pictures.bytes < line_picture_bytes) return true;
    if (pictures.full_in == pictures.frame) return false;
    forget(pictures, pictures.frame);
    if (pictures.bytes < line_picture_bytes) return true;
    pictures.full_in = pictures.frame;
    return false;
}

bool blends_plainly(const QPainter& p) {
    const QPaintDevice* device = p.device();
    return device->devType() == QInternal::Image &&
           static_cast<const QImage*>(device)->format() == QImage::Format_ARGB32_Premultiplied &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver && p.opacity() >= 1;
}

QPainter& set_up(QPainter& q, const QPainter& like, const QTransform& transform, const QColor& colour) {
    q.setRenderHints(like.renderHints());
    q.setWorldTransform(transform);
    q.setPen(colour);
    return q;
}

// The line drawn glyph by glyph into transparent pictures with `to_picture` as their device
// transform, a new picture begun where a glyph blends partly into a pixel that another glyph of
// the picture blends partly into: blended one after the other, the pictures give the glyphs'
// bytes.
std::vector<QImage> glyph_pictures(const QPainter& p, const QTransform& to_picture, QSize size,
                                   const ShapedLine::Data& d, QPointF at, const QColor& colour) {
    std::vector<QImage> pictures;
    QImage all(size, QImage::Format_ARGB32_Premultiplied), one(size, QImage::Format_ARGB32_Premultiplied);
    all.fill(Qt::transparent);
    one.fill(Qt::transparent);
    QPainter onto_all(&all), onto_one(&one);
    set_up(onto_all, p, to_picture, colour);
    set_up(onto_one, p, to_picture, colour);
    for (const QGlyphRun& run : d.runs) {
        const QRawFont font = run.rawFont();
        const auto glyphs = run.glyphIndexes();
        const auto positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            QGlyphRun glyph = run;
            glyph.setGlyphIndexes({glyphs[i]});
            glyph.setPositions({positions[i]});
            onto_one.drawGlyphRun(at, glyph);
            // Antialiasing reaches a pixel past the outline; two more for rounding.
            const QRectF outline = font.boundingRect(glyphs[i]).translated(at + positions[i]);
            const QRect area = to_picture.mapRect(outline).toAlignedRect().adjusted(-3, -3, 3, 3) & one.rect();
            bool meets = false;
            for (int y = area.top(); !meets && y <= area.bottom(); ++y) {
                const auto* mine = reinterpret_cast<const QRgb*>(one.constScanLine(y));
                const auto* before = reinterpret_cast<const QRgb*>(all.constScanLine(y));
                for (int x = area.left(); !meets && x <= area.right(); ++x) {
                    const int a = qAlpha(mine[x]), b = qAlpha(before[x]);
                    meets = mine[x] != 0 && a < 255 && b > 0 && b < 255;
                }
            }
            if (meets) {
                onto_all.end();
                pictures.push_back(std::move(all));
                all = QImage(size, QImage::Format_ARGB32_Premultiplied);
                all.fill(Qt::transparent);
                onto_all.begin(&all);
                set_up(onto_all, p, to_picture, colour);
            }
            onto_one.save();
            onto_one.resetTransform();
            onto_one.setCompositionMode(QPainter::CompositionMode_Source);
            onto_one.fillRect(area, Qt::transparent);
            onto_one.restore();
            onto_all.drawGlyphRun(at, glyph);
        }
    }
    onto_all.end();
    pictures.push_back(std::move(all));
    return pictures;
}

// The smallest rectangle holding every pixel painted.
QRect ink_of(const QImage& image) {
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = y;
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void make_picture(LinePicture& picture, const QPainter& p, const QTransform& m, const ShapedLine::Data& d, QPointF at,
                  QPoint pixel, const QColor& colour) {
    picture.kind = LinePicture::Kind::Glyphs;
    // Room for ink past the line's advance and height: a line's height on every side.
    const qreal room = d.ascent + d.descent;
    const QRect box = m.mapRect(QRectF(at.x() - room, at.y() - room, d.width + 2 * room, 3 * room)).toAlignedRect();
    const QTransform to_picture = m * QTransform::fromTranslate(-box.left(), -box.top());
    const auto pictures = glyph_pictures(p, to_picture, box.size(), d, at, colour);
    // A trial on an opaque ground catches a blend other than the plain one the pictures give.
    const QColor ground(128, 128, 128);
    QImage direct(box.size(), QImage::Format_ARGB32_Premultiplied),
        blended(box.size(), QImage::Format_ARGB32_Premultiplied);
    direct.fill(ground);
    blended.fill(ground);
    {
        QPainter q(&direct);
        set_up(q, p, to_picture, colour);
        for (const QGlyphRun& run : d.runs) q.drawGlyphRun(at, run);
        QPainter onto(&blended);
        for (const QImage& image : pictures) onto.drawImage(0, 0, image);
    }
    if (direct != blended) return;
    picture.kind = LinePicture::Kind::Picture;
    for (const QImage& image : pictures) {
        const QRect ink = ink_of(image);
        // Kept no larger than the pixels the glyphs touch.
        if (!ink.isEmpty()) picture.pieces.push_back({image.copy(ink), box.topLeft() + ink.topLeft() - pixel});
    }
}

// Draws the line from its picture where the clip takes its pixels wholly; false: draw its glyphs.
bool line_from_picture(QPainter& p, const QRectF& whole, const ShapedLine::Data& d, QPointF at, const QColor& colour) {
    if (!blends_plainly(p)) return false;
    const QTransform m = p.deviceTransform();
    if (m.type() > QTransform::TxScale || m.m11() <= 0 || m.m22() <= 0) return false;
    const QPointF device = m.map(at);
    const QPoint pixel(int(std::floor(device.x())), int(std::floor(device.y())));
    const LineKey key{d.serial, colour.rgba64(), device.x() - pixel.x(), device.y() - pixel.y(), m.m11(), m.m22()};
    LinePictures& pictures = line_pictures();
    auto found = pictures.kept.find(key);
    if (found == pictures.kept.end()) {
        if (room_for_pictures(pictures)) {
            found = pictures.kept.emplace(key, LinePicture{}).first;
            found->second.used = pictures.frame;
            pictures.bytes += found->second.bytes();
        }
        return false;
    }
    LinePicture& picture = found->second;
    if (picture.kind == LinePicture::Kind::Seen && picture.used != pictures.frame && room_for_pictures(pictures)) {
        pictures.bytes -= picture.bytes();
        make_picture(picture, p, m, d, at, pixel, colour);
        pictures.bytes += picture.bytes();
    }
    picture.used = pictures.frame;
    if (picture.kind != LinePicture::Kind::Picture) return false;
    if (!std::ranges::all_of(picture.pieces, [&](const LinePiece& piece) {
            return whole.contains(QRectF(pixel + piece.at, piece.image.size()));
        }))
        return false;
    // Drawn in device pixels, so a picture is blended as it is, never resampled.
    const bool in_pixels = m.type() == QTransform::TxNone;
    const QTransform world = in_pixels ? QTransform() : p.worldTransform();
    if (!in_pixels) p.setWorldTransform(m.inverted() * world);
    for (const LinePiece& piece : picture.pieces) p.drawImage(pixel + piece.at, piece.image);
    if (!in_pixels) p.setWorldTransform(world);
    return true;
}

void draw_line(QPainter& p, const QRectF& whole, const ShapedLine& line, Point origin, float line_height, Color c) {
    const auto& d = line.data();
    float half_leading = (line_height - (d.ascent + d.descent)) / 2;
    const QColor colour = qt(c);
    QPointF at(origin.x, origin.y + half_leading);
    if (line_from_picture(p, whole, d, at, colour)) return;
    p.setPen(colour);
    for (const auto& run : d.runs) p.drawGlyphRun(at, run);
}

void draw_text(QPainter& p, const QRectF& whole, const Node& node) {
    const TextStyle& t = node.text_style;
    const Edges& pad = node.style.padding;
    const Edges& border = node.style.border_width;
    float x0 = node.frame.origin.x + pad.left + border.left;
    float y = node.frame.origin.y + pad.top + border.top;
    float room = node.frame.size.width - pad.left - pad.right - border.left - border.right;
    for (const auto& line : node.shaped) {
        float x = x0;
        if (t.align == TextAlign::Center) x += (room - line.width()) / 2;
        if (t.align == TextAlign::Right) x += room - line.width();
        draw_line(p, whole, line, {x, y}, t.line_height, t.color);
        y += t.line_height;
    }
}

void draw_image(QPainter& p, const Node& node) {
    const auto& data = node.image->data();
    QRectF r = qt(node.frame);
    if (data.svg) {
        data.svg->render(&p, r);
    } else {
        p.drawImage(r, data.raster);
    }
}

constexpr float shadow_reach = 12; // beyond the shape: the widest spread plus its offset

// Where a node's own drawing can land: its frame, lines of text that run past it, its shadow.
QRectF reach(const Node& n) {
    const Style& s = n.style;
    QRectF r = qt(n.frame);
    if (n.kind == NodeKind::Text) {
        // Lines that do not fit run past the frame, to either side when centred or right-aligned.
        float widest = 0;
        for (const auto& line : n.shaped) widest = std::max(widest, line.width());
        float over = std::max(0.f, widest - n.frame.size.width);
        float tall = s.padding.top + s.border_width.top + float(n.shaped.size()) * n.text_style.line_height;
        r.adjust(-over, 0, over, std::max(0.f, tall - n.frame.size.height));
    }
    if (s.shadow != Shadow::None) r.adjust(-shadow_reach, -shadow_reach, shadow_reach, shadow_reach);
    return r;
}

// Whether two rectangles overlap, as QRectF::intersects answers for the normalised, non-null
// rectangles the walk compares, without a call per node.
bool meets(qreal left, qreal top, qreal right, qreal bottom, const QRectF& v) {
    return left < v.right() && v.left() < right && top < v.bottom() && v.top() < bottom;
}

// Whether what a node paints itself can show in `visible`: the test `reach` makes, with a pixel
// for antialiased edges, the widths of a text's lines looked at only when its rows can show.
bool shows(const Node& n, const QRectF& visible) {
    if (visible.isEmpty()) return false;
    const Style& s = n.style;
    const Bounds& f = n.frame;
    const qreal grow = 1 + (s.shadow != Shadow::None ? shadow_reach : 0);
    qreal left = qreal(f.origin.x) - grow, right = qreal(f.origin.x) + qreal(f.size.width) + grow;
    qreal top = qreal(f.origin.y) - grow, bottom = qreal(f.origin.y) + qreal(f.size.height) + grow;
    if (n.kind != NodeKind::Text) return meets(left, top, right, bottom, visible);
    float tall = s.padding.top + s.border_width.top + float(n.shaped.size()) * n.text_style.line_height;
    bottom += std::max(0.f, tall - f.size.height);
    if (top >= visible.bottom() || visible.top() >= bottom) return false;
    float widest = 0;
    for (const auto& line : n.shaped) widest = std::max(widest, line.width());
    const qreal over = std::max(0.f, widest - f.size.width);
    return meets(left - over, top, right + over, bottom, visible);
}

struct Walk {
    QPainter& p;
    const WindowCore& core;
    QRectF whole = Painter::Target::unclipped(); // see Painter::Target
    // Narrows `whole` to where a rounded clip of `r` takes pixels wholly: away from its
    // corners, a pixel in from its edges; above and below too where its straight top and
    // bottom lie on pixel rows, as a band's do.
    void clip_rounded(QRectF r, qreal left_corners, qreal right_corners, bool on_pixel_rows) {
        const QRectF inside(r.left() + left_corners, r.top(), r.width() - left_corners - right_corners, r.height());
        QRectF d = p.deviceTransform().mapRect(inside).adjusted(1, 1, -1, -1);
        if (on_pixel_rows) d = QRectF(d.left(), -1e9, d.width(), 2e9);
        whole = whole.intersected(d);
    }
    // `visible` is the painter's clip as a rectangle: a node whose drawing falls outside it is
    // skipped, and so are the children of a clipping node with nothing left inside.
    void node(const Node& n, bool deferred_pass, QRectF visible) {
        if (n.deferred && !deferred_pass) return;
        const Style& s = n.style;
        if (s.opacity <= 0) return;
        // Antialiased edges spill a pixel; a canvas may draw anywhere.
        const bool own = n.kind == NodeKind::Canvas || shows(n, visible);
        const QRectF r = qt(n.frame);
        // Nothing of a clipping node's children can show outside it.
        const bool inside =
            !s.clip || (!visible.isEmpty() && meets(r.left() - 1, r.top() - 1, r.right() + 1, r.bottom() + 1, visible));
        if (!own && (!inside || (!s.clip && n.children.empty()))) return;
        // Most nodes neither fade nor clip; they skip the painter's state save.
        const bool saved = s.opacity < 1 || s.clip;
        if (saved) {
            p.save();
            p.setOpacity(p.opacity() * std::min(s.opacity, 1.f));
        }
        const bool square = s.radius == Corners{};
        if (own) draw_own(n, r, square);
        if (!inside) {
            p.restore();
            return;
        }
        if (s.clip && !square) {
            if (auto bands = bands_of(p, r, s.radius, 0, 0, {r})) {
                children_in_bands(n, r, *bands, visible);
                p.restore();
                return;
            }
        }
        const QRectF outer_whole = whole;
        if (s.clip) {
            visible = visible.intersected(r.adjusted(-1, -1, 1, 1));
            if (square) {
                p.setClipRect(r, Qt::IntersectClip);
            } else {
                p.setClipPath(rounded(r, s.radius), Qt::IntersectClip);
                clip_rounded(r, std::max(s.radius.top_left, s.radius.bottom_left),
                             std::max(s.radius.top_right, s.radius.bottom_right), false);
            }
        }
        children(n, visible);
        whole = outer_whole;
        if (saved) p.restore();
    }
    void children(const Node& n, QRectF visible) {
        if (!visible.isEmpty())
            for (const auto& child : n.children) node(child.node(), false, visible);
    }
    // The children of a tall rounded clip, painted once per band: each pixel row lies in one
    // band, so it is painted once, in order, with the clip the whole outline would give it.
    void children_in_bands(const Node& n, QRectF r, Bands bands, QRectF visible) {
        const QRectF top(r.left(), r.top(), r.width(), bands.top - r.top());
        const QRectF middle(r.left(), bands.top, r.width(), bands.bottom - bands.top);
        const QRectF bottom(r.left(), bands.bottom, r.width(), r.bottom() - bands.bottom);
        const QRectF outer_whole = whole;
        const Corners c = clamped(r, n.style.radius);
        if (top.intersects(visible)) {
            p.save();
            p.setClipPath(rounded_top(r, n.style.radius, bands.top), Qt::IntersectClip);
            clip_rounded(top, c.top_left, c.top_right, true);
            children(n, visible.intersected(top));
            whole = outer_whole;
            p.restore();
        }
        if (middle.intersects(visible)) {
            p.save();
            p.setClipRect(middle, Qt::IntersectClip);
            children(n, visible.intersected(middle));
            p.restore();
        }
        if (bottom.intersects(visible)) {
            p.setClipPath(rounded_bottom(r, n.style.radius, bands.bottom), Qt::IntersectClip);
            clip_rounded(bottom, c.bottom_left, c.bottom_right, true);
            children(n, visible.intersected(bottom));
            whole = outer_whole;
        }
    }
    void draw_own(const Node& n, QRectF r, bool square) {
        const Style& s = n.style;
        bool filled = s.background && s.background->a > 0;
        if (s.shadow != Shadow::None) draw_shadow(p, r, s.radius, s.shadow);
        if (filled && square) p.fillRect(r, qt(*s.background));
        if (filled && !square) fill_rounded(p, r, s.radius, qt(*s.background));
        draw_border(n, r);
        if (n.kind == NodeKind::Text) draw_text(p, whole, n);
        if (n.kind == NodeKind::Image && n.image) draw_image(p, n);
        if (n.kind == NodeKind::Canvas && n.paint) {
            Painter::Target target{p, 0, whole};
            Painter painter(target, n.text_style);
            n.paint(n.frame, painter);
            while (target.clips-- > 0) p.restore();
        }
    }
    void draw_border(const Node& n, QRectF r) {
        const Style& s = n.style;
        const Edges& w = s.border_width;
        if ((w.top == 0 && w.right == 0 && w.bottom == 0 && w.left == 0) || s.border_color.a == 0) return;
        QRectF in = r.adjusted(w.left, w.top, -w.right, -w.bottom);
        if (s.radius == Corners{}) {
            QColor colour = qt(s.border_color);
            p.fillRect(QRectF(r.left(), r.top(), r.width(), w.top), colour);
            p.fillRect(QRectF(r.left(), in.bottom(), r.width(), w.bottom), colour);
            p.fillRect(QRectF(r.left(), in.top(), w.left, in.height()), colour);
            p.fillRect(QRectF(in.right(), in.top(), w.right, in.height()), colour);
            return;
        }
        Corners inner_radius{std::max(0.f, s.radius.top_left - std::max(w.top, w.left)),
                             std::max(0.f, s.radius.top_right - std::max(w.top, w.right)),
                             std::max(0.f, s.radius.bottom_right - std::max(w.bottom, w.right)),
                             std::max(0.f, s.radius.bottom_left - std::max(w.bottom, w.left))};
        fill_ring(p, r, s.radius, in, inner_radius, qt(s.border_color));
    }
};

void extend(QRectF& extent, const Node& n) {
    const Style& s = n.style;
    const Edges& w = s.border_width;
    bool bordered = s.border_color.a > 0 && (w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0);
    bool paints =
        (s.background && s.background->a > 0) || bordered || n.kind != NodeKind::Box || s.shadow != Shadow::None;
    QRectF r = reach(n);
    if (paints && !r.isEmpty()) extent = extent.united(r);
    for (const auto& child : n.children) extend(extent, child.node());
}

} // namespace

QRect painted_extent(const WindowCore& core) {
    QRectF extent;
    if (core.tree) extend(extent, core.tree->node());
    if (core.drag_preview) extend(extent, core.drag_preview->node());
    for (const auto& layer : core.layers)
        if (layer->content) extent = extent.united(qt(layer->bounds));
    if (extent.isEmpty()) return {};
    return extent.toAlignedRect().adjusted(-1, -1, 1, 1); // antialiased edges spill a pixel
}

void Painter::fill(Bounds b, Color c) { m_target->painter.fillRect(qt(b), qt(c)); }

void Painter::quad(Bounds b, Color background, Corners radius, float border_width, Color border) {
    if (background.a > 0) fill_rounded(m_target->painter, qt(b), radius, qt(background));
    if (border_width > 0 && border.a > 0) {
        QRectF in = qt(b).adjusted(border_width, border_width, -border_width, -border_width);
        Corners inner{std::max(0.f, radius.top_left - border_width), std::max(0.f, radius.top_right - border_width),
                      std::max(0.f, radius.bottom_right - border_width),
                      std::max(0.f, radius.bottom_left - border_width)};
        fill_ring(m_target->painter, qt(b), radius, in, inner, qt(border));
    }
}

void Painter::text(const ShapedLine& line, Point origin, Color c) {
    draw_line(m_target->painter, m_target->whole, line, origin, m_text.line_height, c);
}

void Painter::stroke(std::span<const Point> points, float width, Color c) {
    if (points.size() < 2) return;
    QPainterPath path(QPointF(points[0].x, points[0].y));
    for (const Point& point : points.subspan(1)) path.lineTo(point.x, point.y);
    QPen pen(qt(c), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    m_target->painter.strokePath(path, pen);
}

float Painter::scale() const { return float(m_target->painter.device()->devicePixelRatio()); }

void Painter::pixels(Point origin, int width, int height, std::span<const std::uint32_t> argb) {
    if (width <= 0 || height <= 0 || argb.size() < std::size_t(width) * std::size_t(height)) return;
    // The words are read where they lie: the picture only lives for this call.
    const QImage picture(reinterpret_cast<const uchar*>(argb.data()), width, height, width * 4,
                         QImage::Format_ARGB32_Premultiplied);
    const float s = scale();
    QPainter& p = m_target->painter;
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRectF(origin.x, origin.y, float(width) / s, float(height) / s), picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void Painter::kept(std::span<const float> key, Bounds b, const std::function<void(Bounds, Painter&)>& paint) {
    QPainter& p = m_target->painter;
    const QTransform m = p.deviceTransform();
    if (m.type() > QTransform::TxScale || p.opacity() < 1) return paint(b, *this);
    const QRectF d = m.mapRect(qt(b));
    const QPoint origin(int(std::floor(d.left())), int(std::floor(d.top())));
    std::vector<float> at(key.begin(), key.end());
    at.insert(at.end(), {float(d.left() - origin.x()), float(d.top() - origin.y()), float(d.width()), float(d.height()),
                         float(m.m11()), float(m.m22())});
    constexpr std::size_t keep_at_most = 32;
    static std::map<std::vector<float>, std::optional<QImage>> made;
    auto found = made.find(at);
    if (found == made.end()) {
        if (made.size() >= keep_at_most) made.clear();
        const qreal ratio = p.device()->devicePixelRatio();
        QImage image(int(std::ceil(d.right())) - origin.x(), int(std::ceil(d.bottom())) - origin.y(),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio); // for a drawing that asks for the scale
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHints(p.renderHints());
        q.setWorldTransform(m * QTransform::fromTranslate(-origin.x(), -origin.y()) *
                            QTransform::fromScale(1 / ratio, 1 / ratio));
        Target target{q};
        Painter painter(target, m_text);
        paint(b, painter);
        for (; target.clips > 0; --target.clips) q.restore();
        q.end();
        image.setDevicePixelRatio(1);
        // Only a pixel painted over entirely, or not at all, blends as the drawing itself would.
        bool whole = true;
        for (int y = 0; whole && y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            whole = std::all_of(row, row + image.width(), [](QRgb c) { return qAlpha(c) == 0 || qAlpha(c) == 255; });
        }
        found = made.emplace(std::move(at), whole ? std::optional(std::move(image)) : std::nullopt).first;
    }
    if (!found->second) return paint(b, *this);
    const QTransform world = p.worldTransform();
    p.setWorldTransform(m.inverted() * world);
    p.drawImage(origin, *found->second);
    p.setWorldTransform(world);
}

void Painter::push_clip(Bounds b) {
    m_target->painter.save();
    m_target->painter.setClipRect(qt(b), Qt::IntersectClip);
    ++m_target->clips;
}

void Painter::pop_clip() {
    if (m_target->clips == 0) return;
    m_target->painter.restore();
    --m_target->clips;
}

void paint_frame(const WindowCore& core, QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!core.tree) return;
    QRectF visible(0, 0, core.size.width, core.size.height);
    if (p.hasClipping()) visible = visible.intersected(p.clipBoundingRect());
    LinePictures& pictures = line_pictures();
    if (++pictures.frame % unused_paints == 0) forget(pictures, pictures.frame - unused_paints);
    Walk walk{p, core};
    walk.node(core.tree->node(), false, visible);
    for (const Node* n : core.deferred) walk.node(*n, true, visible);
    for (const auto& layer : core.layers)
        if (layer->content) p.drawImage(qt(layer->bounds), layer->content->data().raster);
    if (core.drag_preview && core.mouse) walk.node(core.drag_preview->node(), true, visible);
}

} // namespace ui

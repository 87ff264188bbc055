// What the painter keeps across frames (pictures of drawings and of lines of text) must paint
// exactly what drawing them afresh paints.
#include "platform/ui/ui.h"
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <array>
#include <string>
#include <vector>
#include "platform/ui/qt_text.h"
#include "platform/ui/testing.h"

namespace {

using ui::testing::Harness;
using ui::testing::Picture;

// Where two pictures of the same size differ, for a readable failure.
std::string first_difference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y))
                return "at " + std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(a.at(x, y)) +
                       " against " + std::to_string(b.at(x, y));
    return {};
}

Picture picture_of(const QImage& image) {
    Picture result{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        result.argb.insert(result.argb.end(), row, row + image.width());
    }
    return result;
}

// A drawing of whole squares and one of a half-pixel square and a line of text; the first is
// blitted from its picture, the others cannot be and are drawn as they are.
struct Drawing {
    ui::Color colour = ui::rgb(0xFF8000);
    bool kept = true;
    void paint(ui::Bounds b, ui::Painter& painter) const {
        for (int i = 0; i < 4; ++i) painter.fill({{b.left() + float(i) * 6, b.top() + float(i) * 2}, {4, 8}}, colour);
        painter.fill({{b.left() + 30.5f, b.top() + 2}, {4, 4}}, ui::rgb(0x0080FF));
        painter.text(ui::shape_line("Mis favoritos", painter.text_style()), {b.left(), b.top() + 10}, colour);
    }
    ui::Element element(ui::Point at) const {
        return ui::canvas([*this](ui::Bounds b, ui::Painter& painter) {
                   const std::array<float, 4> key{colour.r, colour.g, colour.b, colour.a};
                   if (!kept) return paint(b, painter);
                   painter.kept(key, b, [this](ui::Bounds box, ui::Painter& inside) { paint(box, inside); });
               })
            .absolute()
            .left(at.x)
            .top(at.y)
            .width(100)
            .height(40);
    }
};

TEST(UiPaint, KeptDrawingsPaintWhatTheyPaintDrawnAfresh) {
    struct Case {
        const char* what;
        ui::Point at;
    };
    const Case cases[] = {
        {"on whole points", {10, 10}}, {"half a point over", {10.5f, 10}}, {"a quarter down", {10, 10.25f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (float scale : {1.f, 2.f}) {
            SCOPED_TRACE(scale);
            Drawing drawing;
            auto shown = [&](Drawing d) {
                Harness harness({140, 70});
                harness.view(
                    [&](ui::Window&) { return ui::box().background(ui::rgb(0x202020)).child(d.element(c.at)); });
                return harness.picture(scale);
            };
            Drawing afresh = drawing;
            afresh.kept = false;
            const Picture expected = shown(afresh);
            EXPECT_EQ(first_difference(shown(drawing), expected), "");
            EXPECT_EQ(first_difference(shown(drawing), expected), "") << "from the kept picture";
            Drawing other = drawing;
            other.colour = ui::rgb(0x00C040);
            Drawing other_afresh = other;
            other_afresh.kept = false;
            EXPECT_EQ(first_difference(shown(other), shown(other_afresh)), "") << "another key is another picture";
        }
    }
}

// Lines of text are drawn from pictures kept per line, colour, scale and place within a device
// pixel; what they paint must be what the line's glyphs paint, blended one by one, however they
// meet (a semibold small line has glyphs blending into the same pixels) and on any ground.
TEST(UiPaint, TextFromKeptPicturesPaintsWhatItsGlyphsPaint) {
    Harness harness({240, 40});
    ASSERT_TRUE(ui::register_barlow(harness.app()));
    struct Case {
        const char* text;
        float size;
        int weight;
        bool tabular;
        ui::Point at;
        ui::Color colour, ground;
    };
    const ui::Color white = ui::rgb(0xFFFFFF), ink = ui::rgb(0x1E1E28);
    const Case cases[] = {
        {"Tecnología", 13, 400, false, {10, 10}, ink, white},
        {"Tecnología", 13, 400, false, {10.3f, 9.5f}, ink, white},
        {"1.234,56 US$", 13, 400, true, {12.75f, 8}, ui::rgb(0x5D51FC), ui::rgb(0xF0F0F5)},
        {"Volvé a revisar los cambios.", 11, 600, false, {10.125f, 10}, ink, white},
        {"Revisar", 12, 600, false, {10.75f, 10}, ink, white},
        {"Volvé a revisar los cambios.", 12, 600, false, {3.2f, 11.5f}, ui::rgb(0xE6E6F0), ui::rgb(0x14161E)},
        {"Guardar en WEZ", 15, 600, false, {20.6f, 6}, ink.with_alpha(0.6f), white},
        {"Mis favoritos", 13, 400, false, {9, 9}, ink, white.with_alpha(0.5f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.at.x) + ", " + std::to_string(c.at.y));
        ui::TextStyle style{.family = "Barlow", .size = c.size, .weight = c.weight, .tabular = c.tabular};
        const ui::ShapedLine line = ui::shape_line(c.text, style);
        const auto& data = line.data();
        style.line_height = data.ascent + data.descent; // no leading: the line's top is where it is drawn
        harness.view([&](ui::Window&) {
            return ui::box()
                .background(c.ground)
                .line_height(style.line_height)
                .child(
                    ui::canvas([&](ui::Bounds, ui::Painter& p) { p.text(line, c.at, c.colour); }).absolute().inset(0));
        });
        for (float scale : {1.f, 2.f}) {
            SCOPED_TRACE(scale);
            QImage glyphs(int(240 * scale), int(40 * scale), QImage::Format_ARGB32_Premultiplied);
            glyphs.setDevicePixelRatio(scale);
            glyphs.fill(Qt::transparent);
            {
                QPainter p(&glyphs);
                p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
                auto qt = [](ui::Color k) { return QColor::fromRgbF(k.r, k.g, k.b, k.a); };
                p.fillRect(QRectF(0, 0, 240, 40), qt(c.ground));
                p.setPen(qt(c.colour));
                for (const auto& run : data.runs) p.drawGlyphRun(QPointF(c.at.x, c.at.y), run);
            }
            const Picture expected = picture_of(glyphs);
            // The view's frame saw the line first; the next makes its picture and the last reuses it.
            for (const char* frame : {"its picture made", "its picture kept"})
                EXPECT_EQ(first_difference(harness.picture(scale), expected), "") << frame;
        }
    }
}

// Under a rounded clip only lines clear of its antialiased edge may come from pictures. A line
// is drawn from its glyphs the first time it is seen at a scale, so later frames must match it.
TEST(UiPaint, TextUnderARoundedClipPaintsWhatItsGlyphsPaint) {
    Harness harness({200, 200});
    ASSERT_TRUE(ui::register_barlow(harness.app()));
    auto card = [](float height) {
        auto line = [](const char* text, float left, float top) {
            return ui::text(text).absolute().left(left).top(top).color(ui::rgb(0x1E1E28));
        };
        return ui::box()
            .width(160)
            .height(height)
            .radius(14)
            .clip()
            .background(ui::rgb(0xFFFFFF))
            .font("Barlow")
            .size(13)
            .line_height(16)
            .child(line("Tecnología", -3, -4.5f))
            .child(line("Mis favoritos", 40.3f, 6))
            .child(line("Wall Street", 30, height - 12.5f))
            .child(line("Cerrado", 120.5f, height / 2));
    };
    for (float height : {40.f, 180.f}) { // a short card is clipped whole, a tall one in bands
        SCOPED_TRACE(height);
        harness.view([&](ui::Window&) { return ui::box().padding(10).child(card(height)); });
        for (float scale : {2.f, 3.f}) {
            SCOPED_TRACE(scale);
            const Picture glyphs = harness.picture(scale);
            for (const char* frame : {"its picture made", "its picture kept"})
                EXPECT_EQ(first_difference(harness.picture(scale), glyphs), "") << frame;
        }
    }
}

} // namespace

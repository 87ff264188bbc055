// Geometry, colours and the style record of one element. Plain values, no Qt.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// Every length is in points: logical pixels before the screen's scale is applied.
struct Point {
    float x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Bounds {
    Point origin;
    Size size;
    float left() const { return origin.x; }
    float top() const { return origin.y; }
    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
    bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
    Bounds intersect(const Bounds&) const;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

// Straight (not premultiplied) colour, each channel 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
    friend bool operator==(const Color&, const Color&) = default;
};
constexpr Color rgba(std::uint32_t rgb, float alpha) {
    return {float((rgb >> 16) & 0xFF) / 255.f, float((rgb >> 8) & 0xFF) / 255.f, float(rgb & 0xFF) / 255.f, alpha};
}
constexpr Color rgb(std::uint32_t rgb) { return rgba(rgb, 1.f); }
inline constexpr Color transparent{};

// A size: automatic (from the content), fixed points, or a fraction of the parent's content box.
struct Length {
    enum class Unit : std::uint8_t { Auto, Points, Relative };
    Unit unit = Unit::Auto;
    float value = 0;
    constexpr Length() = default;
    constexpr Length(float points) : unit(Unit::Points), value(points) {}
    constexpr Length(Unit u, float v) : unit(u), value(v) {}
    constexpr bool is_auto() const { return unit == Unit::Auto; }
    friend bool operator==(const Length&, const Length&) = default;
};
constexpr Length relative(float fraction) { return {Length::Unit::Relative, fraction}; }
inline constexpr Length full{Length::Unit::Relative, 1.f};

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    friend bool operator==(const Edges&, const Edges&) = default;
};

struct Corners {
    float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
    friend bool operator==(const Corners&, const Corners&) = default;
};

enum class Direction : std::uint8_t { Row, Column };
enum class Align : std::uint8_t { Start, Center, End, Stretch };
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Cursor : std::uint8_t {
    Arrow,
    PointingHand,
    IBeam,
    OpenHand,
    ClosedHand,
    ResizeDiagonal,
    ResizeAntiDiagonal
};
enum class Shadow : std::uint8_t { None, Small, Medium, Large };
enum class WhiteSpace : std::uint8_t { NoWrap, Normal };
enum class TextAlign : std::uint8_t { Left, Center, Right };

// A font family's name. Each name is kept once for the program's life (a program names a few
// families, in its code), so that the text styles copied for every node of every frame copy a
// pointer, and two families compare by it.
class FontFamily {
public:
    FontFamily() = default; // none: the application's default family
    FontFamily(std::string_view name);
    FontFamily(const char* name) : FontFamily(std::string_view(name)) {}
    FontFamily(const std::string& name) : FontFamily(std::string_view(name)) {}
    const std::string& name() const { return *m_name; }
    operator const std::string&() const { return *m_name; }
    operator std::string_view() const { return *m_name; }
    bool empty() const { return m_name->empty(); }
    friend bool operator==(const FontFamily&, const FontFamily&) = default;

private:
    static const std::string none;
    const std::string* m_name = &none;
};

// The text properties in effect at an element: every field is inherited from the parent.
struct TextStyle {
    FontFamily family; // empty: the application's default family
    float size = 16;
    float line_height = 20;
    int weight = 400; // 400 regular, 600 semibold
    Color color = rgb(0x000000);
    bool tabular = false; // digits of equal width
    WhiteSpace white_space = WhiteSpace::NoWrap;
    TextAlign align = TextAlign::Left;
    bool truncate = false; // one line cut with an ellipsis
    int line_clamp = 0;    // at most this many wrapped lines, 0 no limit
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Everything one element looks like. Hover, press and focus overrides receive this record and
// change only what they set. Text fields left empty are inherited.
struct Style {
    Direction direction = Direction::Column;
    Position position = Position::Relative;
    Length width, height, min_width, min_height, max_width, max_height, basis;
    float grow = 0, shrink = 1;
    float gap = 0;
    Edges padding, margin;
    Align align_items = Align::Stretch;
    std::optional<Align> align_self;
    Justify justify = Justify::Start;
    std::optional<Length> left, top, right, bottom; // insets of an absolutely placed element
    bool clip = false;                              // overflow hidden on both axes
    bool scroll_y = false;                          // clipped, and the content scrolls vertically

    std::optional<Color> background;
    Color border_color = transparent;
    Edges border_width;
    Corners radius;
    float opacity = 1;
    Shadow shadow = Shadow::None;
    std::optional<Cursor> cursor;

    std::optional<FontFamily> font_family;
    std::optional<float> font_size, line_height;
    std::optional<int> font_weight;
    std::optional<Color> color;
    std::optional<bool> tabular, truncate;
    std::optional<WhiteSpace> white_space;
    std::optional<TextAlign> text_align;
    std::optional<int> line_clamp;

    TextStyle inherit(const TextStyle& parent) const; // this element's text style under that parent
    friend bool operator==(const Style&, const Style&) = default;
};

} // namespace ui

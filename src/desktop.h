// Where the mascot's window stands: the mascot's home, docking half hidden at a screen edge,
// where the open panel goes, the three kinds of drag, click-through and the mascot's gaze.
// It reaches the window only through the native window functions. Main thread only.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "native/window.h"
#include "platform/ui/ui.h"
#include "src/desktop/position.h"
#include "src/mascot.h"

namespace desktop {

static_assert(position::sprite_size == mascot::side, "the window places the picture the mascot draws");

using position::Home;
using position::Point;
using position::Screen;
using position::Side;
using position::WindowFrame;
using Clock = std::chrono::steady_clock;

inline constexpr std::int32_t half_sprite = position::sprite_size / 2; // what stays visible when docked
inline constexpr std::int32_t centring_offset = (position::panel_width - position::sprite_size) / 2;
inline constexpr std::int32_t drag_threshold = 2; // a press moves only beyond this, in x or y
inline constexpr float peek_seconds = 0.16f;
inline constexpr std::int32_t home_from_right = 116, home_from_bottom = 132;
inline constexpr std::int32_t card_radius = 12; // the corners of the open panel and of the demo card

// The sprite's painted pixels: bit c % 64 of word 2 * r + c / 64 for column c of row r.
using SpriteMask = std::array<std::uint64_t, 2 * mascot::side>;

// The native window functions; tests put a simulated desktop in their place.
struct Native {
    bool (*configure)(void* view);
    PetScreen (*screen)(bool pick, std::int32_t x, std::int32_t y);
    void (*place)(void* view, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    bool (*pointer)(std::int32_t* x, std::int32_t* y);
    void (*input)(void* view, bool interactive);
    void (*input_shape)(void* view, const std::uint64_t* rows, std::int32_t row_count, std::int32_t x, std::int32_t y,
                        std::int32_t panel_x, std::int32_t panel_y, std::int32_t panel_width,
                        std::int32_t panel_height);
    void (*visible_shape)(void* view, const std::uint64_t* rows, std::int32_t row_count, std::int32_t row_words,
                          std::int32_t x, std::int32_t y, std::int32_t card_x, std::int32_t card_y,
                          std::int32_t card_width, std::int32_t card_height, std::int32_t radius);
    void (*show)(void* view, bool show);
    // Where the window manager put the window for the newest placement; false while unknown.
    bool (*origin)(void* view, std::int32_t* x, std::int32_t* y);
};
Native native_window(); // the pet_ functions

// The press in progress, from the mouse-down that began it to the poll that sees the release.
struct Drag {
    struct Mascot {}; // origin: the sprite's top-left at the press
    struct Panel {
        WindowFrame frame;
    }; // origin: the window's top-left at the press
    struct Resize {
        WindowFrame frame;
    };           // origin: (0, 0)
    Point start; // pointer at the press
    Point origin;
    bool moved = false;
    std::variant<Mascot, Panel, Resize> kind;
};

// The docked mascot sliding out of or back into its edge.
struct Slide {
    Clock::time_point started;
    std::int32_t target; // sprite x
    std::int32_t from;
};

struct PointerState {
    bool clicked = false;               // a mascot press was released without moving
    bool hovered = false;               // over a visible pixel of the mascot
    bool reshaped = false;              // the window's placement changed
    std::int8_t look_x = 0, look_y = 0; // -100..100 from the sprite's centre
};

// The dock as one byte, as actions and the menu carry it: 0 left, 1 right, 2 free.
std::uint8_t dock_byte(std::optional<Side>);

struct Desktop {
    Home home;
    std::optional<std::int32_t> fixed_height; // the alert demo's panel height
    std::optional<Drag> drag;
    std::optional<Slide> slide;
    void* view = nullptr;
    bool shown = true;
    Screen screen;
    WindowFrame frame;     // where the window stands and the sprite is drawn in it
    WindowFrame requested; // what the window was last asked for
    bool panel_moved = false;
    bool reduce_motion = false; // docking jumps instead of sliding
    bool panel_open = false;
    Native native{};
    // Set on the writer thread when the last save of the home failed, cleared by one that
    // succeeds; shared by the copies of the Desktop.
    std::shared_ptr<std::atomic<bool>> home_unsaved = std::make_shared<std::atomic<bool>>(false);

    // Configures the window and places it at the saved home, or at the default one in the
    // primary screen's lower right.
    static std::expected<Desktop, std::string> create(void* view, Native = native_window());

    void place(std::int32_t sprite_x, std::int32_t sprite_y); // not clamped: callers clamp
    // side 0 left, 1 right, 2 free; saves the home, whose failure is printed as "Dock failed: ...".
    void dock(std::uint8_t side);
    void peek(bool right, std::int32_t pointer_x, std::int32_t pointer_y, Clock::time_point now = Clock::now());
    void shape(bool visible, bool panel_open, std::optional<std::int32_t> fixed_height);
    PointerState pointer(Clock::time_point now = Clock::now());
    // Tells the window what it draws: the sprite's painted device pixels (row_words words a
    // row) where the sprite stands and, while the panel is open, the card.
    void outline(std::span<const std::uint64_t> sprite, std::int32_t row_words);
    // A failure is printed, never returned, and only when the write before did not fail too;
    // home_unsaved tells whether the last write failed.
    void save_home(std::string_view failure = "Failed to save pet position") const;
    std::uint8_t side() const { return dock_byte(home.dock); }

    // Presses begun by the mouse-down listeners; each also ends a slide.
    void press_mascot(Point pointer);
    void press_panel(Point pointer);
    void press_resize(Point pointer); // only while the panel is open

private:
    void step_mascot(const Drag&, Point delta, Point pointer, bool released, Clock::time_point now);
    void step_panel(const Drag&, const WindowFrame& pressed, Point delta, bool released);
    void step_resize(const WindowFrame& pressed, Point delta, bool released);
    void lay_out(const WindowFrame&);
    void follow_window();
    std::optional<Side> side_for(std::int32_t sprite_x) const;
};

// The sprite as device pixels, as crisp as the pixel art: at one pixel per point the frame's
// pixel image, at other scales each run filled as a 4-point-high rectangle whose edges fall
// on the nearest device pixel. Kept until the frame's runs or the scale change, and painted
// in one call.
struct SpriteRaster {
    std::vector<std::uint32_t> argb; // premultiplied, `width` x `width`
    int width = 0;
    std::vector<std::uint64_t> mask; // its painted pixels, `width` rows of `row_words` words
    std::int32_t row_words = 0;
    float scale = 0;
    std::array<mascot::Quad, mascot::max_quads> quads{}; // the runs it was drawn from
    std::uint64_t count = 0;

    void draw(const mascot::Frame&, float scale); // again only when something changed
};

// The sprite's pictures as painted. At one device pixel per point a picture depends on the pose
// alone, so the latest poses' pictures are kept and a pose seen again is painted without drawing
// its frame: a sleepy or docked mascot keeps coming back to a few dozen. At other scales the
// runs' sub-point offsets count too, and the one raster is drawn again whenever they change.
struct SpriteCache {
    static constexpr std::size_t capacity = 24; // 30 KB each
    struct Picture {
        mascot::Pose pose;
        std::vector<std::uint32_t> argb; // `mascot::side` square, premultiplied
        SpriteMask mask{};               // its painted pixels
        std::uint64_t used = 0;          // the paint that showed it last
    };
    std::vector<Picture> pictures;
    std::uint64_t paints = 0;
    mascot::Frame frame; // the last frame drawn
    SpriteRaster scaled; // the picture at other scales

    // The picture of `pose` at one device pixel per point; `draw` fills the frame when it is
    // not kept, and then it replaces the one shown longest ago.
    const std::vector<std::uint32_t>& picture(const mascot::Pose&, const std::function<void(mascot::Frame&)>& draw);
    // The painted pixels of that picture, kept with it.
    const SpriteMask& mask(const mascot::Pose&, const std::function<void(mascot::Frame&)>& draw);
    // The device pixels the sprite paints at that scale, rows of `row_words` words: at one
    // pixel per point the kept picture's mask, else that of the picture drawn at the scale.
    std::span<const std::uint64_t> device_mask(const mascot::Pose&, const std::function<void(mascot::Frame&)>& draw,
                                               float scale, std::int32_t& row_words);

private:
    Picture& kept(const mascot::Pose&, const std::function<void(mascot::Frame&)>& draw);
};

// The sprite canvas's paint step: the frame's runs in the canvas bounds, from the device pixel
// nearest to their top-left, where the window's shape expects the picture.
void sprite(const mascot::Frame&, SpriteRaster&, ui::Bounds, ui::Painter&);
// The same for the picture of `pose`, whose frame `draw` fills when none is kept.
void sprite(SpriteCache&, const mascot::Pose&, const std::function<void(mascot::Frame&)>& draw, ui::Bounds,
            ui::Painter&);

namespace platform {
// The system's double-click interval; a setting that makes no sense gives half a second.
std::chrono::milliseconds double_click_interval();
} // namespace platform

} // namespace desktop

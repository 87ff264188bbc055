/*
 * Keeps a sprite and its optional panel placed on an X11 screen and turns polls of the pointer
 * into movement, clicks and window shapes. Desktop::create places the window first; later
 * placements go through lay_out, which records the request, while follow_window corrects the drawn
 * frame to where the window really stands. The press functions only record a Drag, and pointer()
 * carries it forward at each poll, so its order of steps matters: real origin, drag or peek, then
 * hit test and shapes. A finished drag or a dock change updates home and saves it. SpriteRaster
 * and SpriteCache turn mascot frames into device pixels and the bit masks that outline() hands to
 * the window.
 */
#include "src/desktop.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <fmt/format.h>
#include "src/mascot.h"

namespace desktop {
namespace {

using position::panel_height;
using position::panel_width;
using position::sprite_size;
using position::window_extra;

// Summed in 64 bits and capped at the top only, which suits the callers here: both add the
// positive half_sprite to a saved coordinate, so 2147483647 stays 2147483647 instead of
// overflowing.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const auto sum = std::int64_t(a) + b;
    return std::int32_t(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// Every upper bound is built as lo + max(room, 0), so the range is never empty.
std::int32_t clamp_range(std::int32_t value, std::int32_t lo, std::int32_t room) {
    // room is the free space after lo. With lo 100 and room 50 a value of 180 becomes 150; with
    // room -20, an item larger than the screen, the result is lo.
    return std::clamp(value, lo, lo + std::max(room, 0));
}

Screen screen_of(PetScreen s) { return {s.x, s.y, s.w, s.h}; }

// The positions where the whole sprite is inside the screen.
Point clamp_sprite(const Screen& screen, Point p) {
    return {clamp_range(p.x, screen.x, screen.w - sprite_size), clamp_range(p.y, screen.y, screen.h - sprite_size)};
}

// The right and bottom edges are outside, so a point on the border of two adjoining screens
// belongs to one of them only.
bool inside(const Screen& s, std::int32_t x, std::int32_t y) {
    return x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h;
}

// Twice the distance from the sprite's centre: 30 points to the right gives 60, and from 50 points
// on it stays at 100. The clamp comes before the cast, as a far pointer would not fit in 8 bits.
std::int8_t look(std::int32_t offset) { return std::int8_t(std::clamp(2 * offset - sprite_size, -100, 100)); }

} // namespace

Native native_window() {
    // The order must follow the members of Native. pet_input and pet_show share one signature, so
    // swapping those two would still compile.
    return {pet_configure,   pet_screen,        pet_place, pet_pointer, pet_input,
            pet_input_shape, pet_visible_shape, pet_show,  pet_origin};
}

std::uint8_t dock_byte(std::optional<Side> side) {
    if (!side) return 2;
    return *side == Side::Left ? 0 : 1;
}

// Both failures return before any screen is read or the window placed, so the caller has no
// half-made Desktop to undo.
std::expected<Desktop, std::string> Desktop::create(void* view, Native native) {
    if (!view) return std::unexpected("WEZ Pet requires an X11 window");
    if (!native.configure(view)) return std::unexpected("The UI framework's window layer is unavailable");

    Desktop desktop;
    desktop.view = view;
    desktop.native = native;
    std::int32_t sprite_x = 0;
    if (auto saved = Home::load()) {
        desktop.home = *saved;
        auto& p = desktop.home.position;
        desktop.screen =
            screen_of(native.screen(true, saturating_add(p.x, half_sprite), saturating_add(p.y, half_sprite)));
        // p refers into desktop.home, so this corrects the home itself and not a copy. It has to
        // come before sprite_x is taken from it, or a place saved on a larger screen would leave
        // the sprite outside.
        p = clamp_sprite(desktop.screen, p);
        const auto& s = desktop.screen;
        // home.position keeps the whole, undocked place even while docked; the docked x is worked
        // out from the screen edge each time.
        sprite_x = !saved->dock                 ? p.x
                   : *saved->dock == Side::Left ? s.x - half_sprite
                                                : s.x + s.w - half_sprite; // starts half hidden
    } else {
        desktop.screen = screen_of(native.screen(false, 0, 0));
        const auto& s = desktop.screen;
        // The clamp matters on a screen smaller than the two offsets, where the sprite then stands
        // at the screen's top or left edge.
        desktop.home.position = clamp_sprite(s, {s.x + s.w - home_from_right, s.y + s.h - home_from_bottom});
        sprite_x = desktop.home.position.x;
    }
    const auto& s = desktop.screen;
    // The window is centred on the sprite until it meets a screen side; then the sprite moves off
    // centre inside it. Docked left, the window starts at s.x and the sprite's offset is
    // -half_sprite.
    const std::int32_t window_x = clamp_range(sprite_x - centring_offset, s.x, s.w - panel_width);
    const std::int32_t window_y = desktop.home.position.y;
    native.place(view, window_x, window_y, panel_width, panel_height + window_extra);
    // Frames hold the panel's height alone, while the native window is window_extra taller. frame
    // and requested start equal, so lay_out has a real request to compare the next one with.
    desktop.frame = {window_x, window_y, sprite_x - window_x, 0, panel_width, panel_height};
    desktop.requested = desktop.frame;
    return desktop;
}

// Picks one of three layouts, the fixed height before the open panel, so callers must set
// fixed_height and panel_open before calling.
void Desktop::place(std::int32_t x, std::int32_t y) {
    WindowFrame next;
    if (fixed_height) {
        next = screen.place_panel(x, y, panel_width, *fixed_height, std::nullopt);
    } else if (panel_open) {
        // The saved size is limited here but home.panel_size is left alone, so a panel made
        // smaller by a small screen gets its size back on a larger one. The inner max keeps the
        // upper bound from falling below panel_width.
        const auto width = std::clamp(home.panel_size.width, panel_width, std::max(screen.w, panel_width));
        const auto height = std::clamp(home.panel_size.height, screen.least_panel_height(),
                                       std::max(screen.h - window_extra, panel_height));
        next = screen.place_panel(x, y, width, height, home.panel_anchor);
    } else {
        const std::int32_t window_x = clamp_range(x - centring_offset, screen.x, screen.w - panel_width);
        next = {window_x, y, x - window_x, 0, panel_width, panel_height}; // the compact y is not clamped
    }
    lay_out(next);
}

void Desktop::lay_out(const WindowFrame& next) {
    // A change of the sprite's offset alone is drawn by the view and needs no native call.
    const auto& r = requested;
    const bool same_window = next.x == r.x && next.y == r.y && next.width == r.width && next.height == r.height;
    if (!same_window) native.place(view, next.x, next.y, next.width, next.height + window_extra);
    requested = next;
    frame = next;
    // After a real placement the request is taken as the frame until the next poll asks for the
    // origin. When the window was not moved, its known origin is applied at once, or the sprite
    // would be drawn as if the window stood where it was asked to.
    if (same_window) follow_window();
}

// A window manager may keep the window elsewhere than asked (some keep every window inside the
// screen, and the compact window reaches below it at the mascot's home). The closed window then
// draws the sprite where it was asked to stand, as far as the window reaches; the open panel
// goes with its window.
void Desktop::follow_window() {
    std::int32_t x = 0, y = 0;
    // While the origin is unknown the frame stays as it is.
    if (!native.origin || !native.origin(view, &x, &y)) return;
    WindowFrame at = requested;
    at.x = x;
    at.y = y;
    if (!panel_open && !fixed_height) {
        // The requested offset plus the requested origin is the sprite's wanted screen point;
        // taking away the real origin gives the new offset. A window asked for at y 900 but held
        // at 860 draws its sprite 40 lower, within the limits of the clamp.
        at.sprite_x = std::clamp(requested.sprite_x + requested.x - x, -half_sprite, at.width - half_sprite);
        at.sprite_y = std::clamp(requested.sprite_y + requested.y - y, 0, at.height + window_extra - sprite_size);
    }
    frame = at;
}

void Desktop::dock(std::uint8_t side) {
    // Cleared before place(), which would otherwise lay out the open panel. The drag goes too, so
    // that the next poll does not carry the mascot away from its new dock.
    panel_open = false;
    drag.reset();
    // Bytes other than 0 and 1 mean free. home.position is untouched by docking, so freeing the
    // mascot brings it back to where it stood before.
    home.dock = side == 0 ? std::optional(Side::Left) : side == 1 ? std::optional(Side::Right) : std::nullopt;
    home.panel_anchor.reset();
    slide.reset();
    const std::int32_t x = !home.dock                 ? home.position.x
                           : *home.dock == Side::Left ? screen.x - half_sprite
                                                      : screen.x + screen.w - half_sprite;
    place(x, home.position.y);
    save_home("Dock failed");
}

void Desktop::peek(bool right, std::int32_t px, std::int32_t py, Clock::time_point now) {
    // The sprite's x when it is fully out at that edge; the hidden position lies half_sprite
    // further outwards.
    const std::int32_t revealed = right ? screen.x + screen.w - sprite_size : screen.x;
    const std::int32_t sprite_y = frame.y + frame.sprite_y;
    // The pointer is tested against the fully revealed square, not against the sprite as drawn.
    // The answer therefore does not change while the sprite slides, which would make it swing back
    // and forth.
    const bool over = px >= revealed && px < revealed + sprite_size && py >= sprite_y && py < sprite_y + sprite_size;
    const std::int32_t hidden = panel_open || over ? 0 : half_sprite;
    const std::int32_t target = right ? revealed + hidden : revealed - hidden;
    const std::int32_t current = frame.x + frame.sprite_x;
    if (current == target) {
        slide.reset();
        return;
    }
    std::int32_t x = target;
    if (reduce_motion) {
        slide.reset();
    } else {
        // A new target starts a new slide from the sprite's present position, so turning back
        // halfway causes no jump.
        if (!slide || slide->target != target) slide = Slide{now, target, current};
        const float elapsed = std::chrono::duration<float>(now - slide->started).count();
        const float t = std::min(elapsed / peek_seconds, 1.f);
        // The distance left shrinks with the cube of the remaining time. From 40 points away,
        // after 0.08 of 0.16 seconds t is 0.5 and 0.125 * 40 = 5 points are left. Once this rounds
        // to 0 the slide is over, even before the time is up.
        const auto offset = std::int32_t(std::round(std::pow(1 - t, 3.f) * float(slide->from - target)));
        if (offset == 0) slide.reset();
        x = target + offset;
    }
    place(x, sprite_y);
}

void Desktop::shape(bool visible, bool open, std::optional<std::int32_t> fixed) {
    // Hiding ends a press and a slide, so neither resumes when the window is shown again.
    if (!visible) {
        drag.reset();
        slide.reset();
    }
    // Calls that change neither the panel nor the fixed height place nothing, so repeating the
    // same state is harmless. Both fields are stored before place() reads them.
    if (open != panel_open || fixed != fixed_height) {
        panel_open = open;
        fixed_height = fixed;
        // Panel and resize drags hold a frame of the layout being replaced. A mascot press needs
        // only its starting points, so it survives.
        if (drag && !std::holds_alternative<Drag::Mascot>(drag->kind)) drag.reset();
        auto& p = home.position;
        if (open) {
            screen = screen_of(native.screen(true, saturating_add(p.x, half_sprite), saturating_add(p.y, half_sprite)));
            p = clamp_sprite(screen, p); // not saved: the next save records it anyway
            slide.reset();
            const std::int32_t x = !home.dock                 ? p.x
                                   : *home.dock == Side::Left ? screen.x
                                                              : screen.x + screen.w - sprite_size;
            place(x, p.y); // a docked mascot comes fully out while the panel is open
        } else {
            // The sprite keeps its drawn x, and a docked one then slides back into its edge
            // through peek() at later polls.
            place(frame.x + frame.sprite_x, p.y);
        }
    }
    // Done after the placement, so a window being shown has already been asked to take its new
    // layout.
    if (visible != shown) {
        shown = visible;
        native.show(view, visible);
    }
}

void Desktop::press_mascot(Point pointer) {
    slide.reset();
    panel_moved = false;
    // The sprite's screen position at the press is kept, and each poll adds the whole movement
    // since then, so rounding and clamping do not build up over a drag.
    drag = Drag{pointer, {frame.x + frame.sprite_x, frame.y + frame.sprite_y}, false, Drag::Mascot{}};
}

void Desktop::press_panel(Point pointer) {
    slide.reset();
    panel_moved = false;
    drag = Drag{pointer, {frame.x, frame.y}, false, Drag::Panel{frame}};
}

void Desktop::press_resize(Point pointer) {
    if (!panel_open) return;
    slide.reset();
    panel_moved = false;
    drag = Drag{pointer, {0, 0}, false, Drag::Resize{frame}};
}

PointerState Desktop::pointer(Clock::time_point now) {
    // Taken before follow_window, so a move made by the window manager alone is reported as
    // reshaped too.
    const WindowFrame before = frame;
    follow_window();
    std::int32_t px = 0, py = 0;
    const bool down = native.pointer(&px, &py);
    PointerState state;

    if (!drag) {
        if (home.dock) peek(*home.dock == Side::Right, px, py, now);
    } else {
        Drag current = *drag;
        // The drag is taken out and put back only while the button is down. The poll that sees the
        // release still runs the last step from the local copy, and afterwards no drag is left.
        drag.reset();
        const Point delta{px - current.start.x, py - current.start.y};
        // Once moved, a press stays moved, so returning to the start does not become a click. A
        // distance of 2 still counts as resting, 3 as moving.
        current.moved = current.moved || std::max(std::abs(delta.x), std::abs(delta.y)) > drag_threshold;
        if (down) drag = current;
        if (!current.moved) {
            state.clicked = std::holds_alternative<Drag::Mascot>(current.kind) && !down;
        } else if (auto* resize = std::get_if<Drag::Resize>(&current.kind)) {
            step_resize(resize->frame, delta, !down);
        } else {
            // The screen is chosen again when the pointer leaves it and at the release, before the
            // steps below clamp to it; otherwise a drag could not cross to another screen.
            if (!down || !inside(screen, px, py)) screen = screen_of(native.screen(true, px, py));
            if (auto* panel = std::get_if<Drag::Panel>(&current.kind)) step_panel(current, panel->frame, delta, !down);
            else step_mascot(current, delta, {px, py}, !down, now);
        }
    }

    // Measured after the step or peek above, so the hit test, the gaze and the input shape all use
    // the sprite's new place.
    const std::int32_t cx = px - (frame.x + frame.sprite_x);
    const std::int32_t cy = py - (frame.y + frame.sprite_y);
    const auto dock_direction = std::int8_t(!home.dock ? 0 : *home.dock == Side::Left ? -1 : 1);
    state.hovered = mascot::hit_test::covers(cx, cy, dock_direction);
    // A sprite at the window's top has the panel window_extra below it; otherwise the panel starts
    // at the top and the sprite stands lower.
    const std::int32_t panel_row = frame.sprite_y == 0 ? window_extra : 0;
    const std::int32_t panel_top = frame.y + panel_row;
    const bool over_panel =
        panel_open && px >= frame.x && px < frame.x + frame.width && py >= panel_top && py < panel_top + frame.height;
    // The resting shape lets clicks through everywhere but on the mascot and the open panel.
    native.input_shape(view, mascot::hit_test::words(dock_direction).data(), mascot::side, frame.sprite_x,
                       frame.sprite_y, 0, panel_row, panel_open ? frame.width : 0, panel_open ? frame.height : 0);
    // A press in progress keeps the window interactive even when the pointer has run ahead of the
    // sprite or the panel.
    native.input(view, state.hovered || drag || over_panel);
    state.look_x = look(cx);
    state.look_y = look(cy);
    state.reshaped = frame != before;
    return state;
}

void Desktop::outline(std::span<const std::uint64_t> sprite, std::int32_t row_words) {
    // The same rule as panel_row in pointer(); the two must agree, or the card would be visible in
    // one place and take clicks in another.
    const std::int32_t card_y = frame.sprite_y == 0 ? window_extra : 0;
    // A row_words of 0 gives no rows instead of a division by zero; 200 words at 2 a row are 100
    // rows.
    const auto rows = row_words > 0 ? std::int32_t(sprite.size() / std::size_t(row_words)) : 0;
    native.visible_shape(view, sprite.data(), rows, row_words, frame.sprite_x, frame.sprite_y, 0, card_y,
                         panel_open ? frame.width : 0, panel_open ? frame.height : 0, card_radius);
}

std::optional<Side> Desktop::side_for(std::int32_t sprite_x) const {
    // Left is tested first, so it wins on a screen too narrow to tell the sides apart.
    if (sprite_x <= screen.x + position::gap) return Side::Left;
    if (sprite_x + sprite_size >= screen.x + screen.w - position::gap) return Side::Right;
    return std::nullopt;
}

void Desktop::step_mascot(const Drag& d, Point delta, Point pointer, bool released, Clock::time_point now) {
    // A mascot moved by hand drops the panel's remembered offset, so place() lays out an open
    // panel without an anchor.
    home.panel_anchor.reset();
    const Point candidate{d.origin.x + delta.x, d.origin.y + delta.y};
    const Point on_screen = clamp_sprite(screen, candidate);
    // While dragged the mascot may hang half over a side edge, never over the top or bottom.
    place(std::clamp(candidate.x, screen.x - half_sprite, screen.x + screen.w - half_sprite), on_screen.y);
    if (!released) return;
    // The position saved is the one wholly on the screen, even when the sprite was let go hanging
    // over a side. Its x is then the screen's edge, so side_for docks it there.
    home.position = on_screen;
    home.dock = side_for(on_screen.x);
    if (home.dock) peek(*home.dock == Side::Right, pointer.x, pointer.y, now);
    save_home();
}

void Desktop::step_panel(const Drag& d, const WindowFrame& pressed, Point delta, bool released) {
    // The size from the press is limited again because the drag may have reached a smaller screen.
    const auto width = std::clamp(pressed.width, panel_width, std::max(screen.w, panel_width));
    const auto height =
        std::clamp(pressed.height, screen.least_panel_height(), std::max(screen.h - window_extra, panel_height));
    const auto x = clamp_range(d.origin.x + delta.x, screen.x, screen.w - width);
    const auto y = clamp_range(d.origin.y + delta.y, screen.y, screen.h - window_extra - height);
    // When the panel had to shrink, the sprite moves in with it: at most to the right end, and at
    // most one gap below the panel. A sprite_y of 0, above the panel, stays 0.
    const auto sprite_x = std::min(pressed.sprite_x, width - sprite_size);
    const auto sprite_y = std::min(pressed.sprite_y, height + position::gap);
    lay_out({x, y, sprite_x, sprite_y, width, height});
    panel_moved = true;
    if (!released) return;
    const Point sprite{x + sprite_x, y + sprite_y};
    // The sprite's offset in the window becomes the anchor that place() passes on when the panel
    // is next opened, and its screen point becomes the home position.
    home = Home{Point{sprite_x, sprite_y}, sprite, {width, height}, side_for(sprite.x)};
    save_home();
}

void Desktop::step_resize(const WindowFrame& pressed, Point delta, bool released) {
    const std::int32_t sprite_x = pressed.x + pressed.sprite_x; // the sprite stays where it is
    const std::int32_t sprite_y = pressed.y + pressed.sprite_y;
    const bool right_half = screen.right_half(sprite_x);
    // The panel grows away from the side the mascot is on.
    const std::int32_t width_wanted = right_half ? pressed.width - delta.x : pressed.width + delta.x;
    // The room between the window edge that stays put and the screen edge the panel grows towards.
    const std::int32_t width_limit =
        right_half ? pressed.x + pressed.width - screen.x : screen.x + screen.w - pressed.x;
    const std::int32_t width = std::clamp(width_wanted, panel_width, std::max(width_limit, panel_width));
    // As in pointer(), an offset of 0 means the panel hangs below the sprite and grows downwards;
    // otherwise it grows upwards.
    const bool below = pressed.sprite_y == 0;
    const std::int32_t height_wanted = below ? pressed.height + delta.y : pressed.height - delta.y;
    const std::int32_t height_limit =
        below ? screen.y + screen.h - sprite_y - window_extra : sprite_y - screen.y - position::gap;
    const std::int32_t least = screen.least_panel_height();
    const std::int32_t height = std::clamp(height_wanted, least, std::max(height_limit, least));
    // The window's edge away from the grip stays put and the sprite stays inside the window.
    const std::int32_t x = std::clamp(right_half ? pressed.x + pressed.width - width : pressed.x,
                                      sprite_x - width + sprite_size, sprite_x);
    // The window's top rises by the same offset the sprite gets inside it, so the sprite's place
    // on the screen does not change with the height.
    const std::int32_t offset_y = below ? 0 : height + position::gap;
    lay_out({x, sprite_y - offset_y, sprite_x - x, offset_y, width, height});
    // A grip released without a change of frame writes nothing.
    if (!released || frame == pressed) return;
    home.panel_size = {width, height};
    home.panel_anchor = Point{frame.sprite_x, frame.sprite_y};
    save_home();
}

// A storage that keeps refusing the place is told once, and once more when it takes it.
void Desktop::save_home(std::string_view failure) const {
    // The callback owns its copies: the shared flag may outlive this Desktop, and the text behind
    // the string_view may be gone by the time the write ends.
    home.save(
        [unsaved = home_unsaved, failure = std::string(failure)](const std::expected<void, std::string>& written) {
            // The exchange stores the new state and returns the old one in a single step. Two
            // failures followed by a success print the error, nothing, then the recovery line.
            const bool was_unsaved = unsaved->exchange(!written);
            if (!written && !was_unsaved) std::fprintf(stderr, "%s: %s\n", failure.c_str(), written.error().c_str());
            if (written && was_unsaved) std::fputs("Saved pet position after an earlier failure\n", stderr);
        });
}

namespace {
// A pixel of the frame's image in device words: its layer byte made opaque alpha.
std::uint32_t opaque(std::uint32_t pixel) { return pixel == 0 ? 0u : 0xFF000000u | (pixel & 0xFFFFFFu); }
} // namespace

void SpriteRaster::draw(const mascot::Frame& frame, float at_scale) {
    const std::uint64_t runs = std::min<std::uint64_t>(frame.count, mascot::max_quads);
    // Only the runs in use are compared; entries of quads past count are left from earlier frames.
    if (at_scale == scale && runs == count &&
        std::equal(quads.begin(), quads.begin() + std::ptrdiff_t(runs), frame.quads.begin()))
        return;
    scale = at_scale;
    count = runs;
    std::copy(frame.quads.begin(), frame.quads.begin() + std::ptrdiff_t(runs), quads.begin());
    if (scale == 1) {
        // One device pixel per point: the frame's own pixel image, with its layer bytes made opaque.
        width = mascot::side;
        argb.resize(frame.pixels.size());
        std::ranges::transform(frame.pixels, argb.begin(), opaque);
    } else {
        width = int(std::ceil(float(mascot::side) * scale));
        // Cleared in full, since the runs cover only the painted parts and old pixels would show
        // between them.
        argb.assign(std::size_t(width) * std::size_t(width), 0);
        // An edge at a fraction of a device pixel goes to the nearest one, as the pixel image
        // rounds each layer to whole points.
        const auto device = [&](float points) { return std::clamp(int(std::floor(points * scale + 0.5f)), 0, width); };
        for (std::uint64_t i = 0; i < runs; ++i) {
            const mascot::Quad& q = quads[i];
            // Both edges go through the same rounding, so runs that share an edge leave no gap and
            // do not overlap. At scale 1.5 a run from 1 to 3 has edges 1.5 and 4.5, which become 2
            // and 5.
            const int left = device(q.x), right = device(q.x + q.width);
            const int top = device(q.y), bottom = device(q.y + 4);
            const std::uint32_t opaque = 0xFF000000u | (q.colour & 0xFFFFFFu);
            for (int y = top; y < bottom; ++y)
                std::fill_n(argb.begin() + std::ptrdiff_t(y * width + left), std::max(right - left, 0), opaque);
        }
    }
    // Rounded up to whole words: a width of 130 needs 3. Column 70 of a row is then bit 6 of its
    // second word.
    row_words = (width + 63) / 64;
    mask.assign(std::size_t(width) * std::size_t(row_words), 0);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (argb[std::size_t(y * width + x)] != 0)
                mask[std::size_t(y * row_words + x / 64)] |= std::uint64_t(1) << (x % 64);
}

// The reference holds only until the next lookup, which may reuse the entry or make the vector
// grow and move its elements.
SpriteCache::Picture& SpriteCache::kept(const mascot::Pose& pose, const std::function<void(mascot::Frame&)>& draw) {
    auto found = std::ranges::find(pictures, pose, &Picture::pose);
    if (found != pictures.end()) return *found;
    // Once the cache is full, the entry with the smallest paint count is overwritten.
    found = pictures.size() < capacity ? pictures.emplace(pictures.end())
                                       : std::ranges::min_element(pictures, {}, &Picture::used);
    draw(frame);
    found->pose = pose;
    found->argb.resize(frame.pixels.size());
    std::ranges::transform(frame.pixels, found->argb.begin(), opaque);
    found->mask = {};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::size_t row = i / mascot::side, column = i % mascot::side;
        if (frame.pixels[i] != 0) found->mask[2 * row + column / 64] |= std::uint64_t(1) << (column % 64);
    }
    found->used = paints; // new pictures are not the first to go
    return *found;
}

const std::vector<std::uint32_t>& SpriteCache::picture(const mascot::Pose& pose,
                                                       const std::function<void(mascot::Frame&)>& draw) {
    // Advanced before the lookup, so a picture made here already carries the number of this paint.
    ++paints;
    Picture& shown = kept(pose, draw);
    shown.used = paints;
    return shown.argb;
}

const SpriteMask& SpriteCache::mask(const mascot::Pose& pose, const std::function<void(mascot::Frame&)>& draw) {
    // Asking for a mask is not a paint, so it does not renew a kept picture's turn.
    return kept(pose, draw).mask;
}

std::span<const std::uint64_t> SpriteCache::device_mask(const mascot::Pose& pose,
                                                        const std::function<void(mascot::Frame&)>& draw, float scale,
                                                        std::int32_t& row_words) {
    // Two words a row is the fixed layout of SpriteMask. At both kinds of scale the span points
    // into the cache, so it must be used before the next call that draws.
    if (scale == 1) {
        row_words = 2;
        return mask(pose, draw);
    }
    // The picture the next paint shows: it draws the same frame, and the raster is then kept.
    draw(frame);
    scaled.draw(frame, scale);
    row_words = scaled.row_words;
    return scaled.mask;
}

void sprite(const mascot::Frame& frame, SpriteRaster& raster, ui::Bounds bounds, ui::Painter& painter) {
    const float scale = painter.scale();
    raster.draw(frame, scale);
    // Rounds in device pixels and converts back to points: at scale 1.5, 3.1 becomes 4.65, then 5,
    // then 3.33. Otherwise the picture could start between two device pixels.
    const auto on_pixel = [scale](float points) { return std::round(points * scale) / scale; };
    painter.pixels({on_pixel(bounds.origin.x), on_pixel(bounds.origin.y)}, raster.width, raster.width, raster.argb);
}

void sprite(SpriteCache& cache, const mascot::Pose& pose, const std::function<void(mascot::Frame&)>& draw,
            ui::Bounds bounds, ui::Painter& painter) {
    // At other scales the frame is drawn at every paint, since the pose does not tell whether the
    // runs changed; the raster then compares them.
    if (painter.scale() != 1) {
        draw(cache.frame);
        sprite(cache.frame, cache.scaled, bounds, painter);
        return;
    }
    painter.pixels(bounds.origin, mascot::side, mascot::side, cache.picture(pose, draw));
}

namespace platform {
std::chrono::milliseconds double_click_interval() {
    const double seconds = pet_double_click_interval();
    // Zero, negative, infinite and NaN settings give 500 ms. Others are capped at 5 seconds before
    // the conversion, so 0.4 gives 400 ms and a huge value cannot overflow the rounding.
    if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::milliseconds(500);
    return std::chrono::milliseconds(std::llround(std::min(seconds, 5.0) * 1000));
}
} // namespace platform

} // namespace desktop

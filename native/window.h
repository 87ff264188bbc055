// The window functions of the native layer: the mascot window's style, the displays, placement,
// the pointer, click-through, visibility, focus and a few system settings. Main thread only;
// they never call into the core. `view` is the window's handle as the UI framework gives it.
// Geometry is in desktop points, x to the right and y downward, as the core uses it.
#pragma once
#include <cstdint>

extern "C" {

struct PetScreen {
    std::int32_t x, y, w, h;
};

// Makes the window a transparent, undecorated window above the others, on every workspace,
// without a taskbar or pager entry and never taking the focus; it starts click-through.
// False, with nothing changed, when the handle is no window of this process.
bool pet_configure(void* view);
// The work area (the part panels and docks leave free) of the screen containing (x, y) when
// pick is set, of the primary screen when pick is not set or no screen contains the point.
PetScreen pet_screen(bool pick, std::int32_t x, std::int32_t y);
// Moves the window's top-left to (x, y) at once when the size is unchanged; a new size is
// applied once, to the newest request, when control returns to the event loop.
void pet_place(void* view, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
// The pointer's global position in points, as window placement takes it, whatever the
// screens' device pixel ratios; true while the primary button is down.
bool pet_pointer(std::int32_t* x, std::int32_t* y);
// Whether the whole window takes pointer input (during a press, or with the pointer over the
// mascot); otherwise only the resting shape does and clicks elsewhere reach what lies behind.
void pet_input(void* view, bool interactive);
// The resting input shape: the hit mask, row_count rows of two 64-bit words (bit c of the
// first word, or c - 64 of the second, for column c) placed at (x, y) in the window, and the
// panel's rectangle when its width and height are positive, all in points. The X server is told only when
// the shape changed.
void pet_input_shape(void* view, const std::uint64_t* rows, std::int32_t row_count, std::int32_t x, std::int32_t y,
                     std::int32_t panel_x, std::int32_t panel_y, std::int32_t panel_width, std::int32_t panel_height);
// What the window draws: the sprite's painted pixels as a mask in device pixels, row_count rows
// of row_words words (bit c % 64 of word c / 64 for column c), starting at the device pixel
// nearest to the point (x, y), and the card, a rectangle in points with corners of that radius,
// when its width and height are positive. Without a compositing manager the window is cut to it, since there its
// transparent pixels would show black; with one the window stays whole and blends its own
// edges. Which of the two holds is followed as compositing managers come and go. The X server
// is told only when the shape changed.
void pet_visible_shape(void* view, const std::uint64_t* rows, std::int32_t row_count, std::int32_t row_words,
                       std::int32_t x, std::int32_t y, std::int32_t card_x, std::int32_t card_y,
                       std::int32_t card_width, std::int32_t card_height, std::int32_t radius);
// The window's top-left where the window manager put it once the newest placement reached it,
// which may differ from the one asked for; false before then.
bool pet_origin(void* view, std::int32_t* x, std::int32_t* y);
void pet_show(void* view, bool show);
// focus: the window takes the keyboard, noting the window that had it; otherwise it gives the
// keyboard back to that window when it holds it, and stops taking it.
void pet_focus(void* view, bool focus);
// The window takes the keyboard when clicked, as with focus, but leaves it where it is now.
void pet_offer_focus(void* view);
bool pet_reduces_motion(void);
double pet_double_click_interval(void); // seconds
// A number identifying the key press being handled; 0 outside a key press.
std::uint64_t pet_key_down_id(void);
// Lays out the gesture overlay over the panel, then reports whether a glass backdrop is shown
// behind it: never on this system, where the panel paints its own background.
bool pet_glass(void* view, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t radius, bool dark);
}

// The gesture overlay: a child window of the mascot window laid over the panel. In purchase
// mode it is the simulation card (buy or sell, quantity with minus, plus and step buttons,
// total, MEP equivalent, "Cancelar", "Editar", "Revisar") over the camera image; in alert mode
// a 104 x 78 camera tile that waits for a held thumbs-up. Every decision is the gesture
// script's; results go to the native event queue (kinds 4, 5 and 6). Main thread only; the
// overlay never calls into the core.
#pragma once
#include <cstdint>

namespace native::gesture {
struct Hand;
}

extern "C" {

// Opens the purchase overlay (shown at the next pet_gesture_layout) for a price text of
// digits with an optional point and a quantity in millionths of a unit. False when nothing
// opened: an overlay is already open, or the script refused the simulation (event 4 then says
// so). The rate, ARS per USD, may be empty or null.
bool pet_gesture(const char* symbol, const char* market, const char* price, std::uint32_t quantity,
                 const char* currency, const char* script, const char* shader, bool buy, bool reduced,
                 const char* rate);
// Places the overlay over the panel: `top` points below the host window's top edge, `width`
// and `height` the panel's size. A negative top closes it.
void pet_gesture_layout(void* view, std::int32_t top, std::int32_t width, std::int32_t height, std::int32_t radius);
// Closes the overlay; a purchase overlay that was not confirmed sends event 6.
void pet_close_gesture(void);
// A key for the open purchase card, by the UI framework's key names: "tab" (backwards with
// shift) moves the focus through its shown buttons, "enter" and "space" press the focused one.
// True when the card took the key.
bool pet_gesture_key(const char* key, bool shift);
// On: opens the alert tile, or renews its request (a new revision). Off: closes an alert tile.
void pet_alert_camera(bool on, const char* script, const char* shader, bool reduced);
// True once after an accepted thumbs-up in the alert tile.
bool pet_take_alert_thumb(void);

// Tests stand in for the camera: while on, the overlay behaves as with a running capture, and
// frames of hands arrive as from it (capture time in seconds of the steady clock).
void pet_gesture_camera_for_testing(bool on);
void pet_gesture_frame_for_testing(const native::gesture::Hand* hands, std::int32_t count, double capture_time);
}

#include <optional>
#include <string>
#include <vector>

namespace native::gesture {

// What the open overlay shows, for tests: texts in Spanish as drawn, geometry in the
// overlay's own points.
struct OverlayButton {
    std::string action, title, accessibility;
    std::int32_t x, y, width, height;
    bool shown, enabled;
};
struct OverlayView {
    bool alert;
    std::int32_t x, y, width, height; // in the host window
    std::string title, reference, quantity, total, equivalent, status;
    bool status_shown;
    std::vector<OverlayButton> buttons;
    std::string focused; // the action of the button with the keyboard focus, empty for none
    bool camera_image;   // a capture's frame is painted
    bool hand_shown;     // the followed hand is drawn over it
    bool tracking;       // the hand's effect is made: a followed hand can be drawn
};
std::optional<OverlayView> overlay_for_testing();

// While set, every pet_alert_camera call appends its `on` flag there: what the caller asked
// for, whatever the tile could do with it. Null stops the record.
void record_alert_camera_for_testing(std::vector<bool>* calls);

// While held, the hand's effect is not handed to the overlay, as if it were still being made.
void hold_hand_effect_for_testing(bool held);
// Waits until the hand's effect, when it is being made, is made or failed: a test that takes
// the X server away calls it first.
void finish_hand_effect_for_testing();
// Whether the hand's effect is made, being made or failed: it is tried once per process.
bool hand_effect_started_for_testing();

} // namespace native::gesture

#include "src/clicks.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "native/menu.h"
#include "src/main.h"

namespace clicks {

std::uint8_t mood(const MoodInputs& in) {
    namespace mood = mascot::mood;
    if (in.paused) return mood::asleep;
    if (in.unread > 0) return mood::alert;
    if (in.reaction) return *in.reaction;
    if (in.hovered) return mood::blush;
    if (in.refreshing_with_panel) return mood::busy;
    if (in.account_error || in.status_error_on_watchlist || !in.session_open) return mood::trouble;
    return *in.session_open ? mood::awake : mood::resting;
}

std::uint8_t badge(bool paused, bool unread, bool alert_waiting_elsewhere, bool has_alerts) {
    if (paused) return 0;
    if (unread || alert_waiting_elsewhere) return 2;
    return has_alerts ? 1 : 0;
}

std::int8_t ease(std::int8_t last, std::int8_t next) {
    if (std::abs(int(next) - int(last)) < 4) return next;
    const float eased = float(last) + 0.27f * float(int(next) - int(last));
    return std::int8_t(std::clamp(std::lround(eased), -128L, 127L)); // halves away from zero
}

std::int8_t mascot_dock(std::uint8_t dock) { return dock == 0 ? -1 : dock == 1 ? 1 : 0; }

std::int32_t demo_height(std::uint8_t step) {
    if (step == alert_demo::step::card) return 182;
    if (step <= alert_demo::step::review) return 286;
    return 158;
}

} // namespace clicks

void Pet::request_follow(ui::Window& w) {
    if (follow_scheduled) return;
    follow_scheduled = true;
    // The window keeps the callback, not a tree: it holds the shared Reach.
    w.on_next_frame([reach = m_reach.reach](ui::Window& window) {
        if (reach->pet) reach->pet->follow_pointer(window);
    });
}

void Pet::follow_pointer(ui::Window& w) {
    follow_scheduled = false;
    update_pointer(w);
}

void Pet::open_menu_at_pointer() {
    click_deadline.reset();
    double_press = false;
    if (tray) pet_menu_popup();
}

void Pet::press_sprite(const ui::MouseEvent& event, ui::Window& w) {
    if (event.modifiers.control) {
        w.stop_propagation();
        open_menu_at_pointer();
        return;
    }
    click_deadline.reset();
    double_press = event.click_count == 2;
    desktop.press_mascot(screen_point(event));
    request_follow(w);
}

void Pet::press_panel(const ui::MouseEvent& event, ui::Window& w) {
    click_deadline.reset();
    double_press = false;
    desktop.press_panel(screen_point(event));
    request_follow(w);
}

void Pet::press_resize(const ui::MouseEvent& event, ui::Window& w) {
    w.stop_propagation();
    click_deadline.reset();
    double_press = false;
    desktop.press_resize(screen_point(event));
    if (desktop.drag || desktop.slide || !tray_state.reduce_motion) request_follow(w);
}

desktop::Point Pet::screen_point(const ui::MouseEvent& event) const {
    return {desktop.frame.x + std::int32_t(std::lround(event.position.x)),
            desktop.frame.y + std::int32_t(std::lround(event.position.y))};
}

void Pet::update_shape(ui::Window& w) {
    std::optional<std::int32_t> fixed;
    if (demo) fixed = clicks::demo_height(demo->step);
    desktop.shape(tray_state.visible, panel_open, fixed);
    outline(w.scale());
}

void Pet::outline(float scale) {
    std::int32_t row_words = 0;
    const auto mask = sprites.device_mask(
        frame_pose, [this](mascot::Frame& into) { draw_frame(into); }, scale, row_words);
    desktop.outline(mask, row_words);
}

void Pet::draw_frame(mascot::Frame& into) const {
    const FrameInputs& in = frame_inputs;
    mascot::idle_frame(into, in.mood, in.time, in.look_x, in.look_y, in.dock, in.badge);
}

namespace {

// A press of the mascot that ended in this poll: a click waits for a second one, and the second
// click of a double press opens the menu.
void take_press_end(Pet& pet, bool clicked, Pet::Instant now) {
    if (!clicked) {
        pet.double_press = false;
        return;
    }
    if (!pet.double_press) {
        pet.click_deadline = now + desktop::platform::double_click_interval();
        return;
    }
    pet.double_press = false;
    pet.click_deadline.reset();
    if (pet.tray) pet_menu_popup();
}

// The menu marks the edge the mascot is docked at.
void follow_dock(Pet& pet, std::uint8_t dock) {
    if (dock == pet.tray_state.dock) return;
    pet.tray_state.dock = dock;
    pet.sync_tray();
}

// The animation time and the gaze eased towards the pointer; both stay still without motion.
struct Gaze {
    std::uint64_t time = 0;
    std::int8_t look_x = 0, look_y = 0;
    bool catching_up = false; // the eyes have not reached the pointer yet
};

Gaze gaze_of(const Pet& pet, const desktop::PointerState& state, Pet::Instant now) {
    if (pet.tray_state.reduce_motion) return {};
    Gaze gaze{.time = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - pet.started).count()),
              .look_x = state.look_x,
              .look_y = state.look_y};
    if (pet.frame_key.mood != mascot::mood::none) {
        gaze.look_x = clicks::ease(pet.frame_key.look_x, gaze.look_x);
        gaze.look_y = clicks::ease(pet.frame_key.look_y, gaze.look_y);
    }
    gaze.catching_up = gaze.look_x != state.look_x || gaze.look_y != state.look_y;
    return gaze;
}

// The inputs of the picture this poll shows.
clicks::FrameKey frame_key_of(const Pet& pet, bool hovered, const Gaze& gaze, std::uint8_t dock, Pet::Instant now) {
    clicks::MoodInputs inputs;
    inputs.paused = pet.tray_state.paused;
    inputs.unread = pet.tray_state.unread;
    if (pet.reaction && now - pet.reaction->second < clicks::reaction_time) inputs.reaction = pet.reaction->first;
    inputs.hovered = hovered;
    inputs.refreshing_with_panel = pet.refreshing && pet.panel_open;
    inputs.account_error = pet.account && std::holds_alternative<watcher::Account::Error>(pet.account->v);
    inputs.status_error_on_watchlist = pet.status_error && pet.panel_open && pet.page == PanelPage::Watchlist;
    if (pet.session) inputs.session_open = pet.session->open;
    const std::uint8_t badge = clicks::badge(pet.tray_state.paused, pet.tray_state.unread > 0,
                                             pet.workspace.alert_bubble.has_value() && pet.page != PanelPage::Alerts,
                                             !pet.book.alerts.empty());
    return {gaze.time / clicks::slot_milliseconds,
            clicks::mood(inputs),
            gaze.look_x,
            gaze.look_y,
            clicks::mascot_dock(dock),
            badge};
}

// A new picture when the pose changes: the sprite alone is repainted, or the whole window for
// the first picture.
void show_pose(Pet& pet, const clicks::FrameKey& key, std::uint64_t time, ui::Window& w) {
    if (pet.frame_key.mood != mascot::mood::none && key == pet.frame_key) return;
    const bool first = pet.frame_key.mood == mascot::mood::none;
    pet.frame_key = key;
    // The runs and offsets drift by fractions of a point on every step while the mascot
    // breathes; only a change of the pixel image is worth a repaint of the window, and the
    // pixels change only with the pose, which is far cheaper to work out than a frame.
    const mascot::Pose next_pose = mascot::pose(key.mood, time, key.look_x, key.look_y, key.dock, key.badge);
    if (!first && next_pose == pet.frame_pose) return;
    pet.frame_pose = next_pose;
    pet.frame_inputs = {key.mood, time, key.look_x, key.look_y, key.dock, key.badge};
    pet.outline(w.scale());
    // The sprite canvas reads the pose when it paints: a new picture repaints the sprite alone,
    // and the rest of the window (an open panel above all) is neither rebuilt nor painted.
    if (first) w.notify();
    else
        w.repaint(
            {{float(pet.desktop.frame.sprite_x), float(pet.desktop.frame.sprite_y)}, {mascot::side, mascot::side}});
}

} // namespace

// Each poll: the press that ended, the dock the menu marks, the gaze, and the picture.
void Pet::update_pointer(ui::Window& w) {
    if (!tray_state.visible) return;
    const auto now = clocks.steady();
    pointer_polled = now;
    const bool dragging = desktop.drag.has_value();
    const auto moving_panel = [&] {
        return desktop.drag && std::holds_alternative<desktop::Drag::Panel>(desktop.drag->kind) && desktop.panel_moved;
    };
    const bool was_moving_panel = moving_panel();

    const auto state = desktop.pointer(now);
    if (dragging && !desktop.drag) take_press_end(*this, state.clicked, now);
    const std::uint8_t dock = desktop.side();
    follow_dock(*this, dock);
    if (state.reshaped || moving_panel() != was_moving_panel) w.notify();

    const Gaze gaze = gaze_of(*this, state, now);
    // Polling at frame rate is for what moves: a drag, a slide, or eyes still catching up with
    // the pointer. At rest the main loop's polls keep the gaze and the breathing current, and
    // the application does not wake for every frame.
    if (desktop.drag || desktop.slide || gaze.catching_up) request_follow(w);
    show_pose(*this, frame_key_of(*this, state.hovered, gaze, dock, now), gaze.time, w);
}

ui::Element Pet::sprite_box() {
    return ui::box()
        .id("mascot")
        .label("Lumo")
        .absolute()
        .left(float(desktop.frame.sprite_x))
        .top(float(desktop.frame.sprite_y))
        .width(mascot::side)
        .height(mascot::side)
        .cursor(ui::Cursor::PointingHand)
        .on_mouse_down(ui::MouseButton::Left,
                       tree_listener([](Pet& pet, const ui::MouseEvent& e, ui::Window& w) { pet.press_sprite(e, w); }))
        .on_mouse_down(ui::MouseButton::Right, tree_listener([](Pet& pet, const ui::MouseEvent&, ui::Window& w) {
                           w.stop_propagation();
                           pet.open_menu_at_pointer();
                       }))
        // Pointer clicks are told apart from drags by the polls above; an activation that comes
        // without a pointer (a screen reader's) opens or closes the panel at once.
        .on_click(tree_listener([](Pet& pet, const ui::ClickEvent& e, ui::Window& w) {
            if (e.keyboard) pet.action(Action::TogglePanel{}, w);
        }))
        .child(ui::canvas(tree_listener([](Pet& pet, ui::Bounds bounds, ui::Painter& painter) {
                   desktop::sprite(
                       pet.sprites, pet.frame_pose, [&pet](mascot::Frame& into) { pet.draw_frame(into); }, bounds,
                       painter);
               }))
                   .width(mascot::side)
                   .height(mascot::side));
}

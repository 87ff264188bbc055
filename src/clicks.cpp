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

    if (dragging && !desktop.drag) { // the press ended in this poll
        const auto interval = desktop::platform::double_click_interval();
        if (state.clicked) {
            if (double_press) {
                double_press = false;
                click_deadline.reset();
                if (tray) pet_menu_popup();
            } else {
                click_deadline = now + interval;
            }
        } else {
            double_press = false;
        }
    }
    if (desktop.side() != tray_state.dock) {
        tray_state.dock = desktop.side();
        sync_tray();
    }
    if (state.reshaped || moving_panel() != was_moving_panel) w.notify();

    std::uint64_t time = 0;
    std::int8_t look_x = 0, look_y = 0;
    if (!tray_state.reduce_motion) {
        time = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
        look_x = state.look_x, look_y = state.look_y;
        if (frame_key.mood != mascot::mood::none) {
            look_x = clicks::ease(frame_key.look_x, look_x);
            look_y = clicks::ease(frame_key.look_y, look_y);
        }
    }
    // Polling at frame rate is for what moves: a drag, a slide, or eyes still catching up with
    // the pointer. At rest the main loop's polls keep the gaze and the breathing current, and
    // the application does not wake for every frame.
    const bool eyes_moving = look_x != state.look_x || look_y != state.look_y;
    if (desktop.drag || desktop.slide || (!tray_state.reduce_motion && eyes_moving)) request_follow(w);

    clicks::MoodInputs inputs;
    inputs.paused = tray_state.paused;
    inputs.unread = tray_state.unread;
    if (reaction && now - reaction->second < clicks::reaction_time) inputs.reaction = reaction->first;
    inputs.hovered = state.hovered;
    inputs.refreshing_with_panel = refreshing && panel_open;
    inputs.account_error = account && std::holds_alternative<watcher::Account::Error>(account->v);
    inputs.status_error_on_watchlist = status_error && panel_open && page == PanelPage::Watchlist;
    if (session) inputs.session_open = session->open;
    const std::uint8_t mood = clicks::mood(inputs);
    const std::int8_t dock = std::int8_t(!desktop.home.dock ? 0 : *desktop.home.dock == desktop::Side::Left ? -1 : 1);
    const std::uint8_t badge =
        clicks::badge(tray_state.paused, tray_state.unread > 0,
                      workspace.alert_bubble.has_value() && page != PanelPage::Alerts, !book.alerts.empty());

    const clicks::FrameKey key{time / clicks::slot_milliseconds, mood, look_x, look_y, dock, badge};
    if (frame_key.mood != mascot::mood::none && key == frame_key) return;
    const bool first = frame_key.mood == mascot::mood::none;
    frame_key = key;
    // The runs and offsets drift by fractions of a point on every step while the mascot
    // breathes; only a change of the pixel image is worth a repaint of the window, and the
    // pixels change only with the pose, which is far cheaper to work out than a frame.
    const mascot::Pose next_pose = mascot::pose(mood, time, look_x, look_y, dock, badge);
    if (!first && next_pose == frame_pose) return;
    frame_pose = next_pose;
    frame_inputs = {mood, time, look_x, look_y, dock, badge};
    outline(w.scale());
    // The sprite canvas reads the pose when it paints: a new picture repaints the sprite alone,
    // and the rest of the window (an open panel above all) is neither rebuilt nor painted.
    if (first) w.notify();
    else w.repaint({{float(desktop.frame.sprite_x), float(desktop.frame.sprite_y)}, {mascot::side, mascot::side}});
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

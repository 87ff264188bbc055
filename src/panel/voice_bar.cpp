// The voice bar: the hold-to-talk strip at the foot of the panel. Pressing it starts a
// dictation and letting go anywhere ends it; while recording it shows the strands, or a label
// where motion is reduced or the effect is missing. Built from Pet on every redraw.
#include "src/panel.h"

#include "native/strands.h"
#include "src/main.h"

namespace {

constexpr float bar_height = 56;
constexpr float strands_height = 54;

// The microphone while recording, in the light and the dark appearance.
constexpr std::uint32_t listening_light = 0x2309D6, listening_dark = 0x00FFB3;

ui::Element part(float left, float width, float height) {
    return ui::box().absolute().left(left).width(width).height(height);
}

} // namespace

namespace panel {

ui::Element microphone(ui::Color c) {
    return ui::box()
        .id("microphone")
        .width(14)
        .height(18)
        .shrink(0)
        .child(part(4, 6, 11).id("head").top(0.f).radius(3).background(c))
        .child(part(0, 14, 9).id("cradle").top(6.f).border({0, 2, 2, 2}, c).radius({0, 0, 7, 7}))
        .child(part(6, 2, 4).id("stem").bottom(0.f).background(c));
}

namespace voice_bar {

ui::Element strands(float seconds, float energy, bool dark) {
    return ui::canvas(
        [=](ui::Bounds bounds, ui::Window& w) {
            // The strands animate for as long as they are shown.
            w.on_next_frame([](ui::Window& next) { next.notify(); });
            pet_strands_draw(&w, dark, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height, seconds,
                             energy);
        },
        [](ui::Bounds, ui::Painter&) {});
}

} // namespace voice_bar

} // namespace panel

ui::Element Pet::voice_bar() {
    const bool listening = workspace.listening;
    const bool dark = !panel::light(palette);
    const auto text = ui::rgb(palette.text);
    auto bar = panel::strip(bar_height)
                   .id("voice")
                   .label(listening ? "Escuchando. Soltá para terminar." : "Mantené para hablar · Control Alt Espacio")
                   .size(16)
                   .gap(12);
    clickable(bar, {.hover = panel::background(text, panel::tint::voice_bar_hover),
                    .press = panel::background(text, panel::tint::voice_bar_press),
                    .focus = panel::Clickable::Focus::None});
    if (!glass) bar.border({1, 0, 0, 0}, ui::rgb(palette.border));
    bar.on_mouse_down(ui::MouseButton::Left, tree_listener([](Pet& pet, const ui::MouseEvent&, ui::Window&) {
                          if (pet.voice.held) return;
                          pet.voice.held = true;
                          pet.voice.listen(true);
                      }));
    // A press on the bar follows the pointer, so the release reaches it wherever it happens.
    bar.on_mouse_up(ui::MouseButton::Left, tree_listener([](Pet& pet, const ui::MouseEvent&, ui::Window&) {
                        if (!pet.voice.held) return;
                        pet.voice.held = false;
                        pet.voice.listen(false);
                    }));

    const auto accent = ui::rgb(dark ? listening_dark : listening_light);
    bar.child(panel::microphone(listening ? accent : text));
    if (listening && !tray_state.reduce_motion && voice.strands && pet_strands_available()) {
        const float seconds = std::chrono::duration<float>(clocks.steady() - started).count();
        return bar.child(
            panel::voice_bar::strands(seconds, voice.level(), dark).id("strands").flex_1().height(strands_height));
    }
    bar.child(ui::box()
                  .id("voice-label")
                  .flex_1()
                  .min_width(0)
                  .weight(600)
                  .child_text(listening ? "Escuchando" : "Mantené para hablar"));
    bar.child(small("Ctrl+Alt+Espacio")
                  .id("voice-key")
                  .shrink(0)
                  .radius(6)
                  .padding(2, 8)
                  .background(text.with_alpha(panel::tint::voice_key_badge))
                  .size(12)
                  .color(ui::rgb(palette.secondary)));
    return bar;
}

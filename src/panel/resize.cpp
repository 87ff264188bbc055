// The open panel's resize grip: three dots forming an L in the panel corner farthest from the
// mascot, so that dragging it pulls that corner outwards.
#include <array>
#include "src/main.h"

namespace {

constexpr float grip_size = 20;
constexpr float dot_size = 2;
constexpr float resting_opacity = 0.55f;
// The dots' top-left corners for a grip in the panel's top-left corner; the other corners
// mirror them inside the grip.
constexpr std::array<ui::Point, 3> dot_template{{{6, 6}, {6, 10}, {10, 6}}};

std::array<ui::Element, 3> dots(bool left, bool top, ui::Color colour) {
    const auto dot = [&](std::size_t index) {
        const ui::Point at = dot_template[index];
        const float far = grip_size - dot_size; // mirrors a dot's top-left inside the grip
        return ui::box()
            .id("dot", index)
            .absolute()
            .left(left ? at.x : far - at.x)
            .top(top ? at.y : far - at.y)
            .width(dot_size)
            .height(dot_size)
            .radius(9999)
            .background(colour);
    };
    return {dot(0), dot(1), dot(2)};
}

} // namespace

ui::Element Pet::resize_handle() {
    const auto& f = desktop.frame;
    const bool left = desktop.screen.right_half(f.x + f.sprite_x);
    const bool top = f.sprite_y != 0; // the panel lies above the mascot
    auto grip = ui::box()
                    .id("resize-panel")
                    .label("Arrastrá para ajustar el tamaño del panel")
                    .absolute()
                    .width(grip_size)
                    .height(grip_size)
                    // The top-left and bottom-right corners resize along the same diagonal.
                    .cursor(left == top ? ui::Cursor::ResizeDiagonal : ui::Cursor::ResizeAntiDiagonal)
                    .opacity(resting_opacity)
                    .hover([](ui::Style& s) { s.opacity = 1; })
                    .block_mouse()
                    .on_mouse_down(ui::MouseButton::Left, tree_listener([](Pet& pet, const ui::MouseEvent& e,
                                                                           ui::Window& w) { pet.press_resize(e, w); }));
    if (left) grip.left(0.f);
    else grip.right(0.f);
    if (top) grip.top(0.f);
    else grip.bottom(0.f);
    for (auto& dot : dots(left, top, ui::rgb(palette.secondary))) grip.child(dot);
    return grip;
}

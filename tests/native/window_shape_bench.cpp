// What telling the X server the mascot window's drawn shape costs, on a private X server with a
// window manager and without a compositing manager: a new pose's shape (its rectangles made and
// sent with the picture of the sprite's square, which it waits for, and the server's work
// awaited), and the unchanged shape that every redraw asks for again.
#include "native/window.h"
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include "native/menu.h"
#include "native/x11_display.h"
#include "platform/ui/core.h"
#include "platform/ui/ui.h"
#include "src/desktop.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/x_display.h"

namespace {

struct World {
    x_session::Session session{1024, 768};
    ui::Window* window = nullptr;
    void* view = nullptr;
    // Two poses a breath apart, head low and head high, as their pictures' masks.
    desktop::SpriteCache sprites;
    desktop::SpriteMask low{}, high{};

    World() {
        x_display::use(session);
        static int argc = 1;
        static char name[] = "window_shape_bench";
        static char* argv[] = {name, nullptr};
        pet_application_start(&argc, argv);
        auto* app = new ui::App(argc, argv, ui::AppIdentity{}); // lives for the process
        window = &app->open_window(ui::WindowOptions{{{100, 100}, {352, 486}}, "WEZ Pet"});
        window->show();
        QCoreApplication::processEvents();
        view = reinterpret_cast<void*>(window->native_id());
        pet_configure(view);
        low = mask(1, 0);
        high = mask(4, 0);
    }
    desktop::SpriteMask mask(std::uint8_t mood, std::uint64_t t) {
        return sprites.mask(mascot::pose(mood, t, 0, 0, 0, 0),
                            [&](mascot::Frame& into) { mascot::idle_frame(into, mood, t, 0, 0, 0, 0); });
    }
    void shape(const desktop::SpriteMask& sprite, bool card) {
        pet_visible_shape(view, sprite.data(), mascot::side, 2, 134, card ? 402 : 0, 0, 0, card ? 352 : 0,
                          card ? 390 : 0, desktop::card_radius);
    }
};

World& world() {
    static World* the_world = new World;
    return *the_world;
}

void NewPoseShape(benchmark::State& state) {
    World& w = world();
    const bool card = state.range(0) != 0;
    bool up = false;
    for (auto _ : state) {
        w.shape(up ? w.high : w.low, card);
        // The frame that paints the new pose sends the shape with its picture.
        w.window->repaint({{134, card ? 402.0f : 0.0f}, {84, 84}});
        w.window->core().surface.frame_now();
        XSync(native::toolkit_display(), False); // the server has cut the window
        up = !up;
    }
}
BENCHMARK(NewPoseShape)->Arg(0)->Arg(1)->ArgName("card")->Unit(benchmark::kMicrosecond);

void UnchangedShape(benchmark::State& state) {
    World& w = world();
    w.shape(w.low, true);
    for (auto _ : state) w.shape(w.low, true);
}
BENCHMARK(UnchangedShape)->Unit(benchmark::kNanosecond);

} // namespace

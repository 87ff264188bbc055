#include "native/strands.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QSurfaceFormat>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include "native/effect_gl.h"
#include "native/x11_display.h"
#include "platform/ui/image_data.h"
#include "platform/ui/ui.h"
// Xlib's macros last: they would clash with names above.
#include <X11/Xlib.h>

namespace {

// The effect is made when the strands are first drawn, on a worker: the first OpenGL context
// loads the GL driver (with Mesa's software renderer some 60 MB and 150 ms), and compiling the
// shader and drawing its first frame take about as long again. From then on it is drawn on the
// main thread and kept until the process ends: its GL context may not outlive the windowing
// system's connection, which goes at exit before any static would.
enum class Stage { Waiting, Making, Made, Failed };

struct Strands {
    std::string source;
    std::atomic<Stage> stage = Stage::Waiting;
    std::unique_ptr<PetMetalEffect> made; // the worker's until the stage is Made
    PetMetalEffect* effect = nullptr;     // the main thread's, taken from `made`
    std::jthread maker;
};

Strands& strands() {
    static auto* state = new Strands;
    return *state;
}

ui::Layer& layer() {
    static auto* surface = new ui::Layer;
    return *surface;
}

// Whether the X server the toolkit draws on offers GLX, asked without loading the GL driver.
bool display_offers_glx() {
    int opcode = 0, event = 0, error = 0;
    if (Display* toolkit = native::toolkit_display()) return XQueryExtension(toolkit, "GLX", &opcode, &event, &error);
    // Qt's offscreen platform makes its contexts through GLX on $DISPLAY as well.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const bool offered = XQueryExtension(display, "GLX", &opcode, &event, &error);
    XCloseDisplay(display);
    return offered;
}

// Asks the main thread for an offscreen surface and waits for it; null when the process ends
// first.
QOffscreenSurface* surface_from_main(std::stop_token stop, const QSurfaceFormat& format) {
    struct Handover {
        std::mutex mutex;
        std::condition_variable_any made;
        bool done = false, abandoned = false;
        QOffscreenSurface* surface = nullptr;
    };
    auto handover = std::make_shared<Handover>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handover, format] {
            std::scoped_lock lock(handover->mutex);
            if (handover->abandoned) return;
            handover->surface = new QOffscreenSurface;
            handover->surface->setFormat(format);
            handover->surface->create();
            handover->done = true;
            handover->made.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handover->mutex);
    if (handover->made.wait(lock, stop, [&] { return handover->done; })) return handover->surface;
    handover->abandoned = true;
    return nullptr;
}

VoiceUniforms uniforms(QRectF frame, double scale, double seconds, float energy, bool dark) {
    VoiceUniforms u{};
    u.size[0] = float(std::lround(frame.width() * native::strands_across(scale)));
    u.size[1] = float(std::lround(frame.height() * scale));
    u.seconds = float(seconds);
    u.energy = energy;
    u.dark = dark ? 1.f : 0.f;
    return u;
}

void start_making(Strands& s, QRectF frame, double scale) {
    s.stage = Stage::Making;
    s.maker = std::jthread([&s, frame, scale, main = QThread::currentThread()](std::stop_token stop) {
        auto effect = PetMetalEffect::initWithSource(
            s.source.c_str(), "voice", [&](const QSurfaceFormat& format) { return surface_from_main(stop, format); });
        if (effect) {
            // The renderer compiles the shader's code for its first frame: drawn here as well.
            effect->resize(frame, native::strands_across(scale), scale);
            const VoiceUniforms first = uniforms(frame, scale, 0, 0, false);
            effect->draw(&first, sizeof first);
            effect->hand_to(main);
        }
        s.made = std::move(effect);
        s.stage = s.made ? Stage::Made : Stage::Failed;
    });
    // An application that ends while the effect is made waits for the worker, which gives up
    // at the surface, before the windowing system's connection goes.
    qAddPostRoutine([] { strands().maker = {}; });
}

// The effect once made; the first ask starts making it.
PetMetalEffect* made_effect(QRectF frame, double scale) {
    auto& s = strands();
    switch (s.stage.load()) {
    case Stage::Waiting:
        if (!s.source.empty()) start_making(s, frame, scale);
        return nullptr;
    case Stage::Made:
        if (!s.effect) {
            s.maker.join();
            s.effect = s.made.release();
        }
        return s.effect;
    case Stage::Making:
    case Stage::Failed: return nullptr;
    }
    return nullptr;
}

} // namespace

double native::strands_across(double scale) { return std::min(scale, 1.0); }

extern "C" {

bool pet_strands_init(const char* source) {
    auto& s = strands();
    if (s.source.empty() && s.stage == Stage::Waiting) {
        s.source = source;
        if (!display_offers_glx()) {
            std::fprintf(stderr, "voice OpenGL shader unavailable: the display offers no OpenGL (GLX)\n");
            s.stage = Stage::Failed;
        }
    }
    return s.stage != Stage::Failed;
}

bool pet_strands_available(void) { return !strands().source.empty() && strands().stage != Stage::Failed; }

void pet_strands_draw(void* view, bool dark, double x, double y, double width, double height, double seconds,
                      float energy) {
    if (!view || !(width > 0) || !(height > 0)) return;
    auto& window = *static_cast<ui::Window*>(view);
    const QRectF frame(x, y, width, height);
    const double scale = window.scale();
    PetMetalEffect* voice = made_effect(frame, scale);
    if (!voice) return;
    voice->resize(frame, native::strands_across(scale), scale);
    const VoiceUniforms u = uniforms(frame, scale, seconds, energy, dark);
    voice->draw(&u, sizeof u);
    auto picture = std::make_shared<ui::Image::Data>();
    picture->raster = voice->surface();
    picture->natural = {float(width), float(height)};
    layer().place(window);
    layer().set_content(ui::Image::from_data(std::move(picture)), {{float(x), float(y)}, {float(width), float(height)}});
}

void pet_strands_hide(void) { layer().remove(); }
}

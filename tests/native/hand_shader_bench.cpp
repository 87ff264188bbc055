// One frame of the hand drawing at the panel's size: the draw and the read-back of its image.
// Needs an X display for OpenGL (run under xvfb-run).
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include "native/effect_gl.h"
#include "native/hand_uniforms.h"

namespace {

void HandFrame352x294(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "hand_shader_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    auto effect = PetMetalEffect::initWithSource(native::hand_shader_source().data(), "hand");
    if (!effect) {
        state.SkipWithError("no OpenGL effect layer here");
        return;
    }
    effect->resize(QRectF(0, 0, 352, 294), 1);
    native::HandUniforms u{};
    for (int i = 0; i < 21; ++i) {
        u.joints[i][0] = 120.f + 6.f * float(i);
        u.joints[i][1] = 240.f - 6.f * float(i % 5) - 20.f * float(i / 5);
    }
    u.lower[0] = 120;
    u.lower[1] = 140;
    u.upper[0] = 240;
    u.upper[1] = 240;
    u.scale = 1;
    u.progress = 0.5f;
    for (auto _ : state) {
        effect->draw(&u, sizeof u);
        benchmark::DoNotOptimize(effect->surface().constBits());
    }
}
BENCHMARK(HandFrame352x294)->Unit(benchmark::kMillisecond);

} // namespace

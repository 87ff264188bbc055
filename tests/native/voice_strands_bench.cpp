// One frame of the voice strands at the voice bar's size, drawn as the bar draws them: the
// draw and the read-back of its image, on a window of scale 1 and 2. Needs an X display for OpenGL (run under
// xvfb-run).
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include "native/effect_gl.h"
#include "native/strands.h"

namespace {

void StrandsFrame(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "voice_strands_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    auto effect = PetMetalEffect::initWithSource(native::voice_shader_source().data(), "voice");
    if (!effect) {
        state.SkipWithError("no OpenGL effect layer here");
        return;
    }
    const auto scale = double(state.range(0));
    const double across = native::strands_across(scale); // as the bar draws them
    effect->resize(QRectF(0, 0, 320, 54), across, scale);
    VoiceUniforms u{{float(320 * across), float(54 * scale)}, 0, 0.6f, 0};
    effect->draw(&u, sizeof u); // the renderer compiles the shader's code for its first frame
    for (auto _ : state) {
        u.seconds += 1.f / 60;
        effect->draw(&u, sizeof u);
        benchmark::DoNotOptimize(effect->surface().constBits());
    }
}
BENCHMARK(StrandsFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

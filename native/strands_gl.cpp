#include "native/strands.h"

#include <cmath>
#include <memory>
#include "native/effect_gl.h"
#include "platform/ui/image_data.h"
#include "platform/ui/ui.h"

namespace {

// Made once and kept until the process ends: its GL context may not outlive the windowing
// system's connection, which goes at exit before any static would.
PetMetalEffect* voice = nullptr;
bool voice_made = false;
ui::Layer& layer() {
    static auto* surface = new ui::Layer;
    return *surface;
}

} // namespace

extern "C" {

bool pet_strands_init(const char* source) {
    if (!voice_made) {
        voice = PetMetalEffect::initWithSource(source, "voice").release();
        voice_made = true;
    }
    return voice != nullptr;
}

void pet_strands_draw(void* view, bool dark, double x, double y, double width, double height, double seconds,
                      float energy) {
    if (!voice || !view || !(width > 0) || !(height > 0)) return;
    auto& window = *static_cast<ui::Window*>(view);
    const QRectF frame(x, y, width, height);
    const double scale = window.scale();
    voice->resize(frame, scale);
    VoiceUniforms uniforms{};
    uniforms.size[0] = float(std::lround(width * scale));
    uniforms.size[1] = float(std::lround(height * scale));
    uniforms.seconds = float(seconds);
    uniforms.energy = energy;
    uniforms.dark = dark ? 1.f : 0.f;
    voice->draw(&uniforms, sizeof uniforms);
    auto picture = std::make_shared<ui::Image::Data>();
    picture->raster = voice->surface();
    picture->natural = {float(width), float(height)};
    layer().place(window);
    layer().set_content(ui::Image::from_data(std::move(picture)), {{float(x), float(y)}, {float(width), float(height)}});
}

void pet_strands_hide(void) { layer().remove(); }
}

/*
 * Renders the voice effect off screen and shows the result as the picture of a layer on the
 * window. Each draw asks for the effect, and until the worker has made it the frame is dropped.
 * Once it is there, a draw sizes it, renders with fresh uniforms and hands its surface to the
 * layer, stretched over the rectangle in points.
 */
#include "native/strands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include "native/effect_gl.h"
#include "platform/ui/image_data.h"
#include "platform/ui/ui.h"

namespace {

// Made on a worker when the strands are first drawn; until then frames are skipped.
native::EffectMaker& voice() {
    // Never deleted, so no destructor runs at exit while the worker may still be using it.
    static auto* maker = new native::EffectMaker("voice");
    return *maker;
}

ui::Layer& layer() {
    static auto* surface = new ui::Layer;
    return *surface;
}

VoiceUniforms uniforms(QRectF frame, double scale, double seconds, float energy, bool dark) {
    VoiceUniforms u{};
    // A 200 by 40 point frame at scale 2 gives 200 by 80 pixels: one column per point, but two
    // rows.
    u.size[0] = float(std::lround(frame.width() * native::strands_across(scale)));
    u.size[1] = float(std::lround(frame.height() * scale));
    u.seconds = float(seconds);
    u.energy = energy;
    u.dark = dark ? 1.f : 0.f;
    return u;
}

// The effect once made; the first ask starts making it, with a first frame of this size.
PetMetalEffect* made_effect(QRectF frame, double scale) {
    if (PetMetalEffect* made = voice().effect()) return made;
    // Frame and scale are captured by value, as the job may run after this call has returned.
    voice().make([frame, scale](PetMetalEffect& effect) {
        effect.resize(frame, native::strands_across(scale), scale);
        const VoiceUniforms first = uniforms(frame, scale, 0, 0, false);
        effect.draw(&first, sizeof first);
    });
    return nullptr;
}

} // namespace

double native::strands_across(double scale) { return std::min(scale, 1.0); }

extern "C" {

bool pet_strands_init(const char* source) { return voice().init(source); }

bool pet_strands_available(void) { return voice().available(); }

void pet_strands_draw(void* view, bool dark, double x, double y, double width, double height, double seconds,
                      float energy) {
    // Written as !(width > 0) so that NaN is turned away too.
    if (!view || !(width > 0) || !(height > 0)) return;
    auto& window = *static_cast<ui::Window*>(view);
    const QRectF frame(x, y, width, height);
    const double scale = window.scale();
    PetMetalEffect* effect = made_effect(frame, scale);
    if (!effect) return;
    // The frame or scale may have changed since the effect was made or last drawn.
    effect->resize(frame, native::strands_across(scale), scale);
    const VoiceUniforms u = uniforms(frame, scale, seconds, energy, dark);
    effect->draw(&u, sizeof u);
    auto picture = std::make_shared<ui::Image::Data>();
    picture->raster = effect->surface();
    picture->natural = {float(width), float(height)};
    layer().place(window);
    layer().set_content(ui::Image::from_data(std::move(picture)),
                        {{float(x), float(y)}, {float(width), float(height)}});
}

void pet_strands_hide(void) { layer().remove(); }
}

// The voice strands: the "voice" effect (assets/voice.glsl) drawn into a layer of the UI
// framework's window, above the panel's voice bar, while a dictation records. The effect is
// made, off the main thread, when the strands are first drawn, and lives as long as the
// process. Main thread only.
#pragma once
#include <cstddef>
#include <string_view>

// The shader's record, 24 bytes.
struct VoiceUniforms {
    float size[2]; // drawable width and height in pixels
    float seconds; // since the application started
    float energy;  // the voice level, 0 to 1
    float dark;    // 1 for the dark appearance, 0 for the light one
    float padding = 0;
};
static_assert(sizeof(VoiceUniforms) == 24);

extern "C" {

// Keeps the shader's source (the first one given) for the first frame; whether the effect can
// be had here, as far as that is known without making an OpenGL context.
bool pet_strands_init(const char* source);
// Whether the strands may be drawn: false after a failed init, or once making the effect failed.
bool pet_strands_available(void);
// Draws one frame over the rectangle (points of the window, origin at its top left) of `view`,
// the UI framework's ui::Window, placing the layer on it first. Nothing without a window or a
// rectangle of some width and height; nothing either until the effect is made, which the
// first such call starts.
void pet_strands_draw(void* view, bool dark, double x, double y, double width, double height, double seconds,
                      float energy);
// Takes the layer off its window, when it is on one.
void pet_strands_hide(void);
}

namespace native {
std::string_view voice_shader_source(); // assets/voice.glsl
// Pixels per point across the strands on a window of that scale; down it is the scale. They
// change slowly from column to column, so a HiDPI window gets one column per point, which
// the layer stretches, while the thin filaments keep every row.
double strands_across(double scale);
} // namespace native

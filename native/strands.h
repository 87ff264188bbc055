// The voice strands: the "voice" effect (assets/voice.glsl) drawn into a layer of the UI
// framework's window, above the panel's voice bar, while a dictation records. The effect is
// made once and lives as long as the process. Main thread only.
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

// Makes the effect from the shader's source the first time; whether it exists.
bool pet_strands_init(const char* source);
// Draws one frame over the rectangle (points of the window, origin at its top left) of `view`,
// the UI framework's ui::Window, placing the layer on it first. Nothing without the effect, a
// window, or a rectangle of some width and height.
void pet_strands_draw(void* view, bool dark, double x, double y, double width, double height, double seconds,
                      float energy);
// Takes the layer off its window, when it is on one.
void pet_strands_hide(void);
}

namespace native {
std::string_view voice_shader_source(); // assets/voice.glsl
}

// Measuring and breaking text for layout; backed by Qt's shaping, cached across frames.
// Internal to platform/ui.
#pragma once
#include <string>
#include <vector>
#include "platform/ui/style.h"

namespace ui::text_engine {

float max_width(const std::string&, const TextStyle&);  // the whole text on one line
float min_width(const std::string&, const TextStyle&);  // the narrowest the text can be laid out
// The lines the text takes at a width: wrapped, clamped and cut with an ellipsis as the style says.
std::vector<std::string> lines(const std::string&, const TextStyle&, float width);
void end_frame(); // forgets shapes that were not used for a while

} // namespace ui::text_engine

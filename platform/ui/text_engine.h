// Measuring and breaking text for layout; backed by Qt's shaping, cached across frames.
// Internal to platform/ui.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/ui/style.h"

namespace ui::text_engine {

// What of a text may reach shaping in a window of that size: no more graphemes than its lines
// could show there. A grapheme is never narrower than a tenth of an em, so a line holds at most
// the window's width in tenths of an em; a text that does not wrap has one line, a wrapping one
// its line clamp or, unclamped, as many as fill the window's height twice. A longer
// text is cut at a grapheme and ends in the ellipsis that cut lines end in: nothing of what is
// dropped could have been seen, and a record a megabyte long is shaped as quickly as a short
// one. Empty when the whole text may be shaped.
std::string clamp(std::string_view, const TextStyle&, Size window);

float max_width(std::string_view, const TextStyle&); // the whole text on one line
float min_width(std::string_view, const TextStyle&); // the narrowest the text can be laid out
// The lines the text takes at a width: wrapped, clamped and cut with an ellipsis as the style says.
std::vector<std::string> lines(std::string_view, const TextStyle&, float width);
void end_frame(); // forgets shapes that were not used for a while

} // namespace ui::text_engine

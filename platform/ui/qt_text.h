// The Qt side of shaped text, shared by text.cpp and paint.cpp. Internal to platform/ui.
#pragma once
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPaintDevice>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/ui/ui.h"

namespace ui {

struct ShapedLine::Data {
    std::string text;
    QFont font;
    QList<QGlyphRun> runs; // positions relative to the line's top-left, baseline at ascent
    float width = 0, ascent = 0, descent = 0;
    bool tabular = false; // as the style asked
    // Caret stops, found on the first question for them (UI thread only): byte offsets,
    // ascending, 0 and the size included, and the x of each.
    mutable std::vector<std::size_t> stops;
    mutable std::vector<float> stop_x;
    mutable bool carets_found = false;
    std::uint64_t serial = 0; // tells lines apart for what is kept of them after they are gone
};

QFont font_for(const TextStyle&);
QPaintDevice* metrics_device(); // the device every measurement and painting agrees on: 96 dpi

} // namespace ui

// Painting a laid-out tree with QPainter. Internal to platform/ui.
#pragma once
#include <QPainter>
#include "platform/ui/core.h"

namespace ui {

struct Painter::Target {
    QPainter& painter;
    int clips = 0;
    // In device pixels, where the clip takes pixels wholly or not at all: a rounded clip's
    // antialiased edge blends what is drawn under it.
    QRectF whole = unclipped();
    static QRectF unclipped() { return {-1e9, -1e9, 2e9, 2e9}; }
};

// Paints the window's tree, its deferred layers and the drag preview; the painter is in points.
void paint_frame(const WindowCore&, QPainter&);

// The part of the window the tree paints (backgrounds, borders with their shadows, text, images,
// canvases), in points rounded outwards; every other pixel stays transparent.
QRect painted_extent(const WindowCore&);

} // namespace ui

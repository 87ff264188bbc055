// Flex layout of a built tree: every node's frame in window coordinates. Internal to platform/ui.
//
// Every box is a single-line CSS flex container with box-sizing: border-box and
// position: relative, laid out as Chromium lays out the same styles. Where we differ from CSS:
// - the root takes the window's size unless its own width or height says otherwise;
// - an absolutely placed element is never aligned inside its insets: align_self only places it
//   on an axis without insets (CSS's static position);
// - clip and scroll_y are overflow: hidden as far as sizes go (no scroll bar takes room);
// - text is measured by Qt: along a row, a wrapping text's basis is the width the row has room
//   for rather than its one-line width, and down a column its automatic minimum is one line.
#pragma once
#include <memory>
#include "platform/ui/tree.h"

namespace ui {

// What a window keeps of its recent layouts: every subtree's sizes and placing, found by a hash
// of all that its layout reads. A tree built again the same, in whole or in part, is laid out by
// copying. Only what the last few layouts used is kept.
struct LayoutCache {
    struct Table;
    std::unique_ptr<Table> table;
    LayoutCache();
    ~LayoutCache();
};

// Lays the tree out in a window of the given size; text styles are inherited from `text`.
void lay_out(Node& root, Size window, const TextStyle& text, LayoutCache&);

} // namespace ui

// Flex layout of a built tree: every node's frame in window coordinates. Internal to platform/ui.
#pragma once
#include "platform/ui/tree.h"

namespace ui {

// Lays the tree out in a window of the given size; text styles are inherited from `text`.
void lay_out(Node& root, Size window, const TextStyle& text);

} // namespace ui

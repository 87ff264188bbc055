// A menu opened at the pointer: placed beside the pointer, never under it, and deaf to the rest
// of the click gesture that opened it, so that the next click of a triple click (or a shaky
// second right click) cannot choose a row. Qt types: the native layer and its tests only.
#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

class QMenu;

namespace native {

// Pixels between the pointer and the menu's nearest edge.
inline constexpr int menu_gap = 4;

// The top-left corner of a menu of that size opened at the pointer, inside `available` (the
// screen's area free of panels): to the right of the pointer, else to its left, its top at
// the pointer's height and pushed up as far as it must to fit. When neither side has room for
// the menu's width it goes below or above the pointer instead, whichever has room; only a
// menu too big for all four is left over the pointer, in the roomier corner.
QPoint menu_origin(QSize menu, QPoint pointer, QRect available);

// Pops the menu up beside the pointer on the screen the pointer is on. Until the pointer moves
// or the double-click interval has passed, presses and releases on the menu's rows are
// dropped: they belong to the click that opened it.
void popup_beside(QMenu* menu, QPoint pointer);

} // namespace native

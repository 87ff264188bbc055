#include "native/work_area.h"
#include <QRect>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace {

using native::Strut;

// A bar along the bottom of the given columns, as tint2 and i3bar claim it.
Strut bottom_bar(int height, int first_column, int last_column) {
    Strut s;
    s.bottom = height;
    s.bottom_start = first_column;
    s.bottom_end = last_column;
    return s;
}

struct StrutCase {
    std::string_view name;
    QRect monitor;
    std::vector<Strut> struts;
    QRect expected;
};

// One X screen of 2560 x 800 split into two monitors side by side, as xrandr --setmonitor makes it.
const QRect left_monitor(0, 0, 1280, 800), right_monitor(1280, 0, 1280, 800);

TEST(WorkArea, EachMonitorLosesOnlyTheEdgesItsOwnDocksClaim) {
    Strut left_dock_on_the_right; // a dock 50 wide at the right monitor's left edge, all its height
    left_dock_on_the_right.left = 1330;
    left_dock_on_the_right.left_start = 0;
    left_dock_on_the_right.left_end = 799;
    Strut whole_edges; // _NET_WM_STRUT: the whole top edge
    whole_edges.top = 24;
    whole_edges.top_end = 1 << 30;
    Strut top_of_the_left_half;
    top_of_the_left_half.top = 24;
    top_of_the_left_half.top_start = 0;
    top_of_the_left_half.top_end = 639;
    const StrutCase cases[] = {
        {"no docks", left_monitor, {}, left_monitor},
        {"a bar on each, the left's",
         left_monitor,
         {bottom_bar(30, 0, 1279), bottom_bar(30, 1280, 2559)},
         {0, 0, 1280, 770}},
        {"a bar on each, the right's",
         right_monitor,
         {bottom_bar(30, 0, 1279), bottom_bar(30, 1280, 2559)},
         {1280, 0, 1280, 770}},
        {"a bar on the left only, seen from the right", right_monitor, {bottom_bar(30, 0, 1279)}, right_monitor},
        {"one bar across both", right_monitor, {bottom_bar(19, 0, 2559)}, {1280, 0, 1280, 781}},
        {"a dock at the right monitor's left edge", right_monitor, {left_dock_on_the_right}, {1330, 0, 1230, 800}},
        {"that dock seen from the left monitor, which it covers", left_monitor, {left_dock_on_the_right}, left_monitor},
        {"a whole top edge", right_monitor, {whole_edges}, {1280, 24, 1280, 776}},
        {"a top bar over part of one monitor", left_monitor, {top_of_the_left_half}, {0, 24, 1280, 776}},
        {"the same bar, the other monitor", right_monitor, {top_of_the_left_half}, right_monitor},
        {"two bars, the taller wins",
         left_monitor,
         {bottom_bar(30, 0, 1279), bottom_bar(45, 600, 700)},
         {0, 0, 1280, 755}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(native::unreserved(c.monitor, 2560, 800, c.struts), c.expected);
    }
}

} // namespace

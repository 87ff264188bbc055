// What the open panel paints at rest, counted on the fake clock: nothing while the mascot
// holds still, and one paint per caret blink phase on an entry page.
#include "src/panel.h"

#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

struct IdlePanel : PanelView {
    std::uint64_t paints_over(std::chrono::milliseconds span) {
        harness.advance(1s); // the page fade and the first poll settle
        const auto before = harness.paint_count();
        harness.advance(span);
        return harness.paint_count() - before;
    }
};

TEST_F(IdlePanel, PaintsNothingUnderReducedMotion) {
    open();
    act(Action::ToggleReduceMotion{});
    EXPECT_EQ(paints_over(10s), 0u) << "on the watchlist";
    act(Action::OpenChat{});
    EXPECT_EQ(paints_over(10s), 0u) << "on an entry page, whose caret holds still";
}

TEST_F(IdlePanel, CaretAddsOnePaintPerBlinkPhase) {
    open();
    act(Action::OpenActivity{});
    const auto without_entry = paints_over(10s);
    act(Action::OpenChat{});
    const auto with_entry = paints_over(10s);
    // 10 s hold 18 whole phases of 530 ms; a blink that falls on a frame the mascot paints
    // anyway costs nothing more.
    std::printf("paints in 10 s: %llu without an entry, %llu with one\n", static_cast<unsigned long long>(without_entry),
                static_cast<unsigned long long>(with_entry));
    EXPECT_LE(with_entry - without_entry, 19u);
    EXPECT_GE(with_entry - without_entry, 12u);
}

} // namespace

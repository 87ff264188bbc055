// What the open panel paints at rest, counted on the fake clock: nothing while the mascot
// holds still, and one paint per caret blink phase on an entry page.
#include "src/panel.h"

#include <gtest/gtest.h>
#include <cmath>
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

// The mascot breathes, blinks and follows the pointer while the panel stays as it was: its
// frames repaint the sprite and never rebuild the panel's tree.
TEST_F(IdlePanel, MascotFramesRepaintWithoutRebuilding) {
    open();
    const struct {
        const char* page;
        Action open_page;
    } pages[] = {{"the watchlist", Action::OpenWatchlist{}}, {"an entry page", Action::OpenChat{}}};
    for (const auto& p : pages) {
        act(p.open_page);
        harness.advance(1s);
        const auto sprite = harness.find("mascot");
        ASSERT_TRUE(sprite);
        const auto centre = sprite->centre();
        const auto builds = harness.build_count(), paints = harness.paint_count();
        const auto first_pose = pet->frame_pose;
        int pose_changes = 0;
        for (int step = 0; step < 200; ++step) { // 10 s, the pointer circling 150 points around the mascot
            const float angle = float(step) * 0.3f;
            point_at({centre.x + 150 * std::cos(angle), centre.y - 150 * std::abs(std::sin(angle))}, false);
            const auto pose = pet->frame_pose;
            harness.advance(50ms);
            if (!(pet->frame_pose == pose)) ++pose_changes;
        }
        EXPECT_FALSE(pet->frame_pose == first_pose) << p.page;
        EXPECT_GT(pose_changes, 20) << p.page;
        EXPECT_GE(harness.paint_count() - paints, std::uint64_t(pose_changes)) << p.page;
        // The caret's blink repaints its canvas alone, as the mascot's frames do.
        EXPECT_EQ(harness.build_count() - builds, 0u) << p.page;
    }
}

TEST_F(IdlePanel, CaretAddsOnePaintPerBlinkPhase) {
    open();
    act(Action::OpenActivity{});
    const auto without_entry = paints_over(10s);
    act(Action::OpenChat{});
    const auto with_entry = paints_over(10s);
    // 10 s hold 18 whole phases of 530 ms; a blink that falls on a frame the mascot paints
    // anyway costs nothing more.
    std::printf("paints in 10 s: %llu without an entry, %llu with one\n",
                static_cast<unsigned long long>(without_entry), static_cast<unsigned long long>(with_entry));
    EXPECT_LE(with_entry - without_entry, 19u);
    EXPECT_GE(with_entry - without_entry, 12u);
}

} // namespace

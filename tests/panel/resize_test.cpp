// The open panel's resize grip as the window shows it: its corner, its dots, its look under the
// pointer, and the resize its press starts, through the real element tree and dispatch.
#include "src/main.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include "platform/files/files.h"
#include "tests/pet_view_fixture.h"

namespace {

using namespace std::chrono_literals;

struct Dot {
    float left, top;
};

struct PanelGrip : PetView {
    // Starts with the mascot resting at that point of the 1280 x 800 screen and opens the panel.
    void open_with_mascot_at(int x, int y) {
        const std::string saved = "{\"position\":[" + std::to_string(x) + "," + std::to_string(y) +
                                  "],\"dock\":null,\"panel_size\":{\"width\":352,\"height\":390}}";
        ASSERT_TRUE(files::write(home / "config/wez/desktop-pet/position.json", saved, files::default_mode));
        start();
        ASSERT_EQ(pet->desktop.home.position, (desktop::Point{x, y}));
        pet->action(Action::TogglePanel{}, harness.window());
        harness.frame();
        ASSERT_TRUE(harness.find("panel"));
    }

    // The pointer's place on the screen for a point of the window.
    void point_at(ui::Point in_window, bool down) {
        quiet_pointer = {pet->desktop.frame.x + int(in_window.x), pet->desktop.frame.y + int(in_window.y), down};
    }

    // The grip sits inside the card's 1-point border at that corner, with its dots drawn toward it.
    void expect_grip_at(bool left, bool top, const Dot (&dots)[3]) {
        const auto card = harness.find("panel");
        const auto grip = harness.find("resize-panel");
        ASSERT_TRUE(card && grip);
        EXPECT_EQ(grip->frame.size, (ui::Size{20, 20}));
        EXPECT_EQ(grip->frame.left(), left ? card->frame.left() + 1 : card->frame.right() - 21);
        EXPECT_EQ(grip->frame.top(), top ? card->frame.top() + 1 : card->frame.bottom() - 21);
        EXPECT_EQ(grip->style.cursor, left == top ? ui::Cursor::ResizeDiagonal : ui::Cursor::ResizeAntiDiagonal);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const auto dot = harness.find("resize-panel/dot-" + std::to_string(i));
            ASSERT_TRUE(dot);
            EXPECT_EQ(dot->frame.left() - grip->frame.left(), dots[i].left);
            EXPECT_EQ(dot->frame.top() - grip->frame.top(), dots[i].top);
            EXPECT_EQ(dot->frame.size, (ui::Size{2, 2}));
            EXPECT_EQ(dot->style.radius.top_left, 9999);
            EXPECT_EQ(dot->style.background, ui::rgb(pet->palette.secondary));
        }
    }
};

struct CornerCase {
    const char* name;
    int x, y; // the mascot's resting place
    bool left, top;
    Dot dots[3];
};
// The screen's halves meet at (1280 - 84) / 2 = 598; the panel opens where there is more room.
const CornerCase corner_cases[] = {
    {"right half, near the bottom", 1164, 668, true, true, {{6, 6}, {6, 10}, {10, 6}}},
    {"left half, near the bottom", 100, 668, false, true, {{12, 6}, {12, 10}, {8, 6}}},
    {"right half, near the top", 1100, 100, true, false, {{6, 12}, {6, 8}, {10, 12}}},
    {"left half, near the top", 100, 100, false, false, {{12, 12}, {12, 8}, {8, 12}}},
    {"last point of the left half", 598, 100, false, false, {{12, 12}, {12, 8}, {8, 12}}},
    {"first point of the right half", 599, 100, true, false, {{6, 12}, {6, 8}, {10, 12}}},
};

void PrintTo(const CornerCase& c, std::ostream* out) { *out << c.name; }

struct GripCorner : PanelGrip, testing::WithParamInterface<CornerCase> {};

TEST_P(GripCorner, SitsInThePanelCornerFarthestFromTheMascotWithItsDotsTowardIt) {
    const auto& c = GetParam();
    open_with_mascot_at(c.x, c.y);
    const auto grip = harness.find("resize-panel");
    ASSERT_TRUE(grip);
    EXPECT_EQ(grip->label, "Arrastrá para ajustar el tamaño del panel");
    expect_grip_at(c.left, c.top, c.dots);
}

INSTANTIATE_TEST_SUITE_P(MascotPlaces, GripCorner, testing::ValuesIn(corner_cases),
                         [](const testing::TestParamInfo<CornerCase>& info) {
                             std::string name = info.param.name;
                             std::erase_if(name, [](char c) { return c == ' ' || c == ','; });
                             return name;
                         });

TEST_F(PanelGrip, ChangesCornerWhenTheMascotIsDraggedIntoTheOtherHalf) {
    open_with_mascot_at(100, 100);
    expect_grip_at(false, false, corner_cases[3].dots);
    const auto mascot = harness.find("mascot");
    ASSERT_TRUE(mascot);
    point_at(mascot->centre(), true);
    harness.mouse_down(mascot->centre());
    quiet_pointer.x += 800;
    harness.advance(30ms);
    quiet_pointer.down = false;
    harness.advance(30ms);
    ASSERT_EQ(pet->desktop.home.position, (desktop::Point{900, 100}));
    ASSERT_TRUE(pet->panel_open);
    expect_grip_at(true, false, corner_cases[2].dots);
}

TEST_F(PanelGrip, TakesTheSecondaryColourOfTheAppearanceInForce) {
    open_with_mascot_at(1164, 668);
    pet->action(Action::SetTheme{tray::Theme::Dark}, harness.window());
    harness.frame();
    const auto dot = harness.find("resize-panel/dot-0");
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->style.background, ui::rgb(tray::dark_palette.secondary));
}

TEST_F(PanelGrip, BrightensWhileThePointerIsOverIt) {
    open_with_mascot_at(1164, 668);
    const auto grip = harness.find("resize-panel");
    ASSERT_TRUE(grip);
    EXPECT_FLOAT_EQ(grip->style.opacity, 0.55f);
    harness.mouse_move(grip->centre());
    EXPECT_FLOAT_EQ(harness.find("resize-panel")->style.opacity, 1.f);
    harness.mouse_move({200, 200});
    EXPECT_FLOAT_EQ(harness.find("resize-panel")->style.opacity, 0.55f);
}

TEST_F(PanelGrip, PressStartsAResizeOfTheOpenPanelOnly) {
    // The panel lies above the mascot, so the grip covers the top-left corner of the header,
    // whose own press would move the panel instead.
    open_with_mascot_at(1164, 668);
    const auto grip = harness.find("resize-panel");
    ASSERT_TRUE(grip);
    const desktop::WindowFrame pressed = pet->desktop.frame;
    point_at(grip->centre(), true);
    harness.mouse_down(grip->centre());
    ASSERT_TRUE(pet->desktop.drag);
    const auto* resize = std::get_if<desktop::Drag::Resize>(&pet->desktop.drag->kind);
    ASSERT_TRUE(resize) << "the press reached the header";
    EXPECT_EQ(resize->frame, pressed);

    quiet_pointer.x -= 30; // the mascot is in the right half: the panel grows leftwards and upwards
    quiet_pointer.y -= 40;
    harness.advance(30ms);
    quiet_pointer.down = false;
    harness.advance(30ms);
    EXPECT_FALSE(pet->desktop.drag);
    EXPECT_EQ(pet->desktop.home.panel_size, (desktop::position::PanelSize{382, 430}));

    // A press that reaches the grip after the panel was closed, before the next redraw, starts
    // nothing; the closed panel then shows no grip.
    pet->action(Action::TogglePanel{}, harness.window());
    point_at({11, 11}, true);
    harness.mouse_down({11, 11});
    EXPECT_FALSE(pet->desktop.drag && std::holds_alternative<desktop::Drag::Resize>(pet->desktop.drag->kind));
    EXPECT_FALSE(harness.find("resize-panel"));
}

} // namespace

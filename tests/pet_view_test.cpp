// Pet as the root of a real window: the main loop runs on the window's timers and input
// goes through the framework's dispatch.
#include "src/main.h"

#include <gtest/gtest.h>
#include "native/event_queue.h"
#include "tests/pet_view_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(PetView, MainLoopCarriesOutTheDemoSwitchOnItsFirstTick) {
    start({"wez-pet", "--demo-alert=sell"});
    // start() only draws a frame; the loop's work waits for the fake clock to move, so the switch
    // is looked at after this step.
    harness.advance(25ms);
    ASSERT_TRUE(pet->demo);
    EXPECT_FALSE(pet->demo->side);
    EXPECT_TRUE(harness.find("demo"));
    EXPECT_FALSE(harness.find("panel")) << "the demo's popup stands in for the panel";
}

TEST_F(PetView, MainLoopDrainsNativeEventsWhileRunning) {
    start();
    harness.advance(25ms);
    pet_emit(4, "No te entendí. Volvé a hablar.", 0);
    // The event waits in the queue until the loop's next tick, which needs the clock to move
    // again.
    harness.advance(25ms);
    EXPECT_TRUE(pet->panel_open);
    EXPECT_EQ(pet->workspace.message, "No te entendí. Volvé a hablar.");
}

TEST_F(PetView, ClickingTheMascotTogglesThePanelAfterTheDoubleClickIntervalAndEscapeClosesIt) {
    start();
    EXPECT_FALSE(harness.find("panel"));
    auto mascot = harness.find("mascot");
    ASSERT_TRUE(mascot);
    // The pointer is in screen coordinates and the mascot's centre in window ones, so the frame's
    // origin is added: origin 100 and centre 60.5 give 160.
    quiet_pointer.x = pet->desktop.frame.x + static_cast<std::int32_t>(mascot->centre().x);
    quiet_pointer.y = pet->desktop.frame.y + static_cast<std::int32_t>(mascot->centre().y);
    harness.click("mascot");
    harness.advance(50ms);
    EXPECT_TRUE(pet->click_deadline) << "a single click waits for a possible second one";
    EXPECT_FALSE(pet->panel_open);
    // 1050 ms after the click in all, past the deadline that was still pending at 50 ms.
    harness.advance(1000ms);
    EXPECT_TRUE(pet->panel_open);
    EXPECT_TRUE(harness.find("panel"));
    harness.key("escape");
    harness.frame();
    EXPECT_FALSE(pet->panel_open);
    EXPECT_FALSE(harness.find("panel"));
}

TEST_F(PetView, DraggingTheMascotIsNoClick) {
    start();
    auto mascot = harness.find("mascot");
    ASSERT_TRUE(mascot);
    quiet_pointer.x = pet->desktop.frame.x + static_cast<std::int32_t>(mascot->centre().x);
    quiet_pointer.y = pet->desktop.frame.y + static_cast<std::int32_t>(mascot->centre().y);
    quiet_pointer.down = true;
    harness.mouse_down(mascot->centre());
    // Only the desktop's pointer moves, with no mouse-move event; the clock then advances with the
    // button still down so that the loop can see the travel.
    quiet_pointer.x += 40;
    harness.advance(50ms);
    quiet_pointer.down = false;
    // Released where it was pressed, so the two mouse events alone would look like a click.
    harness.mouse_up(mascot->centre());
    // As long a wait as opens the panel after a real click, so a late toggle would show here.
    harness.advance(1000ms);
    EXPECT_FALSE(pet->click_deadline);
    EXPECT_FALSE(pet->panel_open);
}

TEST_F(PetView, KeysTypedInTheWindowReachTheEntry) {
    start();
    pet->action(Action::EditList{}, harness.window());
    // Draws the list's entry before the keys are sent to it.
    harness.frame();
    harness.type("spy");
    EXPECT_EQ(pet->workspace.input, "SPY");
    harness.key("k", {.command = true});
    EXPECT_EQ(pet->page, PanelPage::Chat);
}

} // namespace

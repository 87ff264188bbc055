// The panel's text entry as the user sees and handles it: pixels of the painted caret,
// selection and clip, the blink on the fake clock, and pointer gestures through the dispatch.
#include "src/panel.h"

#include <cmath>
#include <gtest/gtest.h>
#include "platform/ui/app_impl.h"
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

// Compares red, green and blue and ignores alpha. The tolerance is strict and per channel; the
// default 0.06 is about 15 steps of 255, and callers widen it where antialiasing blends the ink.
bool near(ui::Color a, ui::Color b, float tolerance = 0.06f) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance && std::abs(a.b - b.b) < tolerance;
}

// Mixes a translucent colour onto an opaque one, channel by channel, to predict a painted tint. At
// alpha 0.24, a channel of 1 over 0 gives 0.24.
ui::Color over(ui::Color top, float alpha, ui::Color below) {
    return {top.r * alpha + below.r * (1 - alpha), top.g * alpha + below.g * (1 - alpha),
            top.b * alpha + below.b * (1 - alpha), 1};
}

// Uses the chat page, whose entry starts empty and focused. The base set-up has to run first,
// because open() and act() work on what it builds.
struct EntryView : PanelView {
    void SetUp() override {
        PanelView::SetUp();
        open();
        act(Action::OpenChat{});
    }
    ui::testing::Found canvas() {
        auto found = harness.find("entry-text");
        // A function that returns a value cannot use ASSERT, so a missing entry is recorded as a
        // failure and an empty element is returned in place of reading an empty optional.
        EXPECT_TRUE(found);
        return found.value_or(ui::testing::Found{});
    }
    float mid_y() { return canvas().centre().y; }
    // The x of a byte offset of the text as the entry lays it out, when nothing is scrolled.
    float x_of(std::size_t index) {
        auto c = canvas();
        // Adds the entry's inset of 10 to the width of the text before the offset, shaped in the
        // entry's own style. The index counts bytes, so it must fall on a character boundary.
        return c.frame.left() + 10 + ui::shape_line(pet->workspace.input, c.text_style).x_for_index(index);
    }
    // The 1.5-wide caret covers most of one of the two pixels it starts in.
    bool caret_at(float x) {
        const auto accent = colour(pet->palette.accent);
        return near(harness.pixel({x, mid_y()}), accent, 0.3f) || near(harness.pixel({x + 1, mid_y()}), accent, 0.3f);
    }
    // Sets text and cursor together so that the offsets fit the new text. Equal anchor and head
    // give a caret, different ones a selection. Passing the current time restarts the blink.
    void set_text(std::string text, std::size_t anchor, std::size_t head) {
        pet->workspace.input = text;
        pet->workspace.cursor.place(text, anchor, head, harness.app().now());
        redraw();
    }
    std::size_t pending_timers() { return harness.app().impl().timers.size(); }
};

TEST_F(EntryView, EmptyEntryShowsThePlaceholderAndTheCaretAtItsStart) {
    ASSERT_TRUE(pet->focus.is_focused(harness.window()));
    EXPECT_FALSE(harness.find("clear-input"));
    auto caption = harness.find("entry-caption");
    ASSERT_TRUE(caption) << "an empty caption still has its element";
    EXPECT_EQ(caption->frame.size.height, 18);
    EXPECT_EQ(harness.find("entry")->frame.size.height, 36);
    EXPECT_TRUE(caret_at(canvas().frame.left() + 10));

    // The placeholder is painted in the muted colour somewhere right of the caret.
    bool muted_ink = false;
    // Starts at 12 to pass the caret, which begins at 10 and is 1.5 wide. Half-point steps along
    // one row are enough to meet the ink of some letter.
    for (float x = canvas().frame.left() + 12; x < canvas().frame.left() + 80 && !muted_ink; x += 0.5f)
        muted_ink = near(harness.pixel({x, mid_y()}), colour(pet->palette.muted), 0.15f);
    EXPECT_TRUE(muted_ink);

    click("entry-text");
    EXPECT_EQ(pet->workspace.cursor.head, 0u);
    EXPECT_TRUE(pet->workspace.cursor.mouse_selecting == false);
}

TEST_F(EntryView, CaretBlinksEvery530MillisecondsWithOneTimerPending) {
    set_text("hola", 4, 4);
    const float at = x_of(4);
    const std::size_t timers = pending_timers();
    for (int i = 0; i < 5; ++i) redraw();
    EXPECT_EQ(pending_timers(), timers) << "redraws in one phase share its timer";
    EXPECT_TRUE(pet->caret.armed);
    // The steps add up to 0, 300, 600, 1000, 1200 and 1700 ms. With a change every 530 ms the
    // caret shows before 530, hides until 1060, shows until 1590 and then hides again.
    const std::pair<std::chrono::milliseconds, bool> phases[] = {
        {0ms, true}, {300ms, true}, {300ms, false}, {400ms, false}, {200ms, true}, {500ms, false},
    };
    for (const auto& [step, visible] : phases) {
        harness.advance(step);
        EXPECT_EQ(caret_at(at), visible) << "after another " << step.count() << " ms";
    }

    // The caret was hidden at this moment, so seeing it at once proves the restart.
    set_text("hola", 2, 2);
    EXPECT_TRUE(caret_at(x_of(2))) << "a caret move restarts the blink visible";

    act(Action::ToggleReduceMotion{});
    harness.advance(600ms);
    EXPECT_TRUE(caret_at(x_of(2))) << "steady under reduced motion";
    harness.advance(600ms);
    EXPECT_TRUE(caret_at(x_of(2)));
    EXPECT_FALSE(pet->caret.armed) << "no blink timer under reduced motion";

    act(Action::ToggleReduceMotion{});
    EXPECT_TRUE(pet->caret.armed) << "blinking again with motion";
    act(Action::OpenWatchlist{});
    // Longer than one phase, so a timer left from the entry has time to fire and must not arm
    // another.
    harness.advance(600ms);
    EXPECT_FALSE(pet->caret.armed) << "no blink timer once the entry is gone";
}

TEST_F(EntryView, SelectionTintDependsOnFocusAndHidesTheCaret) {
    // A steady caret keeps the blink out of the pixel checks, so its absence at the end can be put
    // down to the lost focus.
    act(Action::ToggleReduceMotion{});
    set_text("mmmm mmmm", 0, 9);
    const auto accent = colour(pet->palette.accent), background = colour(pet->palette.background);
    // Samples just under the top edge of a 20-high band centred in the entry. The letter m has no
    // tall stroke, so the tint there is free of ink.
    const float top = canvas().frame.top() + (canvas().frame.size.height - 20) / 2 + 1.5f;
    const ui::Point inside{x_of(2), top};
    EXPECT_TRUE(near(harness.pixel(inside), over(accent, 0.24f, background), 0.03f));

    // Moves the focus to the window's own handle, away from the panel. The selection stays but its
    // tint drops from 0.24 to 0.12.
    harness.window().focus(harness.window().focus_handle());
    harness.frame();
    ASSERT_FALSE(pet->focus.is_focused(harness.window()));
    EXPECT_TRUE(near(harness.pixel(inside), over(accent, 0.12f, background), 0.03f));

    set_text("mmmm", 4, 4);
    EXPECT_FALSE(caret_at(x_of(4))) << "no caret without the focus";
}

TEST_F(EntryView, LongTextScrollsToKeepTheCaretInsideAndIsClippedAtTheLeft) {
    act(Action::ToggleReduceMotion{});
    const std::string text(60, 'm');
    set_text(text, text.size(), text.size());
    auto c = canvas();
    // x_of() does not hold once the text is scrolled, so the caret is sought from the right edge:
    // the inset of 10 plus about its own width.
    EXPECT_TRUE(caret_at(c.frame.right() - 12));
    // The focus ring takes the first two points.
    for (float x = c.frame.left() + 2.5f; x < c.frame.left() + 7.5f; x += 1)
        EXPECT_TRUE(near(harness.pixel({x, mid_y()}), colour(pet->palette.background), 0.02f)) << x;
}

TEST_F(EntryView, PointerGesturesPlaceAndSelectOnCharacterBoundaries) {
    act(Action::ToggleReduceMotion{});
    const std::string text = "añejo canción";
    set_text(text, text.size(), text.size());
    // Offsets are in bytes and ñ takes two, so "añejo" ends at 6 although it has five letters.
    const std::size_t after_n = 3, end_of_word = 6; // "añ" is three bytes

    // A press places the caret; a drag selects, and keeps selecting outside the entry.
    const ui::Point press{x_of(after_n), mid_y()};
    point_at(press, false);
    harness.mouse_move(press);
    harness.mouse_down(press);
    EXPECT_EQ(pet->workspace.cursor.anchor, after_n);
    EXPECT_EQ(pet->workspace.cursor.head, after_n);
    harness.mouse_move({x_of(end_of_word), mid_y()}, true);
    EXPECT_EQ(pet->workspace.cursor.head, end_of_word);
    const ui::Point outside{canvas().frame.right() + 40, mid_y() + 120};
    harness.mouse_move(outside, true);
    EXPECT_EQ(pet->workspace.cursor.head, text.size());
    harness.mouse_up(outside);
    EXPECT_FALSE(pet->workspace.cursor.mouse_selecting) << "a release outside ends the drag";
    // The move still reports a pressed button, yet the selection must not change, because the
    // release has already ended the gesture.
    harness.mouse_move({x_of(1), mid_y()}, true);
    EXPECT_EQ(pet->workspace.cursor.head, text.size());
    EXPECT_EQ(pet->workspace.cursor.anchor, after_n);

    // The app changes the text: a Shift-click selects from its end.
    pet->workspace.input = "ñandú";
    redraw();
    const ui::Point second{x_of(2), mid_y()};
    harness.mouse_move(second);
    // The cursor still holds offsets into the old text. The anchor moves to the end of "ñandú",
    // byte 7, and the head goes to the click after the two-byte ñ.
    harness.mouse_down(second, ui::MouseButton::Left, 1, {.shift = true});
    harness.mouse_up(second);
    EXPECT_EQ(pet->workspace.cursor.anchor, pet->workspace.input.size());
    EXPECT_EQ(pet->workspace.cursor.head, 2u);

    // The last number is the click count: two selects everything, and the single click that
    // follows undoes it.
    harness.mouse_down(second, ui::MouseButton::Left, 2);
    harness.mouse_up(second);
    EXPECT_TRUE(pet->workspace.select_all);
    harness.mouse_down(second);
    harness.mouse_up(second);
    EXPECT_FALSE(pet->workspace.select_all) << "a single click drops the whole selection";

    set_text("", 0, 0);
    harness.mouse_down(second, ui::MouseButton::Left, 2);
    harness.mouse_up(second);
    EXPECT_FALSE(pet->workspace.select_all) << "nothing to select";
}

TEST_F(EntryView, ClearControlEmptiesTheTextAndKeysStillReachTheEntry) {
    // Sends real keystrokes, unlike set_text(), so it also shows that keys reach the entry before
    // the clear control takes the click.
    harness.type("hola");
    ASSERT_EQ(pet->workspace.input, "hola");
    auto clear = harness.find("clear-input");
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->label, "Borrar texto");
    click("clear-input");
    EXPECT_TRUE(pet->workspace.input.empty());
    EXPECT_FALSE(harness.find("clear-input"));
    // Nothing sets the focus in between. If the vanished control had kept it, these keys would not
    // arrive.
    harness.type("ok");
    EXPECT_EQ(pet->workspace.input, "ok") << "the click handed the focus back to the panel";
}

} // namespace

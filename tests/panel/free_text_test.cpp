// The free-text request page through Pet and the harness: real dispatch, fake clock.
#include <gtest/gtest.h>
#include <string>
#include "tests/panel/panel_view.h"

namespace {

// Judges a button by its cursor: only a pointing hand counts as enabled. An element that was not
// found counts as not enabled, so callers need no check of their own before asking.
bool enabled(const std::optional<ui::testing::Found>& found) {
    return found && found->style.cursor == ui::Cursor::PointingHand;
}

// Reaches the page as a user would, from the alerts page through its Escribir button, so the way
// back and the selected tab are tested along with it.
struct FreeText : PanelView {
    void open_page() {
        open();
        act(Action::OpenAlerts{});
        click("Escribir");
        ASSERT_EQ(pet->page, PanelPage::Chat);
    }
    // Writes the entry directly instead of sending keys, so the redraw is needed before the
    // buttons reflect the text.
    void type_in(std::string text) {
        pet->workspace.input = std::move(text);
        redraw();
    }
};

TEST_F(FreeText, OpensFromTheAlertsPageWithItsExamples) {
    open_page();
    EXPECT_TRUE(harness.find_text("Escribile a Lumo"));
    EXPECT_TRUE(harness.find_text("Completá con un ejemplo"));
    // Byte for byte, with a plain space before the percent sign.
    EXPECT_EQ(joined("command-example-0"), "Avisame si SPY llega a 700 dólares | Precio");
    EXPECT_EQ(joined("command-example-1"), "Si Apple baja un 5 %, avisame | Variación");
    EXPECT_EQ(joined("command-example-2"), "Avisame si mi cartera cae un 3 % | Cartera AR");
    // The request page belongs to the alerts, so their tab stays selected while the page itself is
    // Chat.
    EXPECT_TRUE(harness.find("tabs/Alertas")->selected);
    past_fades();
    shot("free-text-empty-light");
    act(Action::SetTheme{tray::Theme::Dark});
    shot("free-text-empty-dark");
}

TEST_F(FreeText, ActionsSitAtTheBottomAndReviewNeedsAVisibleCharacter) {
    open_page();
    struct Case {
        const char* input;
        bool review;
    };
    // Spaces, tabs and line breaks do not count as a request, but blanks around a visible
    // character do no harm: " a " enables the button.
    for (const Case c :
         {Case{"", false}, Case{"   ", false}, Case{"\t \n", false}, Case{" a ", true}, Case{"x", true}}) {
        SCOPED_TRACE(c.input);
        type_in(c.input);
        EXPECT_EQ(enabled(harness.find("Revisar")), c.review);
    }
    auto review = harness.find("Revisar");
    auto cancel = harness.find("Cancelar");
    auto last_example = harness.find("command-example-2");
    auto voice_bar = harness.find("voice");
    ASSERT_TRUE(review && cancel && last_example && voice_bar);
    const auto example_bottom = last_example->frame.origin.y + last_example->frame.size.height;
    const auto review_bottom = review->frame.origin.y + review->frame.size.height;
    EXPECT_GE(review->frame.origin.y, example_bottom);
    // Measured from the lower edge of Revisar to the top of the voice bar: 8, give or take 1 for
    // rounding.
    EXPECT_NEAR(voice_bar->frame.origin.y - review_bottom, 8, 1) << "the actions sit at the page's bottom";
    harness.resize({352, 700});
    redraw();
    review = harness.find("Revisar");
    voice_bar = harness.find("voice");
    EXPECT_NEAR(voice_bar->frame.origin.y - (review->frame.origin.y + review->frame.size.height), 8, 1)
        << "the spacer takes a taller page's room";
    EXPECT_LT(cancel->frame.origin.x, review->frame.origin.x);
    EXPECT_NEAR(review->frame.origin.y, cancel->frame.origin.y + (cancel->frame.size.height - 32) / 2, 1);
}

TEST_F(FreeText, AnExampleFillsTheEntryWhollySelectedAndTypingReplacesIt) {
    open_page();
    // Text and notice are put in place first, so the click has to replace the one and clear the
    // other rather than find both empty.
    type_in("algo");
    pet->workspace.message = "Un aviso";
    click("command-example-1");
    EXPECT_EQ(pet->workspace.input, "Si Apple baja un 5 %, avisame");
    EXPECT_TRUE(pet->workspace.select_all);
    EXPECT_TRUE(pet->workspace.message.empty());
    EXPECT_TRUE(enabled(harness.find("Revisar")));
    past_fades();
    shot("free-text-example-light");
    act(Action::SetTheme{tray::Theme::Dark});
    shot("free-text-example-dark");
    // Sent as real typing because the selection is what matters: with the whole example selected
    // one letter replaces it, leaving "H" and not the example with an H at its end.
    harness.type("H");
    EXPECT_EQ(pet->workspace.input, "H");
    EXPECT_EQ(pet->page, PanelPage::Chat);
}

TEST_F(FreeText, CancelReturnsToTheAlertsPageAndReviewKeepsPageAndText) {
    open_page();
    // A text that cannot be interpreted keeps both page and entry, so it can be corrected, and the
    // reason appears as a notice.
    type_in("algo que no se entiende");
    click("Revisar");
    EXPECT_EQ(pet->page, PanelPage::Chat);
    EXPECT_EQ(pet->workspace.input, "algo que no se entiende");
    EXPECT_EQ(pet->workspace.message, "No pude interpretarlo. Revisá el pedido.");
    // Pressing Enter takes the same path as the button, so a request that cannot be interpreted
    // must not leave the page this way either.
    harness.key("enter");
    EXPECT_EQ(pet->page, PanelPage::Chat) << "Enter submits the same way";
    // Cancel leaves even with text in the entry and returns to where the page was opened from.
    click("Cancelar");
    EXPECT_EQ(pet->page, PanelPage::Alerts);
    EXPECT_TRUE(harness.find("tabs/Alertas")->selected);
}

} // namespace

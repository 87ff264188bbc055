// The practice simulation pages and the real purchase form and page, through the element tree
// of a real window with Pet as its root.
#include "src/main.h"

#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"
#include "tests/quotes.h"

namespace {

using namespace std::chrono_literals;
using purchase::Stage;

// Dereferences the parse result unchecked, so it is only for literals that are valid decimals.
decimal::Decimal number(std::string_view text) { return *decimal::Decimal::parse(text); }

// GGAL in pesos, with a buy price and no sell price.
const watcher::Quote ggal = make_quote("BCBA:GGAL:ARS:ACCION", {.price = "6.4", .buy = "6.5"});

// Readiness is read from the pointer cursor that a usable control sets. A control that is not
// found also gives false, so tests that expect false need to know that they are on the right page.
bool enabled(const std::optional<ui::testing::Found>& found) {
    return found && found->style.cursor == ui::Cursor::PointingHand;
}

struct BuyingView : PanelView {
    // Sets up one selected quote and a connected account. Calling it again replaces the quotes,
    // the selection and the account, which is how the loops below undo what an earlier case
    // changed.
    void on(watcher::Quote quote) {
        open();
        pet->quotes = {quote};
        pet->book.selected = quote.key();
        pet->account = watcher::Account{watcher::Account::Connected{}};
        redraw();
    }
    // Set on the state, not through an action: while a buy is being confirmed every action is
    // ignored, and the confirming page is shown in both themes too.
    void theme(bool dark) {
        pet->tray_state.theme = dark ? tray::Theme::Dark : tray::Theme::Light;
        redraw();
    }
    // Takes the page in both themes and fails if the two pictures are identical, which would mean
    // that the page ignores the palette. It ends in the light theme, whatever the theme was
    // before, so the checks after it can count on light colours.
    void shots(const std::string& name) {
        theme(false);
        shot(name + "-light");
        const auto light = harness.picture(1);
        theme(true);
        shot(name + "-dark");
        EXPECT_NE(harness.picture(1).argb, light.argb) << name << " looks the same in both themes";
        theme(false);
    }
    // Finds the tray menu row by its title and runs its action, as choosing it would. After this
    // the same Simulate action opens the purchase form instead of the practice entry.
    void sending() {
        for (auto& row : tray::menu_rows(pet->tray_state))
            if (row.title == "Enviar órdenes a WEZ" && row.action) act(*row.action);
    }
    // The form's second step on GGAL: 3 units, the buy price proposed as the limit.
    void second_step() {
        on(ggal);
        sending();
        act(Action::Simulate{true});
        // Typing goes through the focused entry like a user's keys, and "Continuar" then stores
        // the quantity that is checked below.
        harness.type("3");
        click("Continuar");
        // A fatal assertion in a helper only returns from the helper. Callers that cannot go on
        // without the second step wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(pet->purchase.quantity, decimal::Decimal(3));
    }
    // Puts the page straight into a review without asking the broker. It can be called repeatedly,
    // and each call replaces the stage with a new review whose time starts now.
    void hold_review() {
        // 3 units at a limit of 6.5 make the 19.5 given in the preview. The two have to be changed
        // together.
        purchase::Order order{"GGAL", "BCBA", "ARS", number("3"), number("6.5")};
        // The date is today's in Buenos Aires, worked out at run time, because the page words it
        // as "Vence hoy"; a fixed date would stop matching the next day.
        purchase::Preview preview{order,
                                  "t",
                                  zones::buenos_aires()->format(zones::now(), "%Y-%m-%d"),
                                  "T1",
                                  number("19.5"),
                                  number("0.10"),
                                  number("0.02"),
                                  number("0.02")};
        pet->page = PanelPage::Purchase;
        pet->purchase.stage = Stage{Stage::Review{std::move(preview), purchase::Clock::now()}};
        redraw();
    }
};

TEST_F(BuyingView, SimulationOptionsAndStepsFollowThePricesAndTheEntry) {
    on(make_quote("BTC", {.price = "100", .buy = "101"}));
    act(Action::Simulate{true});
    EXPECT_TRUE(enabled(harness.find("simulation-buy")));
    EXPECT_FALSE(enabled(harness.find("simulation-sell"))) << "a crypto quote without a sell price";
    // The accent border marks the chosen side, here the buy that Simulate{true} asked for.
    EXPECT_TRUE(harness.find("simulation-buy")->style.border_color == ui::rgb(pet->palette.accent));
    // The entry starts at 1, and the label gives the steps it can take from there: down by 0,01
    // and up by 1.
    EXPECT_EQ(joined("simulation-label"), "Cantidad · \u22120,01 / +1");
    EXPECT_TRUE(enabled(harness.find("simulation-decrease")));
    EXPECT_TRUE(enabled(harness.find("simulation-camera")));
    EXPECT_TRUE(enabled(harness.find("Revisar")));
    shots("simulation-entry");

    click("simulation-decrease");
    // 1 less the step of 0,01 shown in the label.
    EXPECT_EQ(pet->workspace.input, "0,99");
    // 1000 is the most the entry takes, so only the increase has to turn off.
    pet->workspace.input = "1000";
    redraw();
    EXPECT_FALSE(enabled(harness.find("simulation-increase")));
    // The reference is the buy price of 101 and not the last price of 100, since the chosen side
    // is a buy.
    EXPECT_EQ(joined("simulation-price"), "Precio de referencia | ARS 101,00");

    act(Action::TogglePause{});
    act(Action::OpenWatchlist{});
    act(Action::Simulate{true});
    // Simulate still opens the page while paused. This has to be certain before the two checks
    // below, because enabled() is also false for controls that are not there.
    ASSERT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_FALSE(enabled(harness.find("simulation-camera"))) << "paused";
    EXPECT_FALSE(enabled(harness.find("Revisar")));
}

TEST_F(BuyingView, ALastPriceOnlyQuotePricesBothSidesAlike) {
    auto q = ggal;
    // With neither a buy nor a sell price both sides fall back to the last price, 6.4, and the
    // label changes to say so. A quote with just one of the two, as in the test above, turns the
    // other side off instead.
    q.buy.reset();
    on(q);
    act(Action::Simulate{false});
    EXPECT_TRUE(enabled(harness.find("simulation-buy")));
    EXPECT_TRUE(enabled(harness.find("simulation-sell")));
    EXPECT_EQ(joined("simulation-price"), "Último precio | ARS 6,40");
}

// The text size depends on the length of the amount including "ARS ". At 1234567.89 a unit, 10
// units still fit at size 20 and 100 units reach the 18 characters that bring it down to 16.
TEST_F(BuyingView, TotalsOfEighteenCharactersDrawSmaller) {
    on(make_quote("BTC", {.price = "100", .buy = "1234567.89", .sell = "1234567.89"}));
    act(Action::Simulate{true});
    struct Case {
        std::string quantity;
        std::string_view total;
        float size;
    };
    const Case cases[] = {
        {"1", "ARS 1.234.567,89", 20},     // 16 characters
        {"10", "ARS 12.345.678,90", 20},   // 17
        {"100", "ARS 123.456.789,00", 16}, // 18
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity);
        pet->workspace.input = c.quantity;
        redraw();
        EXPECT_EQ(joined("simulation-total"), c.total);
        // The size is set on the text inside the block, so the child is examined and not the block
        // found by its id.
        auto text = first_child("simulation-total");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text_style.size, c.size);
    }
}

TEST_F(BuyingView, ReviewConfirmAndReturnToTheWatchlistFourSecondsLater) {
    on(make_quote("BTC", {.price = "100", .buy = "100", .sell = "99"}));
    act(Action::Simulate{true});
    click("Revisar");
    ASSERT_EQ(pet->page, PanelPage::SimulationReview);
    EXPECT_TRUE(harness.find_text("Revisá los importes"));
    EXPECT_TRUE(harness.find_text("1 unidad"));
    // The only quote is BTC, so there is no MEP rate to work with and the review says so.
    EXPECT_TRUE(harness.find_text("Sin MEP actualizado"));
    past_fades();
    shots("simulation-review");
    click("Ver resultado");
    // Taken right after the click, because passing the fades and taking the pictures may move the
    // harness's clock before the wait is measured.
    const auto confirmed_at = harness.app().now();
    ASSERT_EQ(pet->page, PanelPage::SimulationConfirmed);
    EXPECT_TRUE(harness.find_text("Confirmación"));
    EXPECT_FALSE(harness.find("Ver resultado"));
    past_fades();
    shots("simulation-confirmed");
    // Advances only by what is left until 3.9 seconds after the confirmation, when the page must
    // still be there. The next 300 ms reach 4.2 seconds and cross the four-second mark.
    harness.advance(std::chrono::duration_cast<std::chrono::milliseconds>(confirmed_at + 3900ms - harness.app().now()));
    EXPECT_EQ(pet->page, PanelPage::SimulationConfirmed);
    harness.advance(300ms);
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
}

// While the camera simulation runs every key is swallowed, even one that would click the
// control holding the focus; Escape closes the simulation.
TEST_F(BuyingView, CameraSimulationSwallowsTheKeysOfTheFocusedControl) {
    on(make_quote("BTC", {.price = "100", .buy = "100", .sell = "99"}));
    act(Action::Simulate{true});
    // The focus is put on "Revisar" before the simulation starts, so that Enter and Space would
    // click it if they got through.
    harness.window().core().focus("path:" + harness.find("Revisar")->path, true);
    // Starts the camera simulation by setting its state, without the camera control. The assertion
    // after it makes sure that there was a quote to start with.
    pet->workspace.gesture = pet->gesture_quote();
    ASSERT_TRUE(pet->workspace.gesture);
    redraw();
    for (std::string key : {"enter", "space"}) {
        SCOPED_TRACE(key);
        harness.key(key);
        EXPECT_EQ(pet->page, PanelPage::Simulation) << "Revisar was not clicked";
        EXPECT_TRUE(pet->workspace.gesture);
    }
    harness.key("escape");
    EXPECT_FALSE(pet->workspace.gesture);
    // Escape closes the simulation alone and does not also leave the page behind it.
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    // The control has kept its focus all along, so the same key now reaches it.
    harness.key("enter");
    EXPECT_EQ(pet->page, PanelPage::SimulationReview) << "with the simulation closed the key clicks again";
}

TEST_F(BuyingView, ReviewOfASpokenLimitNamesTheLimit) {
    on(make_quote("BTC", {.price = "100", .buy = "100", .sell = "99"}));
    act(Action::Simulate{true});
    pet->workspace.form_key = "BTC";
    // 90 differs from the quote's buy price of 100, so the amount found in the review can only be
    // the limit. The form key names the same instrument as the quote.
    pet->workspace.limit_price = std::pair{std::string("ARS"), number("90")};
    click("Revisar");
    ASSERT_EQ(pet->page, PanelPage::SimulationReview);
    EXPECT_TRUE(harness.find_text("Precio límite"));
    EXPECT_TRUE(harness.find_text("ARS 90,00"));
}

TEST_F(BuyingView, PurchaseFormStepsAndTheirShots) {
    on(ggal);
    sending();
    act(Action::Simulate{true});
    EXPECT_TRUE(harness.find_text("Comprar GGAL · BCBA"));
    EXPECT_EQ(joined("Punta de compra"), "Punta de compra | ARS 6,50");
    shots("purchase-form-step1");
    harness.type("3");
    // 3 units at the buy price of 6.50. The total follows the typing, before any button is
    // pressed.
    EXPECT_EQ(joined("Total sin cargos"), "Total sin cargos | ARS 19,50");
    click("Continuar");
    EXPECT_TRUE(harness.find_text("3 × GGAL · BCBA"));
    EXPECT_TRUE(harness.find_text("Límite por unidad"));
    EXPECT_EQ(joined("Total sin cargos"), "Total sin cargos | ARS 19,50");
    shots("purchase-form-step2");
    click("Volver");
    EXPECT_TRUE(harness.find_text("Comprar GGAL · BCBA"));
    // Going back restores the quantity in the entry, which the second step had been using for the
    // limit price.
    EXPECT_EQ(pet->workspace.input, "3");
}

// A value that does not count leaves the form's button greyed, and a click on it says why.
TEST_F(BuyingView, AGreyedFormButtonSaysWhatIsMissingWhenClicked) {
    struct Case {
        const char* typed;
        bool limit; // the second step
        const char* button;
        const char* notice;
    };
    // One case for each reason to refuse: a fraction, a quantity over the 1.000 units allowed, and
    // a limit that is not above zero. The last needs the second step, where the entry holds the
    // limit.
    const Case cases[] = {
        {"2,5", false, "Continuar", "Ingresá una cantidad entera positiva."},
        {"123456789012345678901234", false, "Continuar", "Ingresá hasta 1.000 unidades."},
        {"0", true, "Revisar en WEZ", "Ingresá un precio límite positivo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.limit) {
            ASSERT_NO_FATAL_FAILURE(second_step());
        } else {
            on(ggal);
            sending();
            act(Action::Simulate{true});
        }
        // The second step arrives with the buy price already proposed in the entry; without
        // clearing it the typed text would not stand alone.
        act(Action::ClearInput{});
        harness.type(c.typed);
        const auto button = harness.find(c.button);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->style.background, ui::rgb(pet->palette.surface)) << "greyed";
        // A refused value gives no total at all, not a total of zero.
        EXPECT_EQ(joined("Total sin cargos"), "Total sin cargos | Sin dato");
        click(c.button);
        EXPECT_EQ(pet->workspace.message, c.notice);
        EXPECT_TRUE(harness.find_text(c.notice)) << "shown in the panel";
        EXPECT_EQ(pet->page, PanelPage::Simulation);
        // Leaves the form so that the next case opens it afresh; the same Pet serves them all.
        act(Action::OpenWatchlist{});
    }
}

// The longest limit the field takes, for 3 units, makes a total too long for the panel: it
// ends in "…" inside the panel.
TEST_F(BuyingView, AnAmountTooLongForThePanelEndsInsideItWithAnEllipsis) {
    ASSERT_NO_FATAL_FAILURE(second_step());
    act(Action::ClearInput{});
    harness.type("123456789012345678901234");
    std::optional<ui::testing::Found> amount;
    const auto block = harness.find("Total sin cargos");
    ASSERT_TRUE(block);
    // Picks the amount out of the block by its path, since the block holds the label too. The text
    // itself is the full one, and the cut shows only in the laid-out lines.
    for (const auto& f : harness.all())
        if (f.path.starts_with(block->path + "/") && f.text.starts_with("ARS ")) amount = f;
    ASSERT_TRUE(amount);
    ASSERT_FALSE(amount->lines.empty());
    EXPECT_TRUE(amount->lines.back().ends_with("…")) << amount->lines.back();
    // The panel is 352 wide, so with 16 of padding the amount must end at 336 or before.
    EXPECT_LE(amount->frame.right(), 352 - 16) << "within the form's padding";
    shot("purchase-form-long_total-light");
}

TEST_F(BuyingView, PurchaseFormWhenItCannotBuy) {
    struct Case {
        std::string name;
        // Applied once the form is already open, so the form has to notice the change at the next
        // drawing and not only when it is entered.
        std::function<void(Pet&)> change;
        std::string_view heading;
    };
    const Case cases[] = {
        {"no-quote", [](Pet& p) { p.quotes.clear(); }, "Sin cotización"},
        // A crypto asset is bought only in practice: WEZ takes orders for BCBA, NASDAQ and NYSE.
        {"unsupported", [](Pet& p) { p.quotes = {make_quote("BTC", {.price = "90000000", .buy = "90100000"})}; },
         "BTC · Sin envío a WEZ"},
        {"not-ready", [](Pet& p) { p.account = watcher::Account{watcher::Account::Unlinked{}}; },
         "Compra no disponible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back the quote, the selection and the connected account that the previous case
        // may have taken away.
        on(ggal);
        sending();
        act(Action::Simulate{true});
        c.change(*pet);
        // The selection still names GGAL, which the change removed from the quotes. Without this
        // line the form would have no quote, as in the first case, and the unsupported asset would
        // not be reached.
        if (c.name == "unsupported") pet->book.selected = pet->quotes[0].key();
        redraw();
        EXPECT_TRUE(harness.find_text(std::string(c.heading)));
        shots("purchase-" + c.name);
        if (c.name == "unsupported") {
            click("Calcular importe");
            // The control offered for an unsupported asset goes back to practice and to the
            // watchlist, not on to an order.
            EXPECT_TRUE(pet->tray_state.practice);
            EXPECT_EQ(pet->page, PanelPage::Watchlist);
        }
        act(Action::OpenWatchlist{});
        // Set whichever way the case ended, so that sending() starts from practice again in the
        // next one.
        pet->tray_state.practice = true;
    }
}

TEST_F(BuyingView, PurchasePageByStage) {
    second_step();
    struct Case {
        std::string name;
        Stage stage;
        std::string_view text;
        std::string_view control;
    };
    // An empty control means that no control is looked for in that stage, as while the order is
    // being sent.
    const Case cases[] = {
        {"estimating", Stage{Stage::Estimating{}}, "Consultando a WEZ…", "Volver"},
        {"confirming", Stage{Stage::Confirming{}}, "Enviando la orden a WEZ…", ""},
        {"placed", Stage{Stage::Placed{"WEZ-00000042"}},
         "Orden WEZ-00000042. Consultá su estado en WEZ para verificar si se ejecutó.", "Listo"},
        {"failed", Stage{Stage::Failed{std::string(purchase::review_expired)}}, purchase::review_expired, "Volver"},
        {"unknown", Stage{Stage::Unknown{}},
         "Revisá tus órdenes en WEZ antes de intentar otra compra. Lumo no vuelve a enviarla.", "Listo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Page and stage are written directly, so each stage is drawn without an answer from the
        // broker. This also gets past the confirming stage, in which actions would be ignored.
        pet->page = PanelPage::Purchase;
        pet->purchase.stage = c.stage;
        redraw();
        EXPECT_TRUE(harness.find_text(std::string(c.text)));
        if (!c.control.empty()) {
            EXPECT_TRUE(harness.find(c.control));
        }
        if (c.name == "unknown") {
            // The order may have reached the broker, so the page must not offer a way back to
            // sending it again.
            EXPECT_FALSE(harness.find("Volver")) << "only Listo after an unverified sending";
        }
        shots("purchase-" + c.name);
    }
    hold_review();
    EXPECT_EQ(joined("Comisión"), "Comisión | ARS 0,10");
    // The settlement is "T1" in the preview and is written as "T+1" for the reader.
    EXPECT_TRUE(harness.find_text("Vence hoy · Liquidación T+1"));
    shots("purchase-review");
}

TEST_F(BuyingView, SendButtonColoursByAppearanceAndReadiness) {
    second_step();
    hold_review();
    struct Case {
        bool dark;
        std::uint32_t background, text, hover;
    };
    for (auto c : {Case{false, 0x2309D6, 0xFFFFFF, 0x5D51FC}, Case{true, 0x00FFB3, 0x070542, 0x75FFD4}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        // Moves the pointer off the button first, since a button under it would show the hover
        // colour instead of its resting one.
        harness.mouse_move({1, 1});
        theme(c.dark);
        auto send = harness.find("approve-purchase");
        ASSERT_TRUE(send);
        EXPECT_EQ(send->style.background, ui::rgb(c.background));
        EXPECT_EQ(send->text_style.color, ui::rgb(c.text));
        EXPECT_EQ(send->style.cursor, ui::Cursor::PointingHand);
        harness.mouse_move(send->centre());
        // Looked up again after the move; the element found before it still carries the resting
        // style.
        EXPECT_EQ(harness.find("approve-purchase")->style.background, ui::rgb(c.hover));
        harness.mouse_move({1, 1});
    }
    theme(false);
    act(Action::TogglePause{}); // leaves the page: come back to a paused review
    pet->page = PanelPage::Purchase;
    hold_review();
    auto send = harness.find("approve-purchase");
    // Paused, the button is still drawn but takes the greyed colours and loses the pointer cursor,
    // and a text gives the reason.
    EXPECT_EQ(send->style.background, ui::rgb(pet->palette.surface));
    EXPECT_EQ(send->text_style.color, ui::rgb(pet->palette.muted));
    EXPECT_NE(send->style.cursor, ui::Cursor::PointingHand);
    EXPECT_TRUE(harness.find_text("Sin conexión con WEZ · No se puede enviar"));
}

// Each case tries to send in a way that must be ignored, and passes if the purchase is still in
// review afterwards.
TEST_F(BuyingView, SendButtonTakesOnlyASinglePointerClickOfABuyInAnOpenPanel) {
    second_step();
    struct Case {
        std::string_view name;
        std::function<void(BuyingView&)> send;
    };
    const Case cases[] = {
        {"the keyboard", [](BuyingView& t) { t.activate("approve-purchase"); }},
        {"a double click's second click",
         [](BuyingView& t) {
             auto at = t.harness.find("approve-purchase")->centre();
             // The last argument is the click count: 2 marks the press as the second of a double
             // click, so a hurried double click on the button before this one cannot send the
             // order.
             t.harness.mouse_down(at, ui::MouseButton::Left, 2);
             t.harness.mouse_up(at);
         }},
        {"a sell",
         [](BuyingView& t) {
             // The side is turned to a sell for this one click and put back, so the following case
             // fails or passes for its own reason.
             t.pet->workspace.side = false;
             t.click("approve-purchase");
             t.pet->workspace.side = true;
         }},
        {"a panel closed in between",
         [](BuyingView& t) {
             auto at = t.harness.find("approve-purchase")->centre();
             // Only the flag changes and nothing is redrawn here, so the click goes to the place
             // where the button was drawn while the panel counted as open.
             t.pet->panel_open = false;
             t.press_release(at);
             t.pet->panel_open = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new review for each case, so none starts from a stage that an earlier one left behind
        // or from a review that has been waiting.
        hold_review();
        c.send(*this);
        EXPECT_TRUE(pet->purchase.stage.is<Stage::Review>());
    }
}

} // namespace

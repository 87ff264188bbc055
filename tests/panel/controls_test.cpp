// Controls, the primary button, "Ocultar" and "+": their looks by kind and state, their
// accessibility labels, and what their clicks send.
#include "src/panel.h"

#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

// Shows one element the test builds from Pet, in place of Pet's own view.
struct ControlView : PanelView {
    // Takes a function, not a finished element, because the window builds its view again as hover,
    // press or focus change. The function is kept by the view, so whatever it captures by
    // reference has to live until the next `show` or the end of the test. The "stage" box is the
    // root of the paths, and its start alignment lets the element keep its own height.
    void show(std::function<ui::Element()> build) {
        harness.view([build = std::move(build)](ui::Window&) {
            return ui::box().id("stage").width(ui::full).height(ui::full).items(ui::Align::Start).child(build());
        });
    }
};

TEST_F(ControlView, PrimaryButtonTakesItsColoursFromTheAppearance) {
    // `background_word` serves to name the case in a failure's trace; the other values are the
    // colours expected of the button.
    struct Case {
        std::uint32_t background_word;
        std::uint32_t background, label, hover, pressed, ring;
    };
    open();
    tray::Palette near_white = tray::light_palette;
    // One step away from white, with the rest of the light palette unchanged. The button has to
    // take the same colours as on the dark palette, which shows that the light look depends on a
    // background of exactly 0xFFFFFF.
    near_white.background = 0xFEFEFE;
    const std::pair<tray::Palette, Case> cases[] = {
        {tray::light_palette, {0xFFFFFF, 0x2309D6, 0xFFFFFF, 0x5D51FC, 0x1E0069, tray::light_palette.text}},
        {near_white, {0xFEFEFE, 0x00FFB3, 0x070542, 0x75FFD4, 0x00D99A, near_white.accent}},
        {tray::dark_palette,
         {tray::dark_palette.background, 0x00FFB3, 0x070542, 0x75FFD4, 0x00D99A, tray::dark_palette.accent}},
    };
    for (const auto& [palette, c] : cases) {
        SCOPED_TRACE(c.background_word);
        pet->palette = palette;
        show([this] { return pet->button("Comprar", Action::Simulate{true}); });
        auto button = harness.find("Comprar");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->style.background, colour(c.background));
        EXPECT_EQ(button->text_style.color, colour(c.label));
        EXPECT_EQ(button->frame.size.height, 32);
        harness.mouse_move(button->centre());
        EXPECT_EQ(harness.find("Comprar")->style.background, colour(c.hover));
        harness.mouse_down(button->centre());
        EXPECT_EQ(harness.find("Comprar")->style.background, colour(c.pressed));
        // The release happens away from the button, so the press does not count as a click and
        // `Simulate` is not sent. The pointer then stays outside, which ends the hover before the
        // focus ring is checked.
        harness.mouse_up({1, 470});
        harness.mouse_move({1, 470});
        // The element's path forms its focus key. Setting the focus directly shows the ring
        // without a click, which would send the button's action.
        harness.window().core().focus("path:" + button->path, true);
        harness.frame();
        EXPECT_EQ(harness.find("Comprar")->style.border_width, (ui::Edges{2, 2, 2, 2}));
        EXPECT_EQ(harness.find("Comprar")->style.border_color, colour(c.ring));
    }
}

TEST_F(ControlView, DisabledControlsKeepTheirLabelButTakeNothing) {
    open();
    // Both actions would change the page if they got through, to the list editor and to the
    // alerts. That is why one look at the page after the loop is enough to show that neither click
    // was taken.
    show([this] {
        return ui::row()
            .gap(8)
            .child(pet->control("Editar", Action::EditList{}, false, true))
            .child(pet->button("Vender", Action::OpenAlerts{}, true));
    });
    for (const char* id : {"Editar", "Vender"}) {
        SCOPED_TRACE(id);
        auto found = harness.find(id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->text_style.color, colour(pet->palette.muted));
        EXPECT_EQ(found->frame.size.height, 32);
        EXPECT_FALSE(found->style.cursor);
        EXPECT_EQ(texts(id), std::vector<std::string>{id});
        // The background at rest is recorded first because it differs between the two: the button
        // has a surface colour of its own, so hovering is compared with each element's own state.
        const auto resting = found->style.background;
        harness.mouse_move(found->centre());
        EXPECT_EQ(harness.find(id)->style.background, resting) << "no hover tint";
        click(id);
    }
    EXPECT_EQ(harness.find("Vender")->style.background, colour(pet->palette.surface));
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
    // Neither disabled element may be a stop for the Tab key, so the focus has to remain with the
    // panel.
    harness.key("tab");
    EXPECT_EQ(harness.window().focused_key(), pet->focus.key()) << "nothing to focus";
}

TEST_F(ControlView, EachKindOfControlHasItsOwnLook) {
    open();
    const auto accent = colour(pet->palette.accent);
    struct Case {
        const char* name;
        std::function<ui::Element()> build;
        const char* id;
        std::optional<ui::Color> background;
        ui::Color text;
        float radius;
        bool underline;
        float text_size;
    };
    // The look follows from the action and the chosen flag, not from the label. "Listo" and
    // "Editar" are both plain, unchosen controls, yet `OpenWatchlist` gives the accent colour at
    // size 14 and `EditList` the secondary colour at size 13. An empty background means that none
    // is set, which is different from a transparent tint.
    const Case cases[] = {
        {"chosen period", [&] { return pet->control("7 días", Action::SetRange{history::Range::Week}, true); },
         "7 días", accent.with_alpha(0.12f), accent, 4, false, 13},
        {"other period", [&] { return pet->control("1 año", Action::SetRange{history::Range::Year}); }, "1 año",
         std::nullopt, colour(pet->palette.text), 4, false, 13},
        {"chosen tab", [&] { return pet->tab("Alertas", Action::OpenAlerts{}, true); }, "Alertas", std::nullopt, accent,
         0, true, 14},
        {"other tab", [&] { return pet->tab("Alertas", Action::OpenAlerts{}, false); }, "Alertas", std::nullopt,
         colour(pet->palette.secondary), 0, false, 14},
        {"page control outside the tab row", [&] { return pet->control("Listo", Action::OpenWatchlist{}); }, "Listo",
         std::nullopt, accent, 6, false, 14},
        {"chosen alert option", [&] { return pet->control("USD", Action::SetAlertCurrency{true}, true); }, "USD",
         colour(pet->palette.background), accent, 4, false, 14},
        {"other alert option", [&] { return pet->control("ARS", Action::SetAlertCurrency{false}); }, "ARS",
         std::nullopt, colour(pet->palette.muted), 4, false, 14},
        {"minor", [&] { return pet->control("Editar", Action::EditList{}); }, "Editar", std::nullopt,
         colour(pet->palette.secondary), 6, false, 13},
        {"step to price", [&] { return pet->control("+5 %", Action::StepAlertTarget{5}); }, "+5 %",
         accent.with_alpha(0.07f), accent, 6, false, 14},
        {"close", [&] { return pet->control("×", Action::TogglePanel{}); }, "×", std::nullopt,
         colour(pet->palette.secondary), 6, false, 20},
        {"chosen plain control",
         [&] {
             // A chosen control whose action has no look of its own is marked as a tab is: accent
             // text, square corners and an underline.
             return pet->control("Lumo", Action::Favorite{FavoriteAction::ChooseList, 0}, true);
         },
         "Lumo", std::nullopt, accent, 0, true, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.build);
        auto found = harness.find(c.id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->style.background, c.background);
        EXPECT_EQ(found->text_style.color, c.text);
        EXPECT_EQ(found->style.radius.top_left, c.radius);
        EXPECT_EQ(found->text_style.size, c.text_size);
        EXPECT_EQ(found->text_style.weight, 600);
        auto underline = harness.find(std::string("stage/") + c.id + "/underline");
        // Checked in both directions, so an underline on an unchosen tab fails as well as a
        // missing one on a chosen tab.
        EXPECT_EQ(underline.has_value(), c.underline);
        if (underline) {
            EXPECT_EQ(underline->frame.size.height, 2);
            // Equal bottom edges and equal widths mean that the line runs along the whole foot of
            // the control, inside its frame.
            EXPECT_EQ(underline->frame.bottom(), found->frame.bottom());
            EXPECT_EQ(underline->frame.size.width, found->frame.size.width);
        }
    }
}

TEST_F(ControlView, IconsAndSpecialControlsAnnounceWhatTheyDo) {
    open();
    // The labels name the ticker, which is the second part of the key: "NYSE:SPY:USD:ETF" is
    // announced as SPY and "BCBA:GGAL:ARS:ACCION" as GGAL.
    pet->book.selected = "NYSE:SPY:USD:ETF";
    book::Rule portfolio{.key = "", .target = decimal::Decimal(5), .metric = book::Metric::Portfolio};
    book::Rule spy{.key = "NYSE:SPY:USD:ETF", .target = decimal::Decimal(700)};
    // The order matters, since `RemoveAlert` carries a position in this list: 0 is the portfolio
    // rule, which has an empty key, and 1 is the rule for SPY.
    pet->book.alerts = {portfolio, spy};
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* label;
        Action action;
        const char* id;
        std::string expected;
    };
    // The cases share one Pet and run in order. `form_key`, once set, wins over the selected key
    // and stays set, so the case for the selected key has to come before it.
    const Case cases[] = {
        {"clear", [] {}, "×", Action::ClearInput{}, "clear-input", "Borrar texto"},
        {"close", [] {}, "×", Action::TogglePanel{}, "×", "Cerrar panel"},
        {"new alert for the selected key", [] {}, "Crear alerta", Action::NewAlert{}, "Crear alerta",
         "Crear alerta para SPY"},
        {"new alert for the form's key", [&] { pet->workspace.form_key = "BCBA:GGAL:ARS:ACCION"; }, "Crear alerta",
         Action::NewAlert{}, "Crear alerta", "Crear alerta para GGAL"},
        {"step to price", [] {}, "700,00", Action::StepAlertTarget{0}, "700,00",
         "Fijar el objetivo en el precio actual 700,00"},
        {"remove a portfolio rule", [] {}, "×", Action::RemoveAlert{0}, "×",
         "Quitar alerta de cartera · " + portfolio.description()},
        {"remove a key's rule", [] {}, "×", Action::RemoveAlert{1}, "×", "Quitar alerta de SPY · " + spy.description()},
        {"anything else", [] {}, "Editar", Action::EditList{}, "Editar", "Editar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        show([&] { return pet->control(c.label, c.action); });
        // A control is found by its label, except the one that clears the input: its "×" is found
        // as "clear-input".
        auto found = harness.find(c.id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->label, c.expected);
    }
}

TEST_F(ControlView, OcultarAndPlusLookAndAct) {
    open();
    pet->workspace.message = "Aviso";
    // The message set above is what makes the header draw "dismiss", so both small controls can be
    // tried in one view.
    show([this] { return ui::row().child(pet->header()).child(pet->add_symbol_button()); });
    auto plus = harness.find("add-symbol");
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->frame.size, (ui::Size{28, 28}));
    EXPECT_EQ(plus->label, "Agregar un símbolo a mi lista");
    harness.mouse_move(plus->centre());
    EXPECT_EQ(harness.find("add-symbol")->style.background, colour(pet->palette.accent).with_alpha(0.10f));
    auto dismiss = harness.find("dismiss");
    ASSERT_TRUE(dismiss);
    harness.mouse_move(dismiss->centre());
    // The pointer is held down here, so the stronger pressed tint of 0.16 is expected; hovering
    // over "+" gives 0.10.
    harness.mouse_down(dismiss->centre());
    EXPECT_EQ(harness.find("dismiss")->style.background, colour(pet->palette.accent).with_alpha(0.16f));
    harness.mouse_up(dismiss->centre());
    EXPECT_TRUE(pet->workspace.message.empty());
    EXPECT_EQ(pet->page, PanelPage::Watchlist) << "Ocultar sends no action";

    // One click both opens the list editor and puts it in adding mode, and it counts as a single
    // change of page.
    click("add-symbol");
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
    EXPECT_TRUE(pet->workspace.adding);
    EXPECT_EQ(pet->workspace.page_flips, 1u);
}

TEST_F(ControlView, ButtonsFireAfterAnyTravelInsideThemButTabsDoNot) {
    open();
    show([this] {
        return ui::row()
            .width(300)
            .child(pet->button("Ver alertas", Action::OpenAlerts{}))
            .child(pet->tab("Movimientos", Action::OpenActivity{}, false));
    });
    auto button = harness.find("Ver alertas");
    ASSERT_TRUE(button);
    // Starting 4 points from the left edge leaves room for 10 points of travel inside the button.
    // The same distance on the tab below is past what a tab accepts as a click, so the page stays
    // on the alerts.
    press_release({button->frame.left() + 4, button->centre().y}, 10);
    EXPECT_EQ(pet->page, PanelPage::Alerts);
    EXPECT_EQ(pet->workspace.page_flips, 1u);
    auto tab = harness.find("Movimientos");
    press_release({tab->frame.left() + 4, tab->centre().y}, 10);
    EXPECT_EQ(pet->page, PanelPage::Alerts);
}

} // namespace

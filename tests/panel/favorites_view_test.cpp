// The favourites page's ten stages as drawn: texts, ids, labels, numbering and colours through
// the element tree, clicks through the framework's dispatch, and a picture of each stage.
#include "src/panel.h"

#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;
using favorite_sync::Item;
using favorite_sync::List;

// The three lists give the row labels a plural, a singular and an empty count. BTC sits in the
// middle of the first so that an item without a remove button has others on both sides.
struct FavoritesView : PanelView {
    const std::vector<List> broker{{"fav-1", "Mis favoritos", {{"GGAL", "BCBA"}, {"BTC", "Cripto"}, {"SPY", "NYSE"}}},
                                   {"fav-2", "Tecnología", {{"NVDA", "NASDAQ"}}},
                                   {"fav-3", "Vacía", {}}};

    // The page in a stage, with the worker set aside so that no report moves it on.
    void show(FavoriteStage stage, std::vector<List> lists) {
        // Opens the panel only the first time; later calls in the same test reuse it and keep
        // settings such as the theme.
        if (!pet) open();
        act(Action::OpenWatchlist{});
        // Set before the page opens, because the draft is copied from these keys at that moment.
        pet->book.keys = {"BCBA:GGAL::", "NYSE:SPY:USD:ETF", "BTC"};
        act(Action::Favorite{FavoriteAction::Open});
        pet->favorite_sync = favorite_sync::FavoriteSync{};
        // Lists and stage are written after the Open action, since opening starts the page afresh
        // and would overwrite them. The redraw has to come last for the element tree to show them.
        pet->favorites.lists = std::move(lists);
        pet->favorites.stage = stage;
        redraw();
    }
    // Goes through the real ChooseList action rather than writing the Changes stage, so that the
    // choice and the proposed plan are set by the page itself. With the keys of show() the plan
    // starts empty.
    void changes_of(std::size_t list) {
        show(FavoriteStage::ChooseList, broker);
        act(Action::Favorite{FavoriteAction::ChooseList, list});
    }
    panel::favorites::Manager& m() { return pet->favorites; }
    bool has(std::string_view id) { return harness.find(id).has_value(); }
    // A missing element yields a text that no label has, so a comparison fails readably instead of
    // reading an empty optional.
    std::string label(std::string_view id) {
        auto found = harness.find(id);
        return found ? found->label : "(missing)";
    }
};

// Loading and Preparing can be cancelled, while Saving has no such button, in line with Volver
// staying put in that stage.
TEST_F(FavoritesView, WaitingStagesAndTheirWayOut) {
    show(FavoriteStage::Loading, {});
    EXPECT_TRUE(harness.find_text("Buscando tus listas en WEZ…"));
    EXPECT_TRUE(harness.find_text("Solo lectura: todavía no cambia nada."));
    EXPECT_TRUE(has("Cancelar"));
    click("Cancelar");
    EXPECT_EQ(pet->page, PanelPage::ListEditor) << "Cancelar leaves for the list editor";

    show(FavoriteStage::Preparing, {});
    EXPECT_TRUE(harness.find_text("Preparando la revisión…"));
    EXPECT_TRUE(has("Cancelar"));
    show(FavoriteStage::Saving, {});
    EXPECT_TRUE(harness.find_text("Guardando en WEZ…"));
    EXPECT_TRUE(harness.find_text("Esperá a que termine antes de cerrar Lumo."));
    EXPECT_FALSE(has("Cancelar")) << "saving has no way out";
}

// The expected values follow a wave of 900 ms around 0.5 with a swing of 0.2: up to 0.7 after a
// quarter (225 ms), down to 0.3 after three quarters (675 ms) and back at 0.5 after a full turn.
TEST_F(FavoritesView, TheWaitingDotPulsesUnlessMotionIsReduced) {
    show(FavoriteStage::Loading, {});
    struct Step {
        std::chrono::milliseconds at;
        float opacity;
    };
    const Step steps[] = {{0ms, 0.5f}, {225ms, 0.7f}, {675ms, 0.3f}, {900ms, 0.5f}};
    auto start = harness.app().now();
    for (const auto& s : steps) {
        // Each step is an offset from the start, so only the time still missing is advanced. From
        // 225 ms to 675 ms, for example, that is 450 ms.
        harness.advance(std::chrono::duration_cast<std::chrono::milliseconds>(start + s.at - harness.app().now()));
        auto dot = harness.find("favorite-dot");
        ASSERT_TRUE(dot);
        EXPECT_NEAR(dot->style.opacity, s.opacity, 0.01) << s.at.count() << " ms";
    }
    // Reduced motion holds the dot at full opacity. The clock moves another quarter period, to
    // where the pulse would stand at 0.7, so a dot that still moved would be noticed.
    act(Action::ToggleReduceMotion{});
    harness.advance(225ms);
    EXPECT_EQ(harness.find("favorite-dot")->style.opacity, 1.f);
}

TEST_F(FavoritesView, ProblemsShowTheMessageAndOfferARetry) {
    show(FavoriteStage::LoadFailed, {});
    // Written after show(), so the drawn tree does not have it yet and needs the redraw that
    // follows.
    m().problem = "No pude leer los favoritos de WEZ.";
    redraw();
    auto problem = harness.find_text("No pude leer los favoritos de WEZ.");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text_style.color, colour(pet->palette.fall));
    EXPECT_TRUE(harness.find_text("No pude abrir tus favoritos"));
    click("Reintentar");
    EXPECT_EQ(m().stage, FavoriteStage::Loading);
    // The handle was idle after show(), so the busy flag can only come from the retry.
    EXPECT_TRUE(pet->favorite_sync.busy) << "the lists are read again";

    // Unconfirmed offers two ways on: reading the broker's lists again, or Volver, which from this
    // stage leaves the page instead of returning to the changes.
    show(FavoriteStage::Unconfirmed, {});
    EXPECT_TRUE(harness.find_text("Guardado sin confirmar"));
    EXPECT_TRUE(has("Ver listas de WEZ"));
    click("Volver");
    EXPECT_EQ(pet->page, PanelPage::ListEditor);
}

// A row is chosen with the keyboard and the create button with the pointer, so both ways of
// reaching an action are covered. The count in a row's label uses the same wording as the other
// symbol counts.
TEST_F(FavoritesView, ListRowsChooseByPointerAndKeyboard) {
    show(FavoriteStage::ChooseList, broker);
    EXPECT_TRUE(harness.find_text("Elegí una lista de WEZ"));
    EXPECT_EQ(label("favorite-list-0"), "Elegir Mis favoritos, 3 símbolos");
    EXPECT_EQ(label("favorite-list-1"), "Elegir Tecnología, 1 símbolo");
    EXPECT_EQ(label("favorite-list-2"), "Elegir Vacía, Sin símbolos");
    EXPECT_EQ(label("favorite-create"), "Crear una lista nueva en WEZ");
    activate("favorite-list-1");
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_EQ(m().choice, 1u);
    show(FavoriteStage::ChooseList, broker);
    click("favorite-create");
    EXPECT_EQ(m().stage, FavoriteStage::NameList);
    // With broker lists the way out reads Volver, because it leads back to the choice. Without any
    // it reads Cancelar and leaves the page.
    EXPECT_TRUE(has("Volver"));
}

TEST_F(FavoritesView, NamingWithoutBrokerListsSaysSo) {
    show(FavoriteStage::NameList, {});
    EXPECT_TRUE(has("Cancelar"));
    EXPECT_TRUE(harness.find_text("Todavía no tenés listas en WEZ. Si no escribís un nombre, se llama Lumo."));
    // The entry is still blank, so Continuar takes the default name. No broker list can clash with
    // it here.
    click("Continuar");
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_EQ(m().name, "Lumo");
    EXPECT_TRUE(harness.find_text("Cambios · lista nueva"));
    // A new list has nothing on the broker's side yet, so the section of listed items is left out
    // altogether, not drawn with a zero.
    EXPECT_FALSE(harness.find_text("Ya en WEZ · 0"));
    EXPECT_TRUE(harness.find_text("Lumo")) << "the bar names the new list";
}

// The number in an element's id is the position its action receives, so the ids have to follow the
// same order as the plan: additions first, then removals, with kept and local-only items counted
// separately.
TEST_F(FavoritesView, ChangesAreNumberedAcrossAdditionsAndRemovals) {
    changes_of(0);
    EXPECT_TRUE(harness.find_text("Todavía no hay cambios para enviar."));
    auto review = harness.find("Revisar");
    ASSERT_TRUE(review);
    // An empty plan cannot be sent, and the button shows it by using the disabled background of
    // the primary style.
    EXPECT_EQ(review->style.background, colour(panel::primary(pet->palette).disabled_background));
    // The plan and the draft are written directly, which changes nothing on screen until the
    // redraw. PEP goes only into the draft, which makes it the single local-only item.
    m().add = {{"KO", "NYSE"}, {"AMD", "NASDAQ"}};
    m().remove = {{"GGAL", "BCBA"}};
    pet->workspace.draft.push_back("NYSE:PEP::");
    redraw();
    EXPECT_EQ(label("favorite-discard-0"), "Descartar la alta de KO");
    EXPECT_EQ(label("favorite-discard-1"), "Descartar la alta de AMD");
    EXPECT_EQ(label("favorite-discard-2"), "Descartar la baja de GGAL");
    EXPECT_TRUE(harness.find_text("NYSE · Alta"));
    EXPECT_TRUE(harness.find_text("BCBA · Baja"));
    auto minus = harness.find_text("−");
    ASSERT_TRUE(minus);
    EXPECT_EQ(minus->text_style.color, colour(pet->palette.fall));
    // The list has three items and GGAL is planned for removal, which leaves BTC at 0 and SPY at
    // 1.
    EXPECT_TRUE(harness.find_text("Ya en WEZ · 2"));
    EXPECT_FALSE(has("favorite-remove-0")) << "a crypto item cannot be removed";
    EXPECT_EQ(label("favorite-remove-1"), "Quitar SPY de la lista de WEZ") << "its number still counts";
    EXPECT_TRUE(harness.find_text("Solo en Lumo · 1"));
    EXPECT_EQ(label("favorite-include-0"), "Agregar PEP a la lista de WEZ");
    EXPECT_EQ(label("favorite-include-all"), "Agregar a WEZ todos los símbolos que solo están en Lumo");

    // Two additions come first, so 2 is the removal of GGAL. Discarding it puts GGAL back at the
    // head of the kept items and moves SPY from 1 to 2, the number clicked next.
    click("favorite-discard-2");
    EXPECT_TRUE(m().remove.empty());
    harness.scroll(harness.find("favorite-changes")->centre(), {0, 400}); // the rest lies below the fold
    click("favorite-remove-2");
    EXPECT_EQ(m().remove, (std::vector<Item>{{"SPY", "NYSE"}})) << "GGAL is kept again, first";
    // PEP is still number 0: KO and AMD are additions that the draft lacks, and SPY remains on the
    // broker's list though planned for removal, so none of them counts as local only.
    click("favorite-include-0");
    EXPECT_EQ(m().add.back(), (Item{"PEP", "NYSE"}));
    // Scrolls back the other way before the ticker button is clicked, since a click needs its
    // target in view.
    harness.scroll(harness.find("favorite-changes")->centre(), {0, -800});
    click("favorite-ticker");
    EXPECT_EQ(m().stage, FavoriteStage::AddTicker);
}

TEST_F(FavoritesView, AddingByTickerChoosesAMarketAndNeedsAName) {
    changes_of(0);
    click("favorite-ticker");
    EXPECT_TRUE(harness.find_text("Agregar por ticker"));
    EXPECT_EQ(label("favorite-market-2"), "Mercado NYSE");
    // The first market is preselected and marked by the accent colour on its border.
    auto chosen = harness.find("favorite-market-0");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->style.border_color, colour(pet->palette.accent));
    EXPECT_TRUE(harness.find_text("BCBA")) << "the entry's trailing label";
    // Blanks alone count as no ticker, so the button is drawn disabled. The entry is written
    // directly and therefore needs a redraw.
    pet->workspace.input = "   ";
    redraw();
    auto add = harness.find("Agregar");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->style.background, colour(panel::primary(pet->palette).disabled_background)) << "blank entry";
    // Changing the market does not leave the stage. The ticker is typed afterwards in lower case,
    // and the planned item comes out as KO on NYSE, which the chosen list does not hold yet.
    click("favorite-market-2");
    EXPECT_EQ(m().market, 2);
    pet->workspace.input = "ko";
    redraw();
    click("Agregar");
    EXPECT_EQ(m().stage, FavoriteStage::Changes);
    EXPECT_EQ(m().add, (std::vector<Item>{{"KO", "NYSE"}}));
}

TEST_F(FavoritesView, ReviewCountsTheMergedListAndConfirmsOnlyByPointer) {
    changes_of(0);
    // Draft and preview are set apart from the manager's own plan, which is empty here. The tally
    // of two additions and one removal can therefore only come from the preview.
    pet->workspace.draft = {"BCBA:GGAL::", "NYSE:SPY:USD:ETF", "BTC", "NYSE:PEP::", "NYSE:KO::"};
    m().stage = FavoriteStage::Review;
    m().preview = favorite_sync::Preview{"t", "Mis favoritos", {{"KO", "NYSE"}, {"AMD", "NASDAQ"}}, {{"GGAL", "BCBA"}}};
    // The confirm checks the preview's age, so the arrival time has to be current for the click
    // below to count.
    m().previewed_at = harness.app().now();
    redraw();
    EXPECT_TRUE(harness.find_text("En WEZ · Mis favoritos"));
    EXPECT_TRUE(harness.find_text("2 altas · 1 baja"));
    EXPECT_TRUE(harness.find_text("En Lumo · 5 símbolos")) << "GGAL goes, AMD comes, KO is there already";
    EXPECT_TRUE(harness.find_text("2 quedan solo en Lumo")) << "BTC and PEP: KO is added, SPY listed, GGAL removed";
    auto confirm = harness.find("favorite-confirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->label, "Guardar los cambios en WEZ");
    EXPECT_EQ(confirm->style.background, colour(0x2309D6));
    EXPECT_EQ(confirm->text_style.color, colour(0xFFFFFF));

    // The keyboard goes first because it must change nothing: the same review is then confirmed by
    // the pointer. The handle has been idle since show(), so it accepts the confirm.
    activate("favorite-confirm");
    EXPECT_EQ(m().stage, FavoriteStage::Review) << "the keyboard does not confirm";
    EXPECT_FALSE(pet->favorite_sync.confirming);
    click("favorite-confirm");
    EXPECT_EQ(m().stage, FavoriteStage::Saving);
    EXPECT_TRUE(pet->favorite_sync.confirming);
}

TEST_F(FavoritesView, TheConfirmButtonIsGreenWithNavyTextWhenDark) {
    // The panel has to exist before the theme can be set, and show() then finds it open and does
    // not open another.
    open();
    act(Action::SetTheme{tray::Theme::Dark});
    changes_of(1);
    m().stage = FavoriteStage::Review;
    // Without a choice the review treats the target as a new list and adds "(lista nueva)" to its
    // name.
    m().choice.reset();
    m().preview = favorite_sync::Preview{"t", "Nueva", {{"NVDA", "NASDAQ"}}, {}};
    redraw();
    EXPECT_TRUE(harness.find_text("En WEZ · Nueva (lista nueva)"));
    auto confirm = harness.find("favorite-confirm");
    ASSERT_TRUE(confirm);
    // The confirm button is held to fixed colours rather than to palette entries, and they differ
    // from those expected in the light appearance.
    EXPECT_EQ(confirm->style.background, colour(0x00FFB3));
    EXPECT_EQ(confirm->text_style.color, colour(0x070542));
}

// One picture of every stage in both appearances.
TEST_F(FavoritesView, Pictures) {
    // Each stage with a text or an element it shows, and the filled button that moves it on,
    // where it has one.
    struct Stage {
        // The name becomes part of the picture's file name. A null in one of the pointers below
        // skips its check, and element may be left out of a row because it defaults to null.
        const char* name;
        FavoriteStage stage;
        const char* shown;
        const char* filled;
        const char* element = nullptr;
    };
    const Stage stages[] = {
        {"loading", FavoriteStage::Loading, "Buscando tus listas en WEZ…", nullptr},
        {"load-failed", FavoriteStage::LoadFailed, "No pude abrir tus favoritos", "Reintentar"},
        {"choose-list", FavoriteStage::ChooseList, nullptr, nullptr, "favorite-list-0"},
        {"name-list", FavoriteStage::NameList, nullptr, "Continuar"},
        {"changes", FavoriteStage::Changes, nullptr, "Revisar"},
        {"add-ticker", FavoriteStage::AddTicker, nullptr, "Agregar"},
        {"preparing", FavoriteStage::Preparing, "Preparando la revisión…", nullptr},
        {"review", FavoriteStage::Review, nullptr, "favorite-confirm"},
        {"saving", FavoriteStage::Saving, "Guardando en WEZ…", nullptr},
        {"unconfirmed", FavoriteStage::Unconfirmed, "Guardado sin confirmar", "Ver listas de WEZ"},
    };
    open();
    for (const char* appearance : {"light", "dark"}) {
        // The theme is set once per appearance and lasts through the ten stages, as show() reuses
        // the open panel. That makes twenty pictures.
        act(Action::SetTheme{std::string_view(appearance) == "dark" ? tray::Theme::Dark : tray::Theme::Light});
        for (const auto& s : stages) {
            SCOPED_TRACE(s.name);
            // Comes before the assignments below: opening the page anew would throw away a plan or
            // draft written earlier.
            show(s.stage, broker);
            auto& f = m();
            // The stage was written directly, so no ChooseList action has set a choice, and
            // without one the page would be drawn as for a new list.
            f.choice = 0;
            // The worker's own message for the stage its failure leads to.
            if (s.stage == FavoriteStage::LoadFailed) f.problem = favorite_sync::load_failed;
            if (s.stage == FavoriteStage::Unconfirmed) f.problem = favorite_sync::confirm_unverified;
            f.add = {{"KO", "NYSE"}, {"AMD", "NASDAQ"}};
            f.remove = {{"GGAL", "BCBA"}};
            f.preview = favorite_sync::Preview{"t", "Mis favoritos", f.add, f.remove};
            // GGAL is missing because it is planned for removal, and PEP is there to fill the
            // section of items known only locally.
            pet->workspace.draft = {"NYSE:SPY:USD:ETF", "BTC", "NYSE:PEP::"};
            // With a blank entry the Agregar button would be drawn disabled, and this stage is
            // expected to show it filled.
            if (s.stage == FavoriteStage::AddTicker) pet->workspace.input = "KO";
            redraw();
            if (s.shown) {
                EXPECT_TRUE(harness.find_text(s.shown)) << s.shown;
            }
            // The id names the button that moves the stage on. Waiting stages and the list choice
            // have none.
            if (s.filled) expect_painted(s.filled);
            if (s.element) {
                EXPECT_TRUE(harness.find(s.element)) << s.element;
            }
            // Stage and appearance together keep the names apart, as in
            // "favorites-choose-list-dark".
            shot(std::string("favorites-") + s.name + "-" + appearance);
        }
    }
}

} // namespace

// The "Movimientos" page in the open panel, with Pet as the root of the window: what the
// watcher reports reaches the page through Pet's own tick, and the page is read back from the
// element tree and the painted pixels.
#include "src/main.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "src/panel.h"
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

// Rows are numbered from 0 in the order the movements were sent. The tests add paths such as
// "/text/top/title" or "/lead" to this id to reach one part of a row.
std::string row_id(std::size_t index) { return "activity-items/activity-" + std::to_string(index); }

struct ActivityPage : PanelView {
    // The panel is open when a test begins, but not yet on the activity page: each test decides
    // whether its reports come before or after open_activity.
    void SetUp() override {
        PanelView::SetUp();
        open();
    }

    // The watcher's report, taken in by Pet's next tick.
    void report(watcher::Event event) {
        to_pet->send(std::move(event));
        // Pet reads its channel on a tick, so the harness clock has to move before the new state
        // can be seen; a lookup made straight after send would read the old tree.
        harness.advance(50ms);
    }
    void account(watcher::Account state) { report({watcher::Event::Account{std::move(state)}}); }
    // The account state and the movements are separate reports. Connected goes first; alone it
    // gives the "Sin movimientos" notice, which the second report replaces with rows unless the
    // vector is empty.
    void connected(std::vector<watcher::RecentActivity> rows) {
        account({watcher::Account::Connected{}});
        report({watcher::Event::Recent{std::move(rows)}});
    }
    void open_activity() {
        click("tabs/Movimientos");
        harness.advance(200ms); // past the page fade
        // A failed ASSERT here ends only this helper, not the test that called it, so the checks
        // that follow it still run and fail in their turn.
        ASSERT_EQ(pet->page, PanelPage::Activity);
    }
    // A missing element yields a text that names its id. The failure then shows which path was
    // absent, and an absent element cannot pass where the expected text is empty.
    std::string text_of(const std::string& id) {
        const auto found = harness.find(id);
        return found ? found->text : "<missing " + id + ">";
    }
};

// The notice when there is nothing to list

struct EmptyCase {
    const char* name;
    bool paused;
    // Without a value no account report is sent at all, which leaves Pet as it is before the
    // watcher's first read.
    std::optional<watcher::Account> account;
    const char* title;
    const char* message;
};
// The first and fourth cases carry the same error and differ only in the pause, which shows that
// the pause is what decides the notice.
const EmptyCase empty_cases[] = {
    {"paused wins over an error", true, watcher::Account{watcher::Account::Error{"Renová el token de WEZ"}},
     "Seguimiento en pausa", "Reanudalo para ver tu actividad."},
    {"paused before any read", true, std::nullopt, "Seguimiento en pausa", "Reanudalo para ver tu actividad."},
    {"no read yet", false, std::nullopt, "Consultando tu cuenta…", "Buscando movimientos recientes."},
    {"a failed read", false, watcher::Account{watcher::Account::Error{"Renová el token de WEZ"}}, "Sin conexión",
     "Renová el token de WEZ"},
    {"connected without movements", false, watcher::Account{watcher::Account::Connected{}}, "Sin movimientos",
     "No hubo actividad en los últimos 7 días."},
    {"unlinked", false, watcher::Account{watcher::Account::Unlinked{}}, "Cuenta sin vincular",
     "Vinculá tu cuenta de WEZ para ver tus movimientos."},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// EmptyCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const EmptyCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface only adds GetParam. TestWithParam would bring in a second testing::Test base
// beside the one that ActivityPage already has.
struct ActivityEmpty : ActivityPage, testing::WithParamInterface<EmptyCase> {};

TEST_P(ActivityEmpty, SaysWhyThereIsNothingToList) {
    const auto& c = GetParam();
    // The account is reported before the pause, so in the first case Pet already holds the error
    // when tracking stops.
    if (c.account) account(*c.account);
    if (c.paused) pet->action(Action::TogglePause{}, harness.window());
    open_activity();

    EXPECT_FALSE(harness.find("activity-items"));
    EXPECT_EQ(text_inside("notice-title"), c.title);
    EXPECT_EQ(text_inside("notice-message"), c.message);
    const auto title = text_in("notice-title");
    const auto message = text_in("notice-message");
    // Both are optionals that are dereferenced below, so the test has to stop here if either text
    // is missing.
    ASSERT_TRUE(title && message);
    EXPECT_EQ(title->text_style.weight, 600);
    EXPECT_EQ(message->text_style.color, ui::rgb(pet->palette.muted));
    // Centred in the page, the message under the title.
    const auto page = harness.find("page");
    ASSERT_TRUE(page);
    EXPECT_NEAR(title->centre().x, page->centre().x, 1);
    EXPECT_NEAR(message->centre().x, page->centre().x, 1);
    EXPECT_GE(message->frame.top(), title->frame.bottom());
    // Title and message are centred as one block: with the title's top at 200 and the message's
    // bottom at 260, the page's centre must lie within 1 of 230.
    EXPECT_NEAR((title->frame.top() + message->frame.bottom()) / 2, page->centre().y, 1);
}

// Each case becomes a test of its own with a fresh fixture, its name ending in the index of its
// row, 0 to 5.
INSTANTIATE_TEST_SUITE_P(Cases, ActivityEmpty, testing::ValuesIn(empty_cases));

TEST_F(ActivityPage, MovementsAlreadyReceivedStayListedWhilePaused) {
    connected({{"Depósito de pesos", "Completado · ARS", "02/03"}});
    // The pause comes after a movement was received, unlike in the empty cases: the pause notice
    // stands in for an empty list and does not hide a filled one.
    pet->action(Action::TogglePause{}, harness.window());
    open_activity();
    EXPECT_EQ(text_of(row_id(0) + "/text/top/title"), "Depósito de pesos");
}

// The rows

struct StatusCase {
    const char* detail;
    const char* status;
    const char* currency;
    // A pointer to a palette member instead of a colour: the table exists before any Pet does, and
    // the colour is looked up in the palette Pet is using when the row is checked.
    std::uint32_t tray::Palette::*colour;
    // True for a dot drawn as an outline without a fill, false for a filled dot without an
    // outline.
    bool ring;
};
const StatusCase status_cases[] = {
    {"Ejecutado · ARS", "Ejecutado", "ARS", &tray::Palette::rise, false},
    {"Completado · USD", "Completado", "USD", &tray::Palette::rise, false},
    {"Finalizado", "Finalizado", "", &tray::Palette::rise, false},
    {"Rechazado · ARS", "Rechazado", "ARS", &tray::Palette::fall, false},
    {"Pendiente · ARS", "Pendiente", "ARS", &tray::Palette::text, true},
    {"Ejecución parcial", "Ejecución parcial", "", &tray::Palette::text, true},
    // Only ARS and USD count as a currency; otherwise the whole detail is the status.
    {"Ejecutado · EUR", "Ejecutado · EUR", "", &tray::Palette::muted, false},
    {"Ejecutado · ars", "Ejecutado · ars", "", &tray::Palette::muted, false},
    // The last separator splits, and the comparison is exact.
    {"Pendiente · Ejecutado · USD", "Pendiente · Ejecutado", "USD", &tray::Palette::muted, false},
    {"ejecutado · ARS", "ejecutado", "ARS", &tray::Palette::muted, false},
    {"Ejecutado parcialmente", "Ejecutado parcialmente", "", &tray::Palette::muted, false},
    {"Ejecutado·ARS", "Ejecutado·ARS", "", &tray::Palette::muted, false},
    {"", "", "", &tray::Palette::muted, false},
};

TEST_F(ActivityPage, StatusIsColouredByMeaningWithTheCurrencySplitOff) {
    // The page is opened once, before any rows. Each batch below then replaces the one before it
    // on the page already shown.
    open_activity();
    // Four rows fit the page at a time.
    for (std::size_t first = 0; first < std::size(status_cases); first += 4) {
        std::vector<watcher::RecentActivity> rows;
        // The 13 cases go in batches of 4, 4, 4 and 1: at first = 12 the bound is min(16, 13) =
        // 13, so the last batch holds a single row.
        for (std::size_t i = first; i < std::min(first + 4, std::size(status_cases)); ++i)
            rows.push_back({"Depósito de pesos", status_cases[i].detail, "03/03"});
        // The vector is passed by value and so copied, which keeps rows usable as the bound of the
        // loop below.
        connected(rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Row i of the batch belongs to case first + i: in the batch that starts at 4, row 1
            // is case 5, "Ejecución parcial".
            const auto& c = status_cases[first + i];
            SCOPED_TRACE(c.detail);
            const std::string row = row_id(i);
            const ui::Color colour = ui::rgb(pet->palette.*c.colour);
            EXPECT_EQ(text_of(row + "/text/top/status/status-text"), c.status);
            EXPECT_EQ(text_inside(row + "/text/bottom/currency"), c.currency);
            EXPECT_EQ(text_inside(row + "/text/bottom/date"), "03/03");
            const auto status = harness.find(row + "/text/top/status/status-text");
            const auto dot = harness.find(row + "/text/top/status/dot");
            ASSERT_TRUE(status && dot);
            EXPECT_EQ(status->text_style.color, colour);
            EXPECT_FLOAT_EQ(status->text_style.size, 13);
            EXPECT_EQ(dot->frame.size, (ui::Size{6, 6}));
            // Each branch checks the fill as well as the border, so a dot that is both filled and
            // outlined fails whichever kind was expected.
            if (c.ring) {
                EXPECT_FALSE(dot->style.background);
                EXPECT_EQ(dot->style.border_width, (ui::Edges{1, 1, 1, 1}));
                EXPECT_EQ(dot->style.border_color, colour);
            } else {
                EXPECT_EQ(dot->style.background, colour);
                EXPECT_EQ(dot->style.border_width, ui::Edges{});
            }
        }
    }
}

TEST_F(ActivityPage, RowsKeepTheirOrderAndOneHeightWithALineBetweenThem) {
    connected({{"Compra de GGAL", "Ejecutado · ARS", "04/03"},
               {"Venta de AAPL", "Pendiente · USD", "03/03"},
               {"Depósito de pesos", "Completado · ARS", "02/03"}});
    open_activity();
    const auto caption = harness.find_text("Últimos 7 días");
    ASSERT_TRUE(caption);
    EXPECT_FLOAT_EQ(caption->text_style.size, 12);
    EXPECT_EQ(caption->text_style.color, ui::rgb(pet->palette.muted));

    const char* titles[] = {"Compra de GGAL", "Venta de AAPL", "Depósito de pesos"};
    // Empty for the first row. Each later row is compared with the one before it, which makes all
    // three heights equal without fixing a number.
    std::optional<float> height;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto row = harness.find(row_id(i));
        ASSERT_TRUE(row);
        EXPECT_EQ(text_of(row_id(i) + "/text/top/title"), titles[i]);
        if (i == 0) {
            EXPECT_EQ(row->style.padding, (ui::Edges{8, 16, 8, 16}));
            EXPECT_EQ(row->style.border_width, ui::Edges{});
        } else {
            // The dividing line is the row's own top border. Its 1 pixel is taken from the
            // padding, 7 + 1 = 8, so the content starts as far down as in the first row and the
            // heights stay equal.
            EXPECT_EQ(row->style.padding, (ui::Edges{7, 16, 8, 16}));
            EXPECT_EQ(row->style.border_width, (ui::Edges{1, 0, 0, 0}));
            EXPECT_EQ(row->style.border_color, ui::rgb(pet->palette.border));
        }
        if (height) {
            EXPECT_EQ(row->frame.size.height, *height);
        }
        height = row->frame.size.height;
        const auto date = text_in(row_id(i) + "/text/bottom/date");
        ASSERT_TRUE(date);
        EXPECT_FLOAT_EQ(date->text_style.size, 12);
        EXPECT_FLOAT_EQ(date->text_style.line_height, 16);
        EXPECT_EQ(date->text_style.color, ui::rgb(pet->palette.muted));
        // The 16 is the row's right padding, so the date has to end at the content's edge, give or
        // take half a pixel.
        EXPECT_NEAR(date->frame.right(), row->frame.right() - 16, 0.5) << "the date sits at the right";
    }
}

TEST_F(ActivityPage, MovementsArrivingWhileShownDoNotFadeThePageAgain) {
    // Opening waits out the page's own fade while the notice is showing, so a fade seen afterwards
    // could only come from the change to the list.
    open_activity();
    connected({{"Depósito de pesos", "Completado · ARS", "02/03"}});
    const auto body = first_child("page");
    ASSERT_TRUE(body && harness.find("activity-items"));
    // Only 50 ms have passed since the movements arrived, against the 200 ms that open_activity
    // allows for a fade, so a fade started by them could still show here.
    EXPECT_EQ(body->style.opacity, 1);
}

TEST_F(ActivityPage, OddTextsAreClampedNotFatal) {
    // 10 + 10,000 bytes, with no space in the long run where a line could break. The status gets a
    // run of the same length, so both texts press on the row's width.
    const std::string long_title = "Compra de " + std::string(10000, 'x');
    const std::string long_error(10000, 'e');
    connected({{long_title, std::string(10000, 'P'), "04/03"}, {"Compra de ", "Ejecutado · ARS", ""}});
    open_activity();
    const auto title = harness.find(row_id(0) + "/text/top/title");
    ASSERT_TRUE(title);
    // The title may wrap once; the rest of it must be cut and not make the row taller.
    EXPECT_LE(title->lines.size(), 2u);
    const auto row = harness.find(row_id(0));
    ASSERT_TRUE(row);
    // 352 is the width of the panel's image: the long texts must not push the row beyond it.
    EXPECT_LE(row->frame.right(), 352);
    // "Compra de " with nothing after it names an empty symbol: the question-mark mark.
    EXPECT_EQ(text_inside(row_id(1) + "/lead"), "?");

    // The rows received above were on the page until now. An error still brings up the notice,
    // whereas a pause leaves received rows listed.
    account({watcher::Account::Error{long_error}});
    const auto message = text_in("notice-message");
    ASSERT_TRUE(message);
    EXPECT_LE(message->lines.size(), 4u);
}

// The leading picture

TEST(OrderSymbol, IsTheTickerATitleNames) {
    struct Case {
        const char* title;
        // No value and an empty value differ: nullopt means that the title names no instrument,
        // while "" means that its form promises one and none follows. The comparison below keeps
        // the two apart.
        std::optional<std::string_view> symbol;
    };
    // After "Compra de " or "Venta de " the rest must look like a ticker, so the small letters of
    // "Apple" and the space in "YPF D" rule them out. After a separator the rest is taken as it
    // stands, spaces and small letters included.
    const Case cases[] = {
        {"Compra de AAPL", "AAPL"},
        {"Venta de AL30", "AL30"},
        {"Compra de Apple", std::nullopt},
        {"Compra de YPF D", std::nullopt},
        {"Compra de ÑU", std::nullopt},
        {"Compra de moneda MEP", std::nullopt},
        {"Compra de ", ""},
        {"Dividendo en efectivo · KO", "KO"},
        {"Renta · AL30 · cupón 3", "AL30 · cupón 3"}, // only the first separator counts
        {"Pago de dividendos · ", ""},
        {"compra de AAPL", std::nullopt},
        {"Compra AAPL", std::nullopt},
        {"Depósito de pesos", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(panel::order_symbol(c.title), c.symbol);
    }
}

// Each picture has nine bytes, one for each row from the top, with the highest bit as the leftmost
// of eight columns. They are written out here so that the painted pixels are compared with values
// the test itself holds.
constexpr panel::GlyphRows exchange{0x0C, 0x06, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x60, 0x30};
constexpr panel::GlyphRows arrow_down{0x18, 0x18, 0x18, 0xDB, 0x7E, 0x3C, 0x18, 0x00, 0xFF};
constexpr panel::GlyphRows arrow_up{0x18, 0x3C, 0x7E, 0xDB, 0x18, 0x18, 0x18, 0x00, 0xFF};
constexpr panel::GlyphRows dollar{0x18, 0x7E, 0xC0, 0xC0, 0x7E, 0x03, 0x03, 0x7E, 0x18};
constexpr panel::GlyphRows percent{0x00, 0xC3, 0xC6, 0x0C, 0x18, 0x30, 0x63, 0xC3, 0x00};
constexpr panel::GlyphRows lines{0x00, 0xFF, 0x00, 0x00, 0xFC, 0x00, 0x00, 0xFF, 0x00};

struct BadgeCase {
    const char* title;
    const panel::GlyphRows* glyph; // none: the instrument's mark instead of a badge
};
// The title's first words choose the badge, and capitals count: "depósito de pesos" falls to the
// general one. A title with a symbol gets the mark instead, so "Compra de Apple", which has none,
// shows a badge. "Amortización AL30" also keeps its badge, as no separator sets the ticker apart.
const BadgeCase badge_cases[] = {
    {"Compra de moneda MEP", &exchange},
    {"Venta de moneda", &exchange},
    {"Depósito de pesos", &arrow_down},
    {"Crédito por intereses", &arrow_down},
    {"Compra de Apple", &arrow_down},
    {"Suscripción FCI WEZ Ahorro", &arrow_down},
    {"Extracción a cuenta bancaria", &arrow_up},
    {"Débito automático", &arrow_up},
    {"Venta de bonos varios", &arrow_up},
    {"Rescate FCI", &arrow_up},
    {"Pago de cupón", &dollar},
    {"Amortización AL30", &dollar},
    {"Remuneración de saldo", &dollar},
    {"Caución colocadora a 7 días", &percent},
    {"Transferencia interna", &lines},
    {"depósito de pesos", &lines},
    {"Compra de AAPL", nullptr},
    {"Dividendo en efectivo · KO", nullptr},
    {"Venta de BTC", nullptr},
};

TEST_F(ActivityPage, LeadsWithTheInstrumentsMarkOrABadgeForTheOperation) {
    open_activity();
    for (std::size_t first = 0; first < std::size(badge_cases); first += 4) {
        std::vector<watcher::RecentActivity> rows;
        // The 19 cases make four batches of 4 and one of 3; that last one holds exactly the titles
        // without a badge.
        for (std::size_t i = first; i < std::min(first + 4, std::size(badge_cases)); ++i)
            rows.push_back({badge_cases[i].title, "Ejecutado · ARS", "03/03"});
        connected(rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& c = badge_cases[first + i];
            SCOPED_TRACE(c.title);
            const auto lead = harness.find(row_id(i) + "/lead");
            ASSERT_TRUE(lead);
            EXPECT_EQ(lead->frame.size, (ui::Size{28, 28}));
            if (!c.glyph) {
                // A radius far larger than the 28-pixel square makes a circle. The mark's own
                // pixels are not compared, so the case ends here.
                EXPECT_EQ(lead->style.radius.top_left, 9999) << "a round mark";
                continue;
            }
            EXPECT_EQ(lead->style.radius.top_left, 6);
            EXPECT_EQ(lead->style.background, ui::rgb(0x5D51FC));
            // Each bit of the glyph covers 2 x 2 pixels, so the picture is 16 wide and 18 high. In
            // the 28-pixel badge that leaves margins of (28 - 16) / 2 = 6 and (28 - 18) / 2 = 5,
            // the offsets used below.
            for (int r = 0; r < 9; ++r)
                for (int col = 0; col < 8; ++col)
                    for (float d : {0.f, 1.f}) {
                        // d picks two opposite corners of the bit's square. For row 2 and column 3
                        // these are the pixels (12, 9) and (13, 10), counted from the badge's
                        // corner.
                        const ui::Point at{lead->frame.left() + 6 + float(2 * col) + d,
                                           lead->frame.top() + 5 + float(2 * r) + d};
                        // 0x80 moved right by col selects the column from the left: column 0 tests
                        // 0x80, column 3 tests 0x10 and column 7 tests 0x01.
                        const bool set = (*c.glyph)[std::size_t(r)] & (0x80 >> col);
                        EXPECT_EQ(harness.pixel(at), set ? ui::rgb(0xFFFFFF) : ui::rgb(0x5D51FC))
                            << "row " << r << " column " << col;
                    }
        }
    }
}

// Pictures

TEST_F(ActivityPage, PicturesInBothAppearances) {
    for (auto [theme, name] : {std::pair{tray::Theme::Light, "light"}, std::pair{tray::Theme::Dark, "dark"}}) {
        pet->action(Action::SetTheme{theme}, harness.window());
        account({watcher::Account::Connected{}});
        // In the second round the page is still open from the first, so it is opened only once.
        if (pet->page != PanelPage::Activity) open_activity();
        harness.advance(50ms);
        ASSERT_FALSE(harness.find("activity-items"));
        EXPECT_TRUE(text_in("notice-title")) << "the notice says why the list is empty";
        shot(std::string("activity-empty-") + name);

        // Six rows are more than the four that fit, so the picture also shows a list longer than
        // its page.
        connected({{"Compra de YPFD", "Pendiente · ARS", "04/03"},
                   {"Dividendo en efectivo · KO", "Completado · USD", "04/03"},
                   {"Caución colocadora a 7 días", "Finalizado · ARS", "03/03"},
                   {"Compra de GGAL", "Rechazado · ARS", "02/03"},
                   {"Compra de moneda MEP", "Completado · USD", "02/03"},
                   {"Extracción a cuenta bancaria", "Completado · ARS", "27/02"}});
        ASSERT_TRUE(harness.find("activity-items"));
        EXPECT_EQ(text_of(row_id(0) + "/text/top/title"), "Compra de YPFD");
        expect_painted(row_id(2) + "/lead"); // the badge of a kind of operation
        shot(std::string("activity-items-") + name);
        // An empty report clears the list, so that the dark round can begin with the notice again;
        // without it the check that no items are shown would fail there.
        report({watcher::Event::Recent{}});
    }
}

} // namespace

// An alert made in the form against the bundled server run by node: an instrument the server
// lists is chosen in the picker, its served price moved by a shortcut, and the rule saved to
// watchlist.json, listed on the alerts page and removed again.
#include "src/main.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include "src/alerts.h"
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

// Goes both to the server, through its settings file, and to the panel's own clock, so the two
// sides agree on what time it is.
constexpr const char* server_time = "2026-12-16T15:00:00Z";
constexpr const char* chosen = "BCBA:ALUA:ARS:ACCION";

struct AlertFormServer : PanelView {
    void start_with_server() {
        // The settings file, the clock and the choice of the real watcher are all in place before
        // open(), which starts the panel on them.
        const auto key = home / ".config/wez/nubo-mcp/pet.env";
        std::filesystem::create_directories(key.parent_path());
        std::ofstream(key) << "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=" << server_time << "\n";
        wall = *zones::parse_rfc3339(server_time);
        real_watcher = true;
        open();
    }
    std::string saved_book() {
        // Waits for pending writes first; a read without it could see the file as it was before
        // the last change.
        files::finish_saves();
        std::ifstream file(*book::Book::path());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(AlertFormServer, RuleFromAServedPriceIsSavedListedAndRemoved) {
    start_with_server();
    // The picker's row is looked up straight after typing, with no wait of its own, so the catalog
    // has to be filled before the clicks begin.
    ASSERT_TRUE(wait_for([&] { return !pet->workspace.catalog.empty(); })) << "no broker round arrived";

    click("tabs/Alertas");
    click("Crear alerta");
    ASSERT_EQ(pet->page, PanelPage::AlertForm);
    click("instrumento");
    ASSERT_EQ(pet->page, PanelPage::AlertPicker);
    harness.type("ALUA");
    const auto row = harness.find("alert-instrument-0");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label, "Elegir ALUA, BCBA · ARS · ACCION");
    click("alert-instrument-0");
    ASSERT_EQ(pet->page, PanelPage::AlertForm);
    ASSERT_EQ(pet->workspace.form_key, std::optional<std::string>(chosen));

    // There may be no selected quote yet, or one without a price, so both are checked before the
    // price is read below.
    ASSERT_TRUE(wait_for([&] { return pet->selected() && pet->selected()->price; })) << "the server quoted nothing";
    harness.advance(200ms);
    // A copy taken just before the click, so the expected target is worked out from the price that
    // was on show and not from a later one.
    const decimal::Decimal served = *pet->selected()->price;
    click("+5 %");
    const auto stepped = alerts::offset_price(served, 5);
    ASSERT_TRUE(stepped);
    EXPECT_EQ(pet->workspace.input, book::local(*stepped));

    click("Crear alerta");
    settle_saves();
    ASSERT_EQ(pet->page, PanelPage::Alerts);
    ASSERT_EQ(pet->book.alerts.size(), 1u);
    const book::Rule rule = pet->book.alerts.front();
    EXPECT_EQ(rule.key, chosen);
    EXPECT_EQ(rule.target, *stepped);
    EXPECT_TRUE(rule.above);
    const std::string saved = saved_book();
    EXPECT_NE(saved.find(chosen), std::string::npos) << saved;
    // The file holds the number in the decimal type's own notation, while the entry showed it in
    // local notation through book::local.
    EXPECT_NE(saved.find(stepped->text()), std::string::npos) << saved;
    const auto listed = texts("alert-row-0");
    EXPECT_NE(std::ranges::find(listed, "ALUA · BCBA"), listed.end()) << joined("alert-row-0");
    EXPECT_NE(std::ranges::find(listed, rule.description()), listed.end()) << joined("alert-row-0");

    // A click on the listed rule removes it from memory at once; saved_book() then waits for the
    // write before the file is searched for the key.
    click("alert-0");
    EXPECT_TRUE(pet->book.alerts.empty());
    EXPECT_EQ(saved_book().find(chosen), std::string::npos) << "the removal is saved";
    EXPECT_TRUE(harness.find("alerts-empty"));
}

} // namespace

// The open panel fed by Pet's own watcher against the bundled server run by node, from a
// temporary HOME with the default key file and the server's clock fixed by WEZ_TEST_TIME.
#include "src/panel.h"

#include <fstream>
#include <gtest/gtest.h>
#include "tests/panel/panel_view.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* server_time = "2026-12-16T15:00:00Z";

// The panel open on the watchlist with Pet's own watcher, the wall clock at the server's, and
// the key file holding `extra_key_lines` after the key and the server's time.
struct PanelRound : PanelView {
    void open_on_the_server(const std::string& extra_key_lines = "") {
        auto key = home / ".config/wez/nubo-mcp/pet.env";
        fs::create_directories(key.parent_path());
        std::ofstream(key) << "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=" << server_time << "\n" << extra_key_lines;
        wall = *zones::parse_rfc3339(server_time);
        real_watcher = true;
        open();
    }
};

TEST_F(PanelRound, RowsShowTheServersQuotesOnceTheFirstRoundArrives) {
    open_on_the_server();
    EXPECT_EQ(texts("card"), (std::vector<std::string>{"Buscando cotizaciones…", "Crear alerta"}));
    ASSERT_TRUE(wait_for([&] {
        return !pet->refreshing && !pet->quotes.empty() && !pet->recent.empty() && pet->book.market_defaults_added;
    })) << "the first round did not reach Pet";
    redraw();

    // The first broker round adds its market defaults among the three crypto assets.
    ASSERT_EQ(pet->book.keys.size(), 6u);
    for (std::size_t i = 0; i < pet->book.keys.size(); ++i) {
        const auto& key = pet->book.keys[i];
        SCOPED_TRACE(key);
        auto row = texts("instrument-" + std::to_string(i));
        ASSERT_GE(row.size(), 3u);
        EXPECT_EQ(row[0], book::ticker(key));
        const auto quote = std::ranges::find_if(pet->quotes, [&](const watcher::Quote& q) { return q.key() == key; });
        ASSERT_NE(quote, pet->quotes.end()) << "the server quotes every default instrument";
        ASSERT_TRUE(quote->price_text);
        EXPECT_EQ(row[2], *quote->price_text);
    }
    auto card = texts("card-prices");
    ASSERT_FALSE(card.empty());
    EXPECT_EQ(card.front(), "Compra ARS");

    auto tab = harness.find("tabs/Movimientos");
    ASSERT_TRUE(tab);
    act(Action::OpenActivity{});
    EXPECT_EQ(pet->page, PanelPage::Activity);
    EXPECT_TRUE(harness.find("tabs/Movimientos")->selected);
}

TEST_F(PanelRound, RefusedActivityShowsTheAccountErrorAsTheCaption) {
    open_on_the_server("WEZ_TEST_MODE=unauthorized:get_wez_account_activity\n");
    ASSERT_TRUE(wait_for([&] {
        return pet->account && std::holds_alternative<watcher::Account::Error>(pet->account->v);
    })) << "the refused activity did not reach Pet";
    redraw();
    auto header = texts("market-hours");
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.back(), "Renová el token de WEZ");
}

} // namespace

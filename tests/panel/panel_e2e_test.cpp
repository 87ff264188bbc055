// The open panel fed by Pet's own watcher against the bundled server run by node, from a
// temporary HOME with the default key file and the server's clock fixed by WEZ_TEST_TIME.
#include "src/panel.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include "platform/files/writer.h"
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* server_time = "2026-12-16T15:00:00Z";

struct PanelRound : testing::Test {
    fs::path home;
    ui::testing::Harness harness;
    Pet* pet = nullptr;
    int quiet_view = 0;

    void SetUp() override {
        home = own_home("wez-panel-e2e");
        quiet_pointer = {};
        ASSERT_TRUE(ui::register_barlow(harness.app()));
    }
    void TearDown() override {
        remove_home(home);
    }

    void start(const std::string& extra_key_lines = "") {
        auto key = home / ".config/wez/nubo-mcp/pet.env";
        fs::create_directories(key.parent_path());
        std::ofstream(key) << "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=" << server_time << "\n" << extra_key_lines;
        const auto wall = *zones::parse_rfc3339(server_time);
        PetClocks clocks{.steady = [this] { return harness.app().now(); }, .wall = [wall] { return wall; }};
        auto made = Pet::make(harness.window(), PetStart{.arguments = {"wez-pet"}, .clocks = clocks, .main_loop = true,
                                                         .native = quiet_desktop(), .view = &quiet_view});
        pet = &harness.root(std::move(made));
        pet->action(Action::OpenWatchlist{}, harness.window());
        harness.frame();
    }
    // Runs the main loop on the fake clock while the watcher works in real time.
    bool run_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            harness.advance(20ms);
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    std::vector<std::string> texts(std::string_view id) {
        std::vector<std::string> found;
        auto at = harness.find(id);
        if (!at) return found;
        for (const auto& f : harness.all())
            if (f.path.starts_with(at->path + "/") && !f.text.empty()) found.push_back(f.text);
        return found;
    }
};

TEST_F(PanelRound, RowsShowTheServersQuotesOnceTheFirstRoundArrives) {
    start();
    EXPECT_EQ(texts("card"), (std::vector<std::string>{"Buscando cotizaciones…", "Crear alerta"}));
    ASSERT_TRUE(run_until([&] {
        return !pet->refreshing && !pet->quotes.empty() && !pet->recent.empty() && pet->book.market_defaults_added;
    }))
        << "the first round did not reach Pet";
    harness.window().notify();
    harness.frame();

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
    pet->action(Action::OpenActivity{}, harness.window());
    harness.frame();
    EXPECT_EQ(pet->page, PanelPage::Activity);
    EXPECT_TRUE(harness.find("tabs/Movimientos")->selected);
}

TEST_F(PanelRound, RefusedActivityShowsTheAccountErrorAsTheCaption) {
    start("WEZ_TEST_MODE=unauthorized:get_wez_account_activity\n");
    ASSERT_TRUE(run_until([&] {
        return pet->account && std::holds_alternative<watcher::Account::Error>(pet->account->v);
    })) << "the refused activity did not reach Pet";
    harness.window().notify();
    harness.frame();
    auto header = texts("market-hours");
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.back(), "Renová el token de WEZ");
}

} // namespace

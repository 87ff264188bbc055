// "Movimientos" against the bundled server run by node: the watcher's first round, read with
// the key file of a temporary HOME, reaches the open page through Pet's own tick.
#include "src/main.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

std::string row_id(std::size_t index) { return "activity-items/activity-" + std::to_string(index); }

struct ActivityServer : PanelView {

    void write_key(const std::vector<std::string>& lines) {
        const auto key = home / ".config/wez/nubo-mcp/pet.env";
        std::filesystem::create_directories(key.parent_path());
        std::ofstream out(key);
        for (const auto& line : lines) out << line << '\n';
    }
    void start_and_open_activity() {
        real_watcher = true;
        open();
        click("tabs/Movimientos");
        harness.advance(200ms);
        ASSERT_EQ(pet->page, PanelPage::Activity);
    }
    std::string text_of(const std::string& id) {
        const auto found = harness.find(id);
        return found ? found->text : "<missing " + id + ">";
    }
    // Steps the fake clock while the watcher's first round runs for real.
    bool wait_for(std::function<bool()> shown) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!shown() && std::chrono::steady_clock::now() < until) {
            harness.advance(20ms);
            std::this_thread::sleep_for(5ms);
        }
        return shown();
    }
};

TEST_F(ActivityServer, ListsTheAccountsMovementsOfTheRound) {
    write_key({"WEZ_API_KEY=test-key", "WEZ_TEST_TIME=2026-03-04T16:00:00Z"});
    start_and_open_activity();
    EXPECT_EQ(text_inside("notice-title"), "Consultando tu cuenta…");
    ASSERT_TRUE(wait_for([&] { return bool(harness.find("activity-items")); })) << "no movements arrived";

    // One row per movement the server gave, newest first; the order placed at 11:30 that day
    // is executed by 13:00 in Buenos Aires.
    std::size_t rows = 0;
    bool found = false;
    for (; harness.find(row_id(rows)); ++rows) {
        const std::string row = row_id(rows);
        ASSERT_LT(rows, pet->recent.size());
        EXPECT_EQ(text_of(row + "/text/top/title"), pet->recent[rows].title);
        if (text_of(row + "/text/top/title") != "Compra de YPFD" || text_inside(row + "/text/bottom/date") != "04/03")
            continue;
        found = true;
        EXPECT_EQ(text_of(row + "/text/top/status/status-text"), "Ejecutado");
        EXPECT_EQ(text_inside(row + "/text/bottom/currency"), "ARS");
        const auto lead = harness.find(row + "/lead");
        ASSERT_TRUE(lead);
        EXPECT_EQ(lead->style.radius.top_left, 9999) << "the instrument's mark";
    }
    EXPECT_EQ(rows, pet->recent.size());
    EXPECT_GT(rows, 1u);
    EXPECT_EQ(text_inside(row_id(0) + "/text/bottom/date"), "04/03");
    EXPECT_TRUE(found) << "the day's order is not listed";
}

TEST_F(ActivityServer, AnUnauthorizedActivityReadShowsNoConnection) {
    write_key({"WEZ_API_KEY=test-key", "WEZ_TEST_TIME=2026-03-04T16:00:00Z",
               "WEZ_TEST_MODE=unauthorized:get_wez_account_activity"});
    start_and_open_activity();
    ASSERT_TRUE(wait_for([&] { return text_inside("notice-title") == "Sin conexión"; })) << text_inside("notice-title");
    EXPECT_EQ(text_inside("notice-message"), "Renová el token de WEZ");
    EXPECT_FALSE(harness.find("activity-items"));
}

} // namespace

// Buying from the panel against the bundled server run by node: a real buy from the form to the
// receipt with sending turned on in the menu, a review that expires, and practice trades that
// never hand the purchases key to any child.
#include "src/main.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include "platform/runtime/runtime.h"
#include "src/mac_menu.h"
#include "tests/own_home.h"
#include "tests/panel/panel_view.h"
#include "tests/platform/market_server.h"
#include "tests/quiet_desktop.h"
#include "tests/quotes.h"
#include "tests/server_children.h"
#include "tests/watcher_stand_in.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using purchase::Stage;

int quiet_view = 0; // stands for the native window

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t count(const std::vector<std::string>& lines, std::string_view tool) {
    return static_cast<std::size_t>(std::ranges::count(lines, tool));
}

// A Pet with its own HOME and a key folder as a user sets it up: the watcher's pet.env and the
// purchases.env beside it, which the purchase worker finds from the watcher's variable.
struct BuyingEndToEnd : testing::Test {
    fs::path home, keys;
    ui::App& app = ui::App::for_testing();
    ui::Window* window = nullptr;
    std::optional<runtime::Receiver<watcher::Command>> commands;
    std::unique_ptr<Pet> pet;
    std::atomic<std::int64_t> ahead_ms = 0; // the purchase clock's lead; read on the worker too

    void SetUp() override {
        home = own_home("wez-buying-e2e");
        keys = market_server::key_file({}, "pet.env").parent_path();
        std::ofstream(keys / "purchases.env")
            << "WEZ_API_KEY=test-key\nWEZ_TEST_CALLS=" << (keys / "calls.log").string() << "\n";
        ::setenv("WEZ_MCP_HTTP_KEY_FILE", (keys / "pet.env").c_str(), 1);
    }
    // A worker may not have started its server yet when the test ends, so an empty process
    // list proves nothing until the workers are done: each closes its server before it ends.
    void TearDown() override {
        pet.reset();
        EXPECT_TRUE(runtime::wait_for_workers(20s)) << "a worker was left running";
        EXPECT_TRUE(servers().empty()) << "a server was left running";
        ::unsetenv("WEZ_MCP_HTTP_KEY_FILE");
        fs::remove_all(keys);
        remove_home(home);
    }
    // A real watcher only where the test needs its children; otherwise its commands are kept.
    void start(bool real_watcher = false) {
        window = &app.open_window(ui::WindowOptions{});
        PetStart start{
            .arguments = {"wez-pet"}, .clocks = {}, .main_loop = false, .native = quiet_desktop(), .view = &quiet_view};
        if (!real_watcher) start.start_watcher = keep_commands(commands);
        pet = Pet::make(*window, std::move(start));
        pet->purchase.timing.clock = [this] {
            return purchase::Clock::now() + std::chrono::milliseconds(ahead_ms.load());
        };
    }

    void act(const Action& a) { pet->action(a, *window); }
    void turn_sending_on() {
        for (auto& row : tray::menu_rows(pet->tray_state))
            if (row.title == "Enviar órdenes a WEZ" && row.action) return act(*row.action);
        FAIL() << "no menu item turns sending on";
    }
    // Ticks the way the main loop does until `done`.
    bool tick_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            pet->tick(*window);
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // GGAL selected with the account connected and sending on, 3 units typed on the form's
    // first step.
    void type_three_units(QuoteFields prices) {
        auto ggal = make_quote("BCBA:GGAL:ARS:ACCION", prices);
        pet->quotes = {ggal};
        pet->book.selected = ggal.key();
        pet->account = watcher::Account{watcher::Account::Connected{}};
        act(Action::OpenWatchlist{});
        turn_sending_on();
        act(Action::Simulate{true});
        pet->workspace.input = "3";
    }
    // GGAL on the form's second step with the account connected: 3 units at the typed limit.
    void fill_the_form() {
        type_three_units({.price = "6.4", .buy = "6.5"});
        act(Action::ReviewOrder{}); // "Continuar"
        ASSERT_EQ(pet->purchase.quantity, decimal::Decimal(3));
        act(Action::ReviewOrder{}); // "Revisar en WEZ" at the proposed limit, 6,50
        ASSERT_EQ(pet->page, PanelPage::Purchase);
        ASSERT_TRUE(pet->purchase.stage.is<Stage::Estimating>());
        ASSERT_TRUE(tick_until([&] { return !pet->purchase.stage.is<Stage::Estimating>(); }));
        ASSERT_TRUE(pet->purchase.stage.is<Stage::Review>());
    }
    std::size_t placed_orders() const {
        std::ifstream in(keys / "market-state.json");
        auto state = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        return state && state->contains("orders") ? (*state)["orders"].size() : 0;
    }
};

TEST_F(BuyingEndToEnd, RealBuyIsPlacedWhenApprovedWithinTheReview) {
    start();
    fill_the_form();
    const auto& preview = pet->purchase.stage.get<Stage::Review>()->preview;
    EXPECT_EQ(preview.amount, *decimal::Decimal::parse("19.5"));
    EXPECT_EQ(preview.order.limit_price.text(), "6.5");

    ahead_ms = 54'900;
    pet->approve_purchase(*window);
    ASSERT_TRUE(pet->purchase.stage.is<Stage::Confirming>());
    act(Action::Quit{}); // ignored: the order is being sent
    act(Action::OpenWatchlist{});
    EXPECT_EQ(pet->page, PanelPage::Purchase);
    ASSERT_TRUE(tick_until([&] { return !pet->purchase.stage.is<Stage::Confirming>(); }));
    const auto* placed = pet->purchase.stage.get<Stage::Placed>();
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->order_id.starts_with("WEZ-"));
    EXPECT_EQ(placed_orders(), 1u);
    EXPECT_EQ(count(lines_of(keys / "calls.log"), "confirm_wez_purchase"), 1u);
}

TEST_F(BuyingEndToEnd, AnApprovalAtTheLimitExpiresAndBackReturnsToTheLimitStep) {
    start();
    fill_the_form();
    ahead_ms = 55'000;
    pet->approve_purchase(*window);
    const auto* failed = pet->purchase.stage.get<Stage::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, "La revisión venció. Volvé a pedir una estimación.");
    act(Action::Back{}); // "Volver"
    EXPECT_EQ(pet->page, PanelPage::Simulation);
    EXPECT_EQ(pet->purchase.quantity, decimal::Decimal(3));
    EXPECT_EQ(pet->workspace.input, "6,50");
    tick_until([] { return runtime::wait_for_workers(0s); });
    EXPECT_EQ(count(lines_of(keys / "calls.log"), "confirm_wez_purchase"), 0u);
    EXPECT_EQ(placed_orders(), 0u);
}

TEST_F(BuyingEndToEnd, LeavingWhileEstimatingStaysIdle) {
    start();
    type_three_units({.buy = "6.5"});
    act(Action::ReviewOrder{});
    act(Action::ReviewOrder{});
    ASSERT_TRUE(pet->purchase.stage.is<Stage::Estimating>());
    act(Action::OpenWatchlist{});
    EXPECT_TRUE(pet->purchase.stage.is<Stage::Idle>());
    // The server may start only after the page was left: the abandoned worker's end is what
    // shows it closed.
    EXPECT_TRUE(tick_until([] { return runtime::wait_for_workers(0s); })) << "the abandoned worker ends";
    EXPECT_TRUE(servers().empty()) << "the abandoned worker closes its server";
    EXPECT_TRUE(pet->purchase.stage.is<Stage::Idle>()) << "no late preview";
}

TEST_F(BuyingEndToEnd, PracticeTradesNeverHandThePurchasesKeyToAChild) {
    start(true);
    act(Action::OpenWatchlist{});
    bool saw_a_child = false, saw_the_key = false;
    auto look = [&] {
        for (int pid : servers()) {
            auto environment = market_server::environment_of(pid);
            if (environment.empty()) continue;
            saw_a_child = true;
            saw_the_key = saw_the_key || environment.contains("WEZ_MCP_PURCHASES_KEY_FILE");
        }
    };
    ASSERT_TRUE(tick_until([&] {
        look();
        return !pet->quotes.empty();
    })) << "the watcher's first round";
    act(Action::Simulate{true});
    act(Action::ReviewOrder{});
    act(Action::ConfirmSimulation{});
    act(Action::Simulate{true});
    act(Action::Simulate{true});
    act(Action::ReviewOrder{}); // practice: never a purchase worker
    tick_until(
        [&] {
            look();
            return false;
        },
        1500ms);
    EXPECT_TRUE(saw_a_child);
    EXPECT_FALSE(saw_the_key);
    EXPECT_TRUE(pet->purchase.stage.is<Stage::Idle>());
}

// The same buy by pointer in a real window: the form's buttons and the send button are clicked
// where they are drawn, and the review's clock is moved ahead instead of waited for.
struct BuyingByPointer : PanelView {
    fs::path keys;
    std::atomic<std::int64_t> ahead_ms = 0;

    void SetUp() override {
        PanelView::SetUp();
        keys = market_server::key_file({}, "pet.env").parent_path();
        std::ofstream(keys / "purchases.env")
            << "WEZ_API_KEY=test-key\nWEZ_TEST_CALLS=" << (keys / "calls.log").string() << "\n";
        ::setenv("WEZ_MCP_HTTP_KEY_FILE", (keys / "pet.env").c_str(), 1);
        open();
        pet->purchase.timing.clock = [this] {
            return purchase::Clock::now() + std::chrono::milliseconds(ahead_ms.load());
        };
        watcher::Quote ggal;
        ggal.symbol = "GGAL";
        ggal.market = "BCBA";
        ggal.currency = "ARS";
        ggal.asset_type = "ACCION";
        ggal.buy = *decimal::Decimal::parse("6.5");
        pet->quotes = {ggal};
        pet->book.selected = ggal.key();
        pet->account = watcher::Account{watcher::Account::Connected{}};
        for (auto& row : tray::menu_rows(pet->tray_state))
            if (row.title == "Enviar órdenes a WEZ" && row.action) act(*row.action);
        ASSERT_FALSE(pet->tray_state.practice);
    }
    void TearDown() override {
        auto until = std::chrono::steady_clock::now() + 20s;
        while (!servers().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(servers().empty()) << "a server was left running";
        ::unsetenv("WEZ_MCP_HTTP_KEY_FILE");
        fs::remove_all(keys);
        PanelView::TearDown();
    }
    // The main loop on the harness's clock while the worker works in real time.
    bool run_until(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            harness.advance(20ms);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void to_review() {
        act(Action::Simulate{true});
        harness.type("3");
        click("Continuar");
        ASSERT_TRUE(harness.find_text("3 × GGAL · BCBA"));
        click("Revisar en WEZ");
        ASSERT_TRUE(harness.find_text("Consultando a WEZ…"));
        ASSERT_TRUE(run_until([&] { return harness.find_text("Orden de compra").has_value(); }));
        EXPECT_EQ(joined("Monto estimado"), "Monto estimado | ARS 19,50");
    }
    std::size_t confirms() const {
        std::ifstream in(keys / "calls.log");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line == "confirm_wez_purchase";
        return n;
    }
};

TEST_F(BuyingByPointer, SendClickedJustInsideTheReviewPlacesTheOrder) {
    to_review();
    ahead_ms = 54'900;
    click("approve-purchase");
    EXPECT_TRUE(harness.find_text("Enviando la orden a WEZ…") || pet->purchase.stage.is<Stage::Placed>());
    ASSERT_TRUE(run_until([&] { return pet->purchase.stage.is<Stage::Placed>(); }));
    const auto& id = pet->purchase.stage.get<Stage::Placed>()->order_id;
    EXPECT_TRUE(harness.find_text("Orden " + id + ". Consultá su estado en WEZ para verificar si se ejecutó."));
    EXPECT_EQ(confirms(), 1u);
    std::ifstream in(keys / "market-state.json");
    auto state = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["orders"].size(), 1u);
    click("Listo");
    EXPECT_EQ(pet->page, PanelPage::Watchlist);
}

TEST_F(BuyingByPointer, SendClickedAtTheLimitSaysTheReviewExpired) {
    to_review();
    ahead_ms = 55'000;
    click("approve-purchase");
    EXPECT_TRUE(harness.find_text("La revisión venció. Volvé a pedir una estimación."));
    click("Volver");
    EXPECT_TRUE(harness.find_text("3 × GGAL · BCBA")) << "back on the limit step";
    EXPECT_EQ(confirms(), 0u);
}

} // namespace

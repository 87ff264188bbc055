/*
 * Fills the lists a Pet holds, such as its book, crypto symbols, catalog, quotes, market prices
 * and draft, and checks which instruments its search offers from them. The fixture builds the Pet
 * on an offscreen window with a home folder of its own, and the test writes the fields directly
 * before asking for candidates.
 */
#include "src/main.h"
#include "tests/quiet_desktop.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include "tests/own_home.h"

namespace {

int quiet_view = 0; // stands for the native window

// A Pet in an offscreen window with its own folders, whose search sources each test fills.
struct InstrumentSearch : testing::Test {
    std::filesystem::path home;
    // The Pet reads its wall clock from this field, so the ages of the prices below do not depend
    // on the machine's date.
    zones::Instant wall = zones::from_unix(1'790'000'000);
    ui::App& app = ui::App::for_testing();
    ui::Window* window = nullptr;
    std::unique_ptr<Pet> pet;

    void SetUp() override {
        home = own_home("wez-search");
        window = &app.open_window(ui::WindowOptions{});
        PetClocks clocks{.wall = [this] { return wall; }};
        pet = Pet::make(*window, PetStart{.arguments = {"wez-pet"},
                                          .clocks = clocks,
                                          .main_loop = false,
                                          .native = quiet_desktop(),
                                          .view = &quiet_view});
        ASSERT_NE(pet, nullptr);
    }
    void TearDown() override {
        pet.reset();
        remove_home(home);
    }
};

TEST_F(InstrumentSearch, GathersEverySourceOfPet) {
    pet->book.keys = {"BTC", "NYSE:SPY:USD:ETF"};
    pet->workspace.crypto_symbols = {"BTC", "ETH"};
    pet->workspace.catalog = {"BCBA:GGAL:ARS:ACC"};
    watcher::Quote nvidia;
    nvidia.market = "NASDAQ";
    nvidia.symbol = "NVDA";
    nvidia.currency = "USD";
    nvidia.asset_type = "CEDEAR";
    nvidia.name = "NVIDIA";
    pet->quotes = {nvidia};
    // SOL's price is 10 minutes old and XRP's 20, so the age limit for offering a symbol falls
    // between the two.
    pet->prices.merge({prices::MarketQuote{"SOL", "USD", decimal::Decimal(150), std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, wall - std::chrono::minutes{10}, ""},
                       prices::MarketQuote{"XRP", "USD", decimal::Decimal(2), std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, wall - std::chrono::minutes{20}, ""}},
                      wall - std::chrono::minutes{10});
    pet->workspace.draft = {"ETH"};

    EXPECT_EQ(pet->instrument_candidates(catalog::Book::Included),
              (std::vector<std::string>{"BTC", "NYSE:SPY:USD:ETF", "BCBA:GGAL:ARS:ACC", "ETH", "NASDAQ:NVDA:USD:CEDEAR",
                                        "SOL"})); // XRP's market quote is no longer live
    // SPY drops out because the book alone offers it, and ETH because it is in the draft; BTC
    // stays, since the crypto symbols offer it too.
    EXPECT_EQ(pet->instrument_candidates(catalog::Book::Excluded),
              (std::vector<std::string>{"BTC", "BCBA:GGAL:ARS:ACC", "NASDAQ:NVDA:USD:CEDEAR", "SOL"}));

    // "envidia" is not part of "NVIDIA" or of the key, so this match comes from NVDA's spoken
    // name, after spaces and capitals are evened out.
    pet->workspace.input = "  Envidia ";
    EXPECT_EQ(pet->instrument_candidates(catalog::Book::Excluded), std::vector<std::string>{"NASDAQ:NVDA:USD:CEDEAR"});
}

} // namespace

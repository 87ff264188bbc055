/*
 * Checks the instrument search from the bottom up: how typed text is normalized, how a spoken name
 * becomes a ticker, when one key matches a query, and how keys from several sources are merged,
 * filtered and ordered. The candidate tests build a Sources value from local lists and compare the
 * whole result, so a change in order fails them as much as a missing key. Book::Included and
 * Book::Excluded choose whether the book's own keys are offered; in both modes the book's order
 * affects the ranking.
 */
#include "src/catalog.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "src/watcher.h"
#include "tests/quotes.h"

namespace {

using catalog::Book;

// The letter ñ keeps its tilde while accented vowels and ü lose their marks, so "Ñandú" becomes
// "ñandu". White space is cut at the ends and kept between words, and text made only of spaces
// becomes empty.
TEST(CatalogText, NormalizedTrimsLowersAndDropsSpanishAccents) {
    struct Case {
        std::string_view text, normalized;
    };
    const Case cases[] = {
        {"  Ñandú ÁLVAREZ  ", "ñandu alvarez"},
        {"\t SPY \n", "spy"},
        {"\u00a0Pingüino Ó\u2003", "pinguino o"}, // no-break and em spaces are white space too
        {"crème brûlée", "crème brûlee"},         // only the Spanish accents go
        {"ÉÍÚÜ", "eiuu"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(catalog::normalized(c.text), c.normalized);
    }
}

// Text that is no whole spoken name comes back as typed but in upper case, which is why "envidi"
// gives "ENVIDI" and not NVDA.
TEST(CatalogText, SpokenSymbolMapsSpokenNamesToTickers) {
    struct Case {
        std::string_view text, ticker;
    };
    const Case cases[] = {
        {"envidia", "NVDA"},
        {"mercadolibre", "MELI"},
        {"ese pe i griega", "SPY"},
        {"b.t.c", "BTC"},
        {"ripio coin", "RPC"},
        {"doge", "DOGE"},
        {"bitcoin cash", "BITCOIN CASH"},
        {"envidi", "ENVIDI"}, // only whole spoken names count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(catalog::spoken_symbol(c.text), c.ticker);
    }
}

// Every name goes into the set and is also counted. A name listed twice, under one ticker or two,
// is counted twice but stored once, so the two sizes differ.
TEST(CatalogText, EverySpokenNameBelongsToOneTicker) {
    std::set<std::string_view> names;
    std::size_t count = 0;
    for (const auto& entry : catalog::entries())
        for (auto name : entry.names) {
            names.insert(name);
            ++count;
            // A stored name has to be in normalized form already, or it could not equal typed text
            // that has been normalized.
            EXPECT_EQ(catalog::normalized(name), name);
        }
    EXPECT_EQ(names.size(), count);
}

// Unlike the ticker lookup, a match needs just a part of a spoken name: "envid" finds NVDA and
// "bit coi" finds BTC. The query's case is ignored against the key and the display name, but the
// key's ticker must be in upper case for its spoken names to apply.
TEST(CatalogMatch, MatchesByKeyNameOrSpokenName) {
    struct Case {
        std::string_view name, key, query;
        std::optional<std::string_view> display;
        bool matches;
    };
    const Case cases[] = {
        {"empty query", "NYSE:SPY:USD:ETF", "", std::nullopt, true},
        {"part of the key", "NYSE:SPY:USD:ETF", "spy:usd", std::nullopt, true},
        {"spoken name", "NASDAQ:NVDA:USD:ACC", "envid", std::nullopt, true},
        {"spoken name of a bare crypto key", "BTC", "bit coi", std::nullopt, true},
        {"spoken name without a known display name", "BCBA:GGAL:ARS:ACC", "galicia", std::nullopt, true},
        {"display name without its accents", "BCBA:YPFD:ARS:ACC", "petroleo", "Petróleos YPF", true},
        {"display name in any case", "NYSE:KO:USD:ACC", "coca", "The COCA-COLA Company", true},
        {"spoken names of another ticker", "NASDAQ:AAPL:USD:ACC", "envidia", std::nullopt, false},
        {"nothing matches", "NYSE:SPY:USD:ETF", "tesla", "SPDR", false},
        {"ticker case matters for spoken names", "NASDAQ:nvda:USD:ACC", "envidia", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(catalog::matches_name(c.key, c.query, c.display), c.matches);
    }
}

// BCBA:SPY and NYSE:SPY have the exact ticker, and the first leads because it is in the book,
// though the catalog lists it second. SPYD and SPYG only begin with the entry, and again the book
// key goes first. AASPY merely contains it and comes last, while BTC and QQQ do not match.
TEST(CatalogCandidates, ExactTickersThenPrefixesThenBookOrder) {
    const std::vector<std::string> crypto = {"SPYG", "BTC"};
    const std::vector<std::string> broker_catalog = {"NYSE:SPY:USD:ETF", "BCBA:SPY:ARS:CEDEAR", "NYSE:SPYD:USD:ETF",
                                                     "BCBA:AASPY:ARS:ACC", "BCBA:QQQ:ARS:CEDEAR"};
    const std::vector<std::string> book_keys = {"BTC", "BCBA:SPY:ARS:CEDEAR", "NYSE:SPYD:USD:ETF"};
    catalog::Sources sources{.crypto_symbols = crypto, .catalog = broker_catalog, .book_keys = book_keys};

    EXPECT_EQ(catalog::candidates(sources, "  Spy ", Book::Excluded),
              (std::vector<std::string>{"BCBA:SPY:ARS:CEDEAR", "NYSE:SPY:USD:ETF", "NYSE:SPYD:USD:ETF", "SPYG",
                                        "BCBA:AASPY:ARS:ACC"}));

    // Neither key is in the book and both tickers are exact, so the text of the key decides: BCBA
    // goes before NYSE although the source lists them the other way round.
    const std::vector<std::string> outside = {"NYSE:SPY:USD:ETF", "BCBA:SPY:ARS:CEDEAR"};
    catalog::Sources two_outside{.catalog = outside};
    EXPECT_EQ(catalog::candidates(two_outside, "spy", Book::Excluded),
              (std::vector<std::string>{"BCBA:SPY:ARS:CEDEAR", "NYSE:SPY:USD:ETF"})); // text order
}

TEST(CatalogCandidates, EmptyEntryListsBookKeysFirstInBookOrder) {
    const std::vector<std::string> crypto = {"ETH", "BTC", "SOL"};
    // SPY is in no other source, so it is listed with the book included and disappears when the
    // book is excluded. ETH is outside the book and follows its keys.
    const std::vector<std::string> book_keys = {"SOL", "NYSE:SPY:USD:ETF", "BTC"};
    catalog::Sources sources{.crypto_symbols = crypto, .book_keys = book_keys};
    EXPECT_EQ(catalog::candidates(sources, "", Book::Included),
              (std::vector<std::string>{"SOL", "NYSE:SPY:USD:ETF", "BTC", "ETH"}));
    // Without the book, its keys still rank first where other sources offer them.
    EXPECT_EQ(catalog::candidates(sources, "", Book::Excluded), (std::vector<std::string>{"SOL", "BTC", "ETH"}));
}

TEST(CatalogCandidates, ListEditorLeavesOutTheDraftAndOffersEachKeyOnce) {
    const std::vector<std::string> crypto = {"BTC", "ETH", "USDC"};
    // BTC comes twice here and once more among the crypto symbols, yet it must be offered once.
    const std::vector<std::string> market_symbols = {"BTC", "BTC", "SOL"};
    const std::vector<watcher::Quote> quotes = {make_quote("NASDAQ:NVDA:USD:ACC", {.name = "NVIDIA Corp"}),
                                                make_quote("ETH", {.name = "ETH"})};
    const std::vector<std::string> draft = {"ETH"};
    const std::vector<std::string> book_keys = {"ETH", "NYSE:SPY:USD:ETF"};
    catalog::Sources sources{.crypto_symbols = crypto,
                             .quotes = quotes,
                             .market_symbols = market_symbols,
                             .book_keys = book_keys,
                             .draft = draft};
    // ETH is left out as part of the draft even though the crypto symbols and a quote offer it,
    // and SPY because it is only in the book. The four keys left are not in the book, so they
    // follow in text order.
    EXPECT_EQ(catalog::candidates(sources, "", Book::Excluded),
              (std::vector<std::string>{"BTC", "NASDAQ:NVDA:USD:ACC", "SOL", "USDC"}));
    // The alert picker offers the book's keys, the draft notwithstanding.
    EXPECT_EQ(catalog::candidates(sources, "", Book::Included),
              (std::vector<std::string>{"ETH", "NYSE:SPY:USD:ETF", "BTC", "NASDAQ:NVDA:USD:ACC", "SOL", "USDC"}));
    // Quote names are searched too, the later quote of a key naming it.
    EXPECT_EQ(catalog::candidates(sources, "corp", Book::Excluded), std::vector<std::string>{"NASDAQ:NVDA:USD:ACC"});
    // The quote's name does not contain "envidia"; the key is found through its ticker's spoken
    // name.
    EXPECT_EQ(catalog::candidates(sources, "envidia", Book::Excluded), std::vector<std::string>{"NASDAQ:NVDA:USD:ACC"});
    EXPECT_TRUE(catalog::candidates(sources, "zzz", Book::Included).empty());
}

TEST(CatalogCandidates, TheLaterQuoteOfAKeyGivesItsName) {
    const std::vector<watcher::Quote> quotes = {make_quote("NYSE:KO:USD:ACC", {.name = "Coca-Cola"}),
                                                make_quote("NYSE:KO:USD:ACC", {.name = "KO Inc"})};
    catalog::Sources sources{.quotes = quotes};
    // The second quote's name replaces the first, so the words of the older name no longer find
    // the key.
    EXPECT_TRUE(catalog::candidates(sources, "coca", Book::Excluded).empty());
    // A size of one also shows that two quotes with the same key give a single candidate.
    EXPECT_EQ(catalog::candidates(sources, "inc", Book::Excluded).size(), 1u);
}

} // namespace

// Instrument marks and the pixel-art canvases, painted in a real window and read back pixel
// by pixel.
#include "src/panel.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "platform/ui/testing.h"

namespace {

// Default backdrop of show(), and also the expected colour of fallback letters, set glyph cells
// and the skyline's ordinary lit windows.
constexpr ui::Color white = ui::rgb(0xFFFFFF);
constexpr ui::Color violet = ui::rgb(0x5D51FC);

// Tests call show() to install a view, then read the result either from the element tree through
// harness.find() or from the painted window through harness.pixel().
struct Marks : testing::Test {
    ui::testing::Harness harness;

    // The callable is moved into the view and run whenever the view is built, so locals that a
    // caller captures by reference must outlive those builds. `behind` fills the whole window, so
    // unpainted pixels have a known colour.
    void show(std::function<ui::Element()> content, ui::Color behind = white) {
        harness.view([content = std::move(content), behind](ui::Window&) {
            return ui::box().width(ui::full).height(ui::full).background(behind).child(content());
        });
    }

    // The painted pixels of a square of that size at the element's top-left corner.
    std::vector<ui::Color> pixels(std::string_view id, int size) {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. A missing element is recorded as a failure and gives back an empty vector.
        const auto found = harness.find(id);
        EXPECT_TRUE(found) << id;
        std::vector<ui::Color> result;
        if (!found) return result;
        // Row by row from the top: the pixel at (x, y) lands at index y * size + x, so size 28
        // gives 784 entries and two marks compare position by position.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                result.push_back(harness.pixel({found->frame.left() + float(x), found->frame.top() + float(y)}));
        return result;
    }
};

// Exact spellings that marks::instrument() accepts. Aliases such as GOOG are left out because
// mark() is what the tests ask to resolve them.
const char* const logo_tickers[] = {"KO",   "AMD",  "BMA",  "QQQ",  "SPY",  "AAPL", "AMZN", "GGAL", "GOOGL",
                                    "MELI", "META", "MSFT", "NFLX", "NVDA", "PAMP", "TSLA", "VIST", "YPFD"};

TEST_F(Marks, EveryLogoDecodesOnceAsA28PointSquare) {
    for (const char* ticker : logo_tickers) {
        SCOPED_TRACE(ticker);
        const auto first = panel::marks::instrument(ticker);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->natural_size(), (ui::Size{28, 28}));
        // `first` still holds its image during the second call, so equal data addresses mean
        // shared pixels and not a freed buffer used again.
        const auto again = panel::marks::instrument(ticker);
        ASSERT_TRUE(again);
        EXPECT_EQ(&first->data(), &again->data()) << "a later call decodes again";
    }
    // The lookup is exact: a longer ticker (SPYG), a shortened one (GOO), lower case and an
    // exchange prefix all find nothing. BTC finds nothing either, since its mark is drawn from a
    // glyph.
    for (const char* other : {"SPYG", "spy", "GOOGLE", "GOO", "", "BTC", "NYSE:SPY"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(panel::marks::instrument(other));
    }
}

TEST_F(Marks, ThreadsAskingAtOnceShareOneLogo) {
    // Sized before the threads start, so the references they capture stay valid; each thread
    // writes a slot of its own and needs no lock. The slots are read after all the joins.
    std::vector<std::optional<ui::Image>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = panel::marks::instrument("NVDA"); });
    for (auto& thread : threads) thread.join();
    for (const auto& image : seen) {
        // Must come before the comparison: the first pass checks seen.front() itself, which later
        // passes dereference.
        ASSERT_TRUE(image);
        EXPECT_EQ(&image->data(), &seen.front()->data());
    }
}

TEST_F(Marks, AnyCaseAndEveryAliasPaintsTheSameLogo) {
    struct Same {
        const char* ticker;
        const char* logo;
    };
    // mark() folds case and resolves aliases before it looks for a logo, unlike
    // marks::instrument(), which refuses "spy".
    const Same cases[] = {{"spy", "SPY"},  {"Spy", "SPY"},    {"PAM", "PAMP"},  {"pam", "PAMP"},
                          {"YPF", "YPFD"}, {"GOOG", "GOOGL"}, {"goog", "GOOGL"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticker);
        // Both are drawn at 28 points, the logo's natural size, on the same backdrop, so scaling
        // and see-through edges cannot make them differ.
        show([&] {
            return ui::row()
                .gap(4)
                .child(panel::mark(c.ticker, 28).id("mark"))
                .child(ui::image(*panel::marks::instrument(c.logo)).id("logo").width(28).height(28));
        });
        const auto mark = pixels("mark", 28);
        EXPECT_EQ(mark, pixels("logo", 28));
        // Equality alone would also hold if both images came out blank, so the mark is compared
        // with an all-white square of the same length.
        EXPECT_NE(mark, std::vector<ui::Color>(mark.size(), white)) << "nothing painted";
    }
    // Two different logos do not paint alike.
    show([] { return ui::row().child(panel::mark("PAMP", 28).id("a")).child(panel::mark("YPFD", 28).id("b")); });
    // Guards the equalities above against one picture being painted for every ticker.
    EXPECT_NE(pixels("a", 28), pixels("b", 28));
}

TEST_F(Marks, TickersWithoutLogoShowTheirFirstCharacterOnViolet) {
    struct Letter {
        const char* name;
        std::string ticker, shown;
    };
    // The letter is a whole UTF-8 character, not a byte: "ñandu" must give the two bytes of "Ñ",
    // and the last bytes of "€" must not be lost. An empty ticker falls back to "?".
    const Letter cases[] = {
        {"a longer ticker than a logo's", "SPYG", "S"},
        {"lower case", "ggalx", "G"},
        {"empty", "", "?"},
        {"two-byte capital after upper-casing", "ñandu", "Ñ"},
        {"three bytes", "€UR", "€"},
        {"four bytes", "\U0001F642x", "\U0001F642"},
        {"an instrument key is not a ticker", "NYSE:SPY", "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show([&] { return panel::mark(c.ticker, 20).id("mark"); });
        const auto circle = harness.find("mark");
        const auto letter = harness.find("mark/letter");
        ASSERT_TRUE(circle && letter);
        EXPECT_EQ(circle->frame.size, (ui::Size{20, 20}));
        EXPECT_EQ(circle->style.background, violet);
        EXPECT_EQ(circle->style.radius.top_left, 9999);
        // With no shrink the circle keeps its diameter in a crowded row instead of being squeezed
        // into an oval.
        EXPECT_EQ(circle->style.shrink, 0);
        EXPECT_EQ(letter->text, c.shown);
        EXPECT_FLOAT_EQ(letter->text_style.size, 12);
        EXPECT_EQ(letter->text_style.weight, 600);
        EXPECT_EQ(letter->text_style.color, white);
        // Centred on both axes.
        EXPECT_NEAR(letter->centre().x, circle->centre().x, 0.5);
        EXPECT_NEAR(letter->centre().y, circle->centre().y, 0.5);
    }
}

struct CryptoCase {
    const char* ticker;
    std::uint32_t colour;
    // One byte per row from the top, with the highest bit as the leftmost of eight columns.
    panel::GlyphRows rows;
};
const CryptoCase crypto_cases[] = {
    {"BTC", 0xF7931A, {0x28, 0xFC, 0x46, 0x46, 0x7C, 0x46, 0x46, 0xFC, 0x28}},
    {"eth", 0x627EEA, {0x18, 0x18, 0x3C, 0x7E, 0xFF, 0x3C, 0x42, 0x24, 0x18}},
    {"USDC", 0x2775CA, {0x18, 0x7E, 0xC0, 0xC0, 0x7E, 0x03, 0x03, 0x7E, 0x18}},
};

// `cell` is the side of a glyph square and `origin` the glyph's top-left corner, both in points,
// measured from the mark's own corner.
struct Grid {
    float diameter, cell;
    ui::Point origin;
};
const Grid grids[] = {{20, 1.5f, {4, 3}}, {26, 2, {5, 4}}, {28, 2, {6, 5}}};

TEST_F(Marks, CryptoMarksPaintTheirGlyphCellByCellAtEveryDiameter) {
    for (const auto& crypto : crypto_cases)
        for (const auto& grid : grids) {
            SCOPED_TRACE(std::string(crypto.ticker) + " at " + std::to_string(int(grid.diameter)));
            show([&] { return panel::mark(crypto.ticker, grid.diameter).id("mark"); });
            const auto circle = harness.find("mark");
            ASSERT_TRUE(circle);
            EXPECT_EQ(circle->frame.size, (ui::Size{grid.diameter, grid.diameter}));
            EXPECT_EQ(circle->style.background, ui::rgb(crypto.colour));
            // The one whole pixel inside each cell shows whether the cell is set.
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 8; ++c) {
                    // Rounding up skips a pixel shared by two cells. At diameter 20, column 1
                    // spans 5.5 to 7, so pixel 6 is read; pixel 5 belongs half to column 0.
                    const float x = std::ceil(grid.origin.x + float(c) * grid.cell);
                    const float y = std::ceil(grid.origin.y + float(r) * grid.cell);
                    // Column 0 tests 0x80 and column 2 tests 0x20. Unset cells are checked too, so
                    // a stray square fails as surely as a missing one.
                    const bool set = crypto.rows[std::size_t(r)] & (0x80 >> c);
                    EXPECT_EQ(harness.pixel({circle->frame.left() + x, circle->frame.top() + y}),
                              set ? white : ui::rgb(crypto.colour))
                        << "row " << r << " column " << c;
                }
        }
}

TEST_F(Marks, CheckFillsTwoSquaresPerColumnAlongTheTick) {
    constexpr ui::Color green = ui::rgb(0x087A55);
    // Eight columns and seven rows of 1.5-point squares: 8 * 1.5 = 12 wide and 7 * 1.5 = 10.5
    // high.
    show([] { return panel::check(green).id("check").width(12).height(10.5f); });
    const auto check = harness.find("check");
    ASSERT_TRUE(check);
    // The two filled rows of each column, counted from the top: the tick goes down to rows 5 and 6
    // in column 2, then climbs to rows 0 and 1 in column 7.
    const int filled[8][2] = {{3, 4}, {4, 5}, {5, 6}, {4, 5}, {3, 4}, {2, 3}, {1, 2}, {0, 1}};
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 7; ++r) {
            const bool set = r == filled[c][0] || r == filled[c][1];
            const ui::Point at{check->frame.left() + std::ceil(1.5f * float(c)),
                               check->frame.top() + std::ceil(1.5f * float(r))};
            EXPECT_EQ(harness.pixel(at), set ? green : white) << "column " << c << " row " << r;
        }
}

// Call paint() before at(): it stores where the canvas landed, and at() adds that origin to canvas
// coordinates. The window behind has the sky's own colour.
struct Skyline : Marks {
    static constexpr ui::Color background = ui::rgb(0x13132A);
    static constexpr ui::Color accent = ui::rgb(0xB7B3FF);
    static constexpr ui::Color tower = ui::rgb(0x5149CE);

    void paint(bool open) {
        show([open] { return panel::skyline(background, accent, tower, open).id("sky").width(68).height(52); },
             background);
        const auto sky = harness.find("sky");
        ASSERT_TRUE(sky);
        origin = sky->frame.origin;
    }
    ui::Color at(float x, float y) const { return harness.pixel({origin.x + x, origin.y + y}); }
    ui::Point origin;
};

// Top-left corner of a lit square of 2 by 2 points. `on_tower` selects the green 0x00FFB3 over
// white, and building 7's window has it as well.
struct Window {
    float x, y;
    bool on_tower;
};
// The lit windows of the seven buildings, left to right.
const Window lit_windows[] = {
    {2, 44, false},  {6, 44, false},                                                     // 1
    {12, 34, false}, {12, 40, false}, {12, 46, false}, {16, 34, false}, {16, 46, false}, // 2
    {22, 40, false}, {22, 46, false}, {26, 40, false},                                   // 3
    {32, 28, true},  {32, 34, true},  {32, 46, true},  {36, 34, true},  {36, 40, true},  // 4
    {36, 46, true},  {40, 28, true},  {40, 34, true},  {40, 46, true},                   //
    {46, 38, false}, {46, 44, false},                                                    // 5
    {54, 30, false}, {54, 36, false}, {54, 48, false}, {58, 36, false}, {58, 42, false}, // 6
    {58, 48, false},                                                                     //
    {62, 44, true},                                                                      // 7
};

TEST_F(Skyline, LightsExactlyTheCitysLitWindows) {
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        paint(open);
        for (const auto& w : lit_windows)
            for (float dy : {0.f, 1.f})
                for (float dx : {0.f, 1.f})
                    EXPECT_EQ(at(w.x + dx, w.y + dy), w.on_tower ? ui::rgb(0x00FFB3) : white)
                        << "window at " << w.x << ", " << w.y;
        // The loop above proves the listed windows are lit; this count proves nothing else is. 28
        // windows of 4 pixels make 112, so sun, moon, stars and walls may use neither white nor
        // the window green.
        int lit = 0;
        for (int y = 0; y < 52; ++y)
            for (int x = 0; x < 68; ++x) {
                const auto colour = at(float(x), float(y));
                lit += colour == white || colour == ui::rgb(0x00FFB3);
            }
        EXPECT_EQ(lit, 4 * int(std::size(lit_windows))) << "a window outside the list is lit";
        // Unlit windows keep their building's colour.
        EXPECT_EQ(at(26, 46), ui::rgb(0x9696FF));
        // A gap in building 4's window grid, at a column and a row that both have lit windows
        // elsewhere.
        EXPECT_EQ(at(36, 28), tower);
        EXPECT_EQ(at(16, 40), ui::rgb(0x5D51FC));
    }
}

TEST_F(Skyline, OpenShowsTheSunAndClosedACrescentAmongStars) {
    // Top-left corners of the stars, in canvas points. The same spots must be plain sky when open
    // and accent-coloured when closed.
    const ui::Point stars[] = {{28, 10}, {2, 26}, {58, 12}, {52, 4}};

    paint(true);
    EXPECT_EQ(at(14, 12), ui::rgb(0xFFAF5C));
    // This point tells the two discs apart: it is sun when open, but sky when closed, where the
    // bite leaves a crescent.
    EXPECT_EQ(at(20, 9), ui::rgb(0xFFAF5C)) << "the sun has no bite";
    for (const auto& star : stars) EXPECT_EQ(at(star.x, star.y), background) << star.x << ", " << star.y;
    EXPECT_EQ(at(37, 3), tower);

    paint(false);
    EXPECT_EQ(at(5, 12), ui::rgb(0x9696FF));
    EXPECT_EQ(at(20, 9), background) << "the bite is painted over the disc";
    EXPECT_EQ(at(17, 3), background);
    for (const auto& star : stars) {
        EXPECT_EQ(at(star.x, star.y), accent) << star.x << ", " << star.y;
        // The diagonal neighbour shows that a star covers more than a single pixel.
        EXPECT_EQ(at(star.x + 1, star.y + 1), accent);
    }
    // The tower reaches up to this point under both skies, so switching between them must leave it
    // alone.
    EXPECT_EQ(at(37, 3), tower);
}

// A sheet of every mark at the three diameters the panel uses, for a person to look at.
TEST_F(Marks, SheetOfEveryMark) {
    std::vector<std::string> tickers(std::begin(logo_tickers), std::end(logo_tickers));
    // Adds the aliases, the glyph marks and the letter fallbacks: 18 + 9 = 27 tickers, or three
    // lines of nine per diameter.
    tickers.insert(tickers.end(), {"PAM", "YPF", "GOOG", "BTC", "ETH", "USDC", "SPYG", "", "\u00d1U"});
    const char* build = std::getenv("WEZ_BINARY_DIR");
    // Pictures go under the build directory when WEZ_BINARY_DIR is set, otherwise under the
    // current one.
    const auto shots = (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
    for (const auto& [name, behind] : {std::pair{"light", white}, std::pair{"dark", ui::rgb(0x13132A)}}) {
        show(
            [&] {
                auto sheet = ui::column().gap(6).padding(8);
                for (float diameter : {20.f, 26.f, 28.f})
                    for (std::size_t first = 0; first < tickers.size(); first += 9) {
                        auto line = ui::row().gap(6);
                        for (std::size_t i = first; i < first + 9 && i < tickers.size(); ++i)
                            line.child(panel::mark(tickers[i], diameter));
                        sheet.child(std::move(line));
                    }
                return sheet;
            },
            behind);
        // Saving is all that is asserted; how the marks look is left to the person viewing the
        // sheet.
        ASSERT_TRUE(harness.save_png(shots / (std::string("marks-all-") + name + ".png"), 2));
    }
}

} // namespace

/*
 * Checks how the ui library lays out elements and shapes text by building trees in a test window
 * and reading back each element's frame and lines. A table of small flex trees is compared with
 * frames worked out by hand, and the text tests compare laid-out lines with what ui::shape_line
 * measures. The later tests ask whether a window that has already shown one tree lays out the next
 * exactly as a new window would. For these, laid copies a window's state into plain values,
 * laid_fresh gives the reference from a new window, and expect_same compares the two. Tests that
 * measure or lay out Barlow text call load_fonts first.
 */
#include "platform/ui/ui.h"
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <thread>
#include <fmt/format.h>
#include "platform/ui/testing.h"
#include "tests/platform/flex_trees.h"

namespace {

using ui::Bounds;
using ui::Element;

// The static initialiser runs once per process, so Barlow is registered by whichever test gets
// here first. A failed registration is therefore reported in that test alone, and later callers go
// on without a message.
void load_fonts() {
    static bool loaded = [] {
        auto done = ui::register_barlow(ui::App::for_testing());
        EXPECT_TRUE(done.has_value());
        return true;
    }();
    (void)loaded;
}

// The size is where flex layout starts from and can still change: in a row that is too narrow, a
// box made here shrinks unless shrink(0) or a minimum holds it.
Element fixed(std::string id, float width, float height) {
    return ui::box().id(std::move(id)).width(width).height(height);
}

// One tree and the frames it must give. Ids left out of expected go unchecked, as "wide" does in
// the last case.
struct FlexCase {
    std::string name;
    std::function<Element()> build; // laid out in a 200 x 100 window
    // Frames are {{x, y}, {width, height}} in window coordinates, also for nested elements: "b"
    // inside "col" sits at {2, 16} because col itself starts at {0, 0}.
    std::vector<std::pair<std::string, Bounds>> expected;
};

const std::vector<FlexCase>& flex_cases() {
    // The shrinking cases start from 200 + 100 in a 200 wide row, which is 100 too much. Weighted
    // by basis, a gives up 66.7 and b 33.3, leaving 400/3 and 200/3. With a minimum of 180, a can
    // give only 20, so b gives the other 80 and ends at 20.
    static const std::vector<FlexCase> cases = {
        {"row with gap and padding keeps fixed sizes",
         [] { return ui::row().gap(10).padding(5).child(fixed("a", 40, 20)).child(fixed("b", 30, 10)); },
         {{"a", {{5, 5}, {40, 20}}}, {"b", {{55, 5}, {30, 10}}}}},
        {"grow shares free space by factor and stretches across",
         [] { return ui::row().child(ui::box().id("a").basis(0).grow(1)).child(ui::box().id("b").basis(0).grow(3)); },
         {{"a", {{0, 0}, {50, 100}}}, {"b", {{50, 0}, {150, 100}}}}},
        {"shrink is weighted by the basis",
         [] { return ui::row().child(fixed("a", 200, 10)).child(fixed("b", 100, 10)); },
         {{"a", {{0, 0}, {400.f / 3, 10}}}, {"b", {{400.f / 3, 0}, {200.f / 3, 10}}}}},
        {"a minimum freezes the item and the rest shrinks more",
         [] { return ui::row().child(fixed("a", 200, 10).min_width(180)).child(fixed("b", 100, 10)); },
         {{"a", {{0, 0}, {180, 10}}}, {"b", {{180, 0}, {20, 10}}}}},
        {"a maximum caps growth and the rest takes it",
         [] { return ui::row().child(ui::box().id("a").grow().max_width(50)).child(ui::box().id("b").grow()); },
         {{"a", {{0, 0}, {50, 100}}}, {"b", {{50, 0}, {150, 100}}}}},
        {"shrink 0 keeps the size and overflows",
         [] { return ui::row().child(fixed("a", 150, 10).shrink(0)).child(fixed("b", 100, 10)); },
         {{"a", {{0, 0}, {150, 10}}}, {"b", {{150, 0}, {50, 10}}}}},
        {"space between spreads the gaps",
         [] {
             // Three boxes of 20 leave 140 free, split into two gaps of 70: b starts at 20 + 70 =
             // 90 and c at 90 + 20 + 70 = 180.
             return ui::row()
                 .justify(ui::Justify::SpaceBetween)
                 .child(fixed("a", 20, 10))
                 .child(fixed("b", 20, 10))
                 .child(fixed("c", 20, 10));
         },
         {{"a", {{0, 0}, {20, 10}}}, {"b", {{90, 0}, {20, 10}}}, {"c", {{180, 0}, {20, 10}}}}},
        {"centred on both axes",
         [] { return ui::row().justify(ui::Justify::Center).items(ui::Align::Center).child(fixed("a", 20, 20)); },
         {{"a", {{90, 40}, {20, 20}}}}},
        {"column aligned to the end with space evenly",
         [] {
             // The boxes use 40 of the 100 height, and the free 60 makes three equal gaps of 20:
             // before a, between the two and after b. So a is at y 20 and b at 20 + 20 + 20 = 60.
             // End alignment puts their right edges at 200, giving x 150 and 170.
             return ui::column()
                 .items(ui::Align::End)
                 .justify(ui::Justify::SpaceEvenly)
                 .child(fixed("a", 50, 20))
                 .child(fixed("b", 30, 20));
         },
         {{"a", {{150, 20}, {50, 20}}}, {"b", {{170, 60}, {30, 20}}}}},
        {"relative sizes take a share of the content box",
         [] { return ui::row().padding(0, 20).child(ui::box().id("a").width(ui::relative(0.25f)).height(ui::full)); },
         {{"a", {{20, 0}, {40, 100}}}}},
        {"absolute insets place from the padding box",
         [] {
             // Inside the border of 2, the padding box runs from 2 to 198 across and 2 to 98 down.
             // Absolute children ignore the padding of 10: a starts at 198 - 5 - 20 = 173 and 98 -
             // 5 - 10 = 83. They also take no room in the flow, so c is placed as the first child,
             // at 2 + 10 = 12.
             return ui::box()
                 .padding(10)
                 .border(2, ui::rgb(0))
                 .child(fixed("a", 20, 10).absolute().right(5).bottom(5))
                 .child(ui::box().id("b").absolute().inset(0))
                 .child(fixed("c", 20, 10));
         },
         {{"a", {{173, 83}, {20, 10}}}, {"b", {{2, 2}, {196, 96}}}, {"c", {{12, 12}, {20, 10}}}}},
        {"margins push the item and count in the line",
         [] { return ui::row().child(fixed("a", 20, 20).margin(5, 0, 0, 10)).child(fixed("b", 20, 20)); },
         {{"a", {{10, 5}, {20, 20}}}, {"b", {{30, 0}, {20, 20}}}}},
        {"a content-sized column in a row",
         [] {
             // Start alignment stops the row from stretching col to the full 100, so its size
             // comes from its content: 2 + 50 + 2 = 54 wide and 2 + 10 + 4 + 20 + 2 = 38 high.
             return ui::row()
                 .items(ui::Align::Start)
                 .child(ui::column().id("col").gap(4).padding(2).child(fixed("a", 30, 10)).child(fixed("b", 50, 20)));
         },
         {{"col", {{0, 0}, {54, 38}}}, {"a", {{2, 2}, {30, 10}}}, {"b", {{2, 16}, {50, 20}}}}},
        {"min and max height clamp a column child",
         [] {
             // The minimum raises a from 5 to 12. That leaves 88 for b to grow into, but its
             // maximum stops it at 30 and the rest of the column stays empty.
             return ui::column()
                 .child(ui::box().id("a").height(5).min_height(12))
                 .child(ui::box().id("b").grow().max_height(30));
         },
         {{"a", {{0, 0}, {200, 12}}}, {"b", {{0, 12}, {200, 30}}}}},
        {"flex 1 splits evenly whatever the content",
         [] {
             // Both items must end at 200 / 2 = 100. If growth started from the content width, the
             // 110 left beside the 90 wide child would be halved, giving 145 and 55 instead.
             return ui::row()
                 .height(32)
                 .child(ui::row().id("a").flex_1().child(fixed("wide", 90, 4)))
                 .child(ui::row().id("b").flex_1());
         },
         {{"a", {{0, 0}, {100, 32}}}, {"b", {{100, 0}, {100, 32}}}}},
    };
    return cases;
}

// The tolerance absorbs float rounding in sizes such as 400/3, which have no exact value. The
// tests of carried-over layouts use the same comparison through expect_same.
void expect_near(const Bounds& got, const Bounds& want) {
    EXPECT_NEAR(got.origin.x, want.origin.x, 0.01);
    EXPECT_NEAR(got.origin.y, want.origin.y, 0.01);
    EXPECT_NEAR(got.size.width, want.size.width, 0.01);
    EXPECT_NEAR(got.size.height, want.size.height, 0.01);
}

TEST(UiLayout, FlexCasesGiveTheExpectedFrames) {
    // One window serves every case, with each view replacing the one before, so a case also runs
    // after whatever the earlier trees left in the window.
    ui::testing::Harness harness({200, 100});
    for (const auto& c : flex_cases()) {
        SCOPED_TRACE(c.name);
        harness.view([&](ui::Window&) { return c.build(); });
        for (const auto& [id, want] : c.expected) {
            SCOPED_TRACE(id);
            auto found = harness.find(id);
            // An assertion rather than an expectation, because found is dereferenced next. A
            // missing id ends the whole test, skipping the remaining cases.
            ASSERT_TRUE(found);
            expect_near(found->frame, want);
        }
    }
}

TEST(UiLayout, TextSizesItselfAndShrinksOnlyWhenAllowed) {
    load_fonts();
    ui::testing::Harness harness({120, 100});
    ui::TextStyle style;
    style.family = "Barlow";
    style.size = 15;
    style.line_height = 20;
    const std::string words = "Seguimiento en pausa ahora";
    float natural = ui::shape_line(words, style).width();
    // The window is 120 wide, so the text has to be wider than that. Otherwise the plain,
    // truncated and wrapped variants would all fit on one line and show no difference.
    ASSERT_GT(natural, 120.f);
    // The four texts share the id "t" and are told apart by the row around them, as in "plain/t"
    // and "cut/t".
    harness.view([&](ui::Window&) {
        return ui::column()
            .font("Barlow")
            .size(15)
            .line_height(20)
            .child(ui::row().id("plain").child(ui::text(words).id("t")))
            .child(ui::row().id("cut").child(ui::text(words).id("t").truncate()))
            .child(ui::row().id("wrapped").child(ui::text(words).id("t").wrap().line_clamp(2)))
            .child(ui::row().id("digits").child(ui::text("ARS 111.111.111.111.111,11").id("t").tabular().truncate()))
            .child(ui::text("").id("empty"));
    });
    auto plain = harness.find("plain/t");
    ASSERT_TRUE(plain);
    EXPECT_NEAR(plain->frame.size.width, natural, 0.01) << "text keeps its width without min-width 0";
    EXPECT_EQ(plain->frame.size.height, 20);
    auto cut = harness.find("cut/t");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->frame.size.width, 120);
    ASSERT_EQ(cut->lines.size(), 1u);
    EXPECT_TRUE(cut->lines[0].ends_with("…")) << cut->lines[0];
    // Tabular figures are wider than the font's own: the cut line is measured as it is laid.
    auto digits = harness.find("digits/t");
    ASSERT_TRUE(digits);
    ASSERT_EQ(digits->lines.size(), 1u);
    EXPECT_TRUE(digits->lines[0].ends_with("…")) << digits->lines[0];
    // A copy of the style with only tabular switched on, to measure the cut line with the same
    // figures it was laid out with. Measuring with the plain style could pass a line that is
    // really too wide.
    ui::TextStyle tabular = style;
    tabular.tabular = true;
    EXPECT_LE(ui::shape_line(digits->lines[0], tabular).width(), 120.01f) << digits->lines[0];
    auto wrapped = harness.find("wrapped/t");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->lines.size(), 2u);
    // Two lines at a line height of 20.
    EXPECT_EQ(wrapped->frame.size.height, 40);
    EXPECT_LE(wrapped->frame.size.width, 120);
    auto empty = harness.find("empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->frame.size.height, 20) << "an empty text keeps its line";
}

// A text that could fill many windows is laid out from what its lines can show: the lines of
// a megabyte are those of a text just long enough to fill them, the cut falls between
// graphemes (never between a letter and its accent) and ends in the ellipsis, and the frame
// that first lays it out takes milliseconds.
TEST(UiText, ALongTextIsCutToWhatItsLinesCanShow) {
    load_fonts();
    struct StyleCase {
        const char* name;
        std::function<Element(Element)> style;
        bool compare_lines; // false: unclamped wrapping, whose lines are all shown
    };
    const StyleCase cases[] = {
        {"one line", [](Element e) { return e; }, true},
        {"cut with an ellipsis", [](Element e) { return e.truncate(); }, true},
        {"wrapped in three lines", [](Element e) { return e.wrap().line_clamp(3); }, true},
        {"wrapped without a clamp", [](Element e) { return e.wrap(); }, false},
    };
    // An e with a combining accent, a precomposed ñ, and a space: a grapheme of two code points
    // every few.
    auto repeated = [](std::size_t bytes) {
        // Whole phrases of 15 bytes are appended until the size is reached, so the result can run
        // slightly over: 600 gives exactly 40 phrases, while 1 << 20 gives 69906 phrases or
        // 1048590 bytes. No phrase is ever cut in the middle.
        std::string text;
        while (text.size() < bytes) text += "cafe\u0301 ñandú ";
        return text;
    };
    const std::string huge = repeated(std::size_t{1} << 20), filling = repeated(600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each style gets its own window, so no layout from another style is there to be reused
        // when the time is taken.
        ui::testing::Harness harness({352, 486});
        // Returns the lines and the time taken by setting the view and running one more frame. The
        // clock stops before the lookup. If "t" is not found the lines come back empty, which the
        // assertion below turns into a failure.
        auto lay_out = [&](const std::string& text) {
            const auto start = std::chrono::steady_clock::now();
            harness.view([&](ui::Window&) {
                return ui::column().font("Barlow").size(13).line_height(16).child(
                    ui::row().child(c.style(ui::text(text).id("t").min_width(0).grow())));
            });
            harness.frame();
            const auto took = std::chrono::steady_clock::now() - start;
            auto found = harness.find("t");
            return std::pair{found ? found->lines : std::vector<std::string>{}, took};
        };
        // The short text goes first, so first-use work in this window falls outside the
        // measurement of the megabyte text.
        const auto expected = lay_out(filling).first;
        const auto [lines, took] = lay_out(huge);
        ASSERT_FALSE(lines.empty());
        EXPECT_LT(took, std::chrono::milliseconds(50))
            << std::chrono::duration<double, std::milli>(took).count() << " ms";
        // Without a clamp the 600 bytes run out after a few lines while the huge text goes on, so
        // the two results have no reason to match.
        if (c.compare_lines) {
            EXPECT_EQ(lines, expected);
        }
        const std::string& last = lines.back();
        ASSERT_TRUE(last.ends_with("…")) << last;
        const std::string before = last.substr(0, last.size() - std::string("…").size());
        // In the repeated phrase each e is followed by its combining accent. A bare e just before
        // the ellipsis can therefore only mean that the cut fell inside that grapheme.
        EXPECT_FALSE(before.ends_with("e")) << "an accent was cut from its letter";
        std::size_t shown = 0;
        for (const auto& line : lines) shown += line.size();
        EXPECT_LT(shown, huge.size() / 10) << "nothing near the whole text reaches shaping";
    }
}

TEST(UiText, AFamilyIsTheSameByNameWhereverItWasNamed) {
    // Joined at run time so that its characters lie elsewhere than those of the literal "Barlow".
    // Families compared by address instead of by name would fail here.
    std::string built = std::string("Bar") + "low";
    ui::FontFamily from_thread;
    // The join comes before from_thread is read, so the two threads never touch it at the same
    // time.
    std::thread([&] { from_thread = ui::FontFamily(std::string_view(built)); }).join();
    EXPECT_TRUE(from_thread == ui::FontFamily("Barlow"));
    EXPECT_TRUE(ui::FontFamily(built) == ui::FontFamily("Barlow"));
    EXPECT_EQ(from_thread.name(), "Barlow");
    EXPECT_FALSE(ui::FontFamily("Barlow") == ui::FontFamily("Barlow Condensed"));
    EXPECT_TRUE(ui::FontFamily() == ui::FontFamily(""));
    EXPECT_TRUE(ui::FontFamily().empty());
}

TEST(UiText, IndexAndXRoundTripOnAccentedText) {
    load_fonts();
    ui::TextStyle style;
    style.family = "Barlow";
    style.size = 15;
    // precomposed ñ and í, and an e followed by a combining acute accent
    const std::string text = "Añadí cafe\u0301 ñandú";
    auto line = ui::shape_line(text, style);
    ASSERT_GT(line.width(), 0.f);
    // Byte offsets where a code point starts, plus the end of the text. UTF-8 continuation bytes
    // have the form 10xxxxxx and are skipped: A is at 0, ñ takes 1 and 2, and so the stops begin
    // 0, 1, 3.
    std::vector<std::size_t> stops;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) stops.push_back(i);
    float previous = -1;
    for (std::size_t index : stops) {
        SCOPED_TRACE(index);
        float x = line.x_for_index(index);
        // Equal positions are allowed, because a combining accent shares the x of its letter.
        // Starting previous at -1 lets the first stop sit at 0.
        EXPECT_GE(x, previous);
        previous = x;
        // Compares two bytes since U+0301 takes two in UTF-8. The accent's index and its letter's
        // index give the same x, so index_for_x can return only one of them and the round trip is
        // not asked of the accent. At the end of the text the comparison is valid and simply finds
        // nothing equal.
        bool inside_cluster = index > 0 && text.compare(index, 2, "\u0301") == 0;
        if (inside_cluster) continue;
        EXPECT_EQ(line.index_for_x(x), index);
    }
    std::size_t accent = text.find("\u0301");
    EXPECT_EQ(line.x_for_index(accent), line.x_for_index(accent - 1)) << "the accent stays with its letter";
    EXPECT_EQ(line.x_for_index(text.size()), line.width());
    // Points outside the line are clamped to its ends, so a position left or right of the text
    // still gives a usable index.
    EXPECT_EQ(line.index_for_x(-20), 0u);
    EXPECT_EQ(line.index_for_x(line.width() + 40), text.size());
    std::size_t enye = text.find("ñ");
    EXPECT_EQ(line.x_for_index(enye + 1), line.x_for_index(enye)) << "a byte inside ñ maps to its start";
}

TEST(UiText, TabularFiguresGiveDigitsOneWidth) {
    load_fonts();
    ui::TextStyle style;
    style.family = "Barlow";
    style.size = 15;
    style.tabular = true;
    EXPECT_NEAR(ui::shape_line("1111", style).width(), ui::shape_line("0000", style).width(), 0.01);
    // Both amounts have six digits with the point and comma in the same places, so only the digits
    // could make their widths differ.
    EXPECT_NEAR(ui::shape_line("1.234,56", style).width(), ui::shape_line("9.870,00", style).width(), 0.01);
}

// Layouts carried over from earlier frames

// Every element's frame and text lines after a frame, in tree order.
struct Laid {
    std::string path;
    Bounds frame;
    std::vector<std::string> lines;
    friend bool operator==(const Laid&, const Laid&) = default;
};

// Copies everything out of the harness, so the result stays valid after later frames and after the
// harness is gone, as laid_fresh needs.
std::vector<Laid> laid(ui::testing::Harness& harness) {
    std::vector<Laid> out;
    for (auto& found : harness.all()) out.push_back({found.path, found.frame, found.lines});
    return out;
}

void expect_same(const std::vector<Laid>& got, const std::vector<Laid>& fresh) {
    // The loop indexes both lists up to the size of got, so unequal sizes must stop here. The
    // assertion leaves only this function, and the calling test carries on.
    ASSERT_EQ(got.size(), fresh.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(fresh[i].path);
        EXPECT_EQ(got[i].path, fresh[i].path);
        expect_near(got[i].frame, fresh[i].frame);
        EXPECT_EQ(got[i].lines, fresh[i].lines);
    }
}

// What the fixture page is built from; each case changes one of them.
struct Knobs {
    ui::Size window{240, 320};
    std::string title = "Seguimiento de precios en pausa";
    std::string note = "Los cambios se guardan al confirmar en WEZ";
    std::string family = "Barlow";
    float size = 14, line_height = 18;
    int weight = 400, clamp = 2, rows = 3;
    bool wrap = true, truncate = false, tabular = false, clip = false, absolute = true, swapped = false;
    float padding = 8, margin = 0, gap = 6, border = 0, badge = 40, basis = 30, grow = 1, shrink = 1;
    // The maximum of 1000 is far wider than the window and has no effect until a case lowers it.
    float min_width = 0, max_width = 1000, fraction = 0.25f, inset = 4, card = 90;
    bool column = false;
    ui::Align items = ui::Align::Stretch, note_align = ui::Align::Stretch;
    ui::Justify justify = ui::Justify::Start;
};

// Two cards of the same content at different widths, so that one subtree is placed under two
// constraints in the same frame.
Element card(std::string id) {
    return ui::column().id(std::move(id)).padding(4).child(ui::text("Tecnología y energía").id("name").wrap());
}

Element fixture(const Knobs& k) {
    Element title = ui::text(k.title).id("title").grow().shrink(k.shrink).line_clamp(k.clamp);
    if (k.wrap) title.wrap();
    if (k.truncate) title.truncate();
    Element head = ui::row().id("head").gap(k.gap).items(k.items).child(title).child(
        ui::box().id("badge").width(k.badge).height(18).margin(k.margin, 0, 0, k.margin));
    // The flexible cell: it starts at basis, takes the free space by grow and is held between the
    // two limits.
    Element a = ui::box().id("a").basis(k.basis).grow(k.grow).min_width(k.min_width).max_width(k.max_width).height(10);
    // Its share is taken from the width inside the page's padding: 240 - 2 * 8 = 224, so 0.25
    // gives 56.
    Element b = ui::box().id("b").width(ui::relative(k.fraction)).height(10);
    Element cells = k.column ? ui::column() : ui::row();
    cells.id("cells")
        .justify(k.justify)
        .child(k.swapped ? b : a)
        .child(k.swapped ? a : b)
        .child(ui::text("12.345,50").id("amount").tabular(k.tabular));
    Element list = ui::column().id("list").gap(2).border(k.border, ui::rgb(0));
    if (k.clip) list.clip();
    // The index is part of the id, which keeps rows of identical content apart.
    for (int i = 0; i < k.rows; ++i) list.child(ui::row().id("row", std::size_t(i)).child_text("NYSE:KO"));
    Element pin = ui::box().id("pin").width(8).height(8);
    // Out of the flow, the pin hangs from the list's top right corner and adds nothing to its
    // height. In the flow it becomes the last item, adding a gap of 2 and its own 8.
    if (k.absolute) pin.absolute().right(k.inset).top(0);
    list.child(pin);
    // Font settings are made only here and inherited by the texts below, so changing one of them
    // has to reach every text on the page.
    return ui::column()
        .id("page")
        .font(k.family)
        .size(k.size)
        .line_height(k.line_height)
        .weight(k.weight)
        .padding(k.padding)
        .gap(k.gap)
        .child(head)
        .child(cells)
        .child(list)
        .child(ui::row().id("cards").child(card("left").width(k.card)).child(card("right").grow()))
        .child(ui::text(k.note).id("note").wrap().self_align(k.note_align));
}

// The reference result: this window has shown nothing but k, so no earlier layout can have
// influenced it.
std::vector<Laid> laid_fresh(const Knobs& k) {
    ui::testing::Harness harness(k.window);
    harness.view([k](ui::Window&) { return fixture(k); });
    return laid(harness);
}

// A tree built again with one input changed lays out as a window that never saw the first does.
TEST(UiLayout, OneChangedInputLaysOutAsAFreshWindowDoes) {
    load_fonts();
    const std::vector<std::pair<std::string, std::function<void(Knobs&)>>> changes = {
        {"window width", [](Knobs& k) { k.window.width = 200; }},
        {"window height", [](Knobs& k) { k.window.height = 260; }},
        {"text", [](Knobs& k) { k.title = "Seguimiento en pausa"; }},
        {"text of one line", [](Knobs& k) { k.note = "Listo"; }},
        {"font family", [](Knobs& k) { k.family = "DejaVu Sans"; }},
        {"font size", [](Knobs& k) { k.size = 16; }},
        {"line height", [](Knobs& k) { k.line_height = 22; }},
        {"weight", [](Knobs& k) { k.weight = 600; }},
        {"no wrap", [](Knobs& k) { k.wrap = false; }},
        {"truncate", [](Knobs& k) { k.truncate = true; }},
        {"line clamp", [](Knobs& k) { k.clamp = 1; }},
        {"tabular", [](Knobs& k) { k.tabular = true; }},
        {"padding", [](Knobs& k) { k.padding = 12; }},
        {"margin", [](Knobs& k) { k.margin = 5; }},
        {"gap", [](Knobs& k) { k.gap = 2; }},
        {"border", [](Knobs& k) { k.border = 3; }},
        {"fixed width", [](Knobs& k) { k.badge = 60; }},
        {"basis", [](Knobs& k) { k.basis = 50; }},
        {"grow", [](Knobs& k) { k.grow = 0; }},
        {"shrink", [](Knobs& k) { k.shrink = 0; }},
        {"min width", [](Knobs& k) { k.min_width = 120; }},
        {"max width", [](Knobs& k) { k.max_width = 40; }},
        {"relative width", [](Knobs& k) { k.fraction = 0.5f; }},
        {"direction", [](Knobs& k) { k.column = true; }},
        {"align items", [](Knobs& k) { k.items = ui::Align::Center; }},
        {"align self", [](Knobs& k) { k.note_align = ui::Align::End; }},
        {"justify", [](Knobs& k) { k.justify = ui::Justify::SpaceBetween; }},
        {"clip", [](Knobs& k) { k.clip = true; }},
        {"in the flow", [](Knobs& k) { k.absolute = false; }},
        {"inset", [](Knobs& k) { k.inset = 20; }},
        {"a child more", [](Knobs& k) { k.rows = 4; }},
        {"children swapped", [](Knobs& k) { k.swapped = true; }},
        {"width of one of two same cards", [](Knobs& k) { k.card = 130; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Knobs before, after;
        change(after);
        std::vector<Laid> fresh = laid_fresh(after);
        ui::testing::Harness harness(before.window);
        // The view captures shown by reference, so assigning to it changes what the next frame
        // builds while the window and its view stay the same.
        Knobs shown = before;
        harness.view([&](ui::Window&) { return fixture(shown); });
        std::vector<Laid> first = laid(harness);
        shown = after;
        harness.resize(after.window);
        // The window cannot see that a captured variable has changed. Most cases also keep the
        // window size, so the rebuild is asked for explicitly.
        harness.window().notify();
        harness.frame();
        expect_same(laid(harness), fresh);
        // Then the way back: returning to the first inputs must give the first layout again, not
        // the one just shown.
        shown = before;
        harness.resize(before.window);
        harness.window().notify();
        harness.frame();
        expect_same(laid(harness), first);
    }
}

// Random trees, each laid out after its parent tree in the same window: a subtree removed or one
// property back to its default must not be served the parent tree's layout.
TEST(UiLayout, RandomTreesOneStepSimplerLayOutAsAFreshWindowDoes) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        flex_trees::Tree tree = flex_trees::random_tree(seed);
        std::vector<flex_trees::Tree> variants = flex_trees::simpler(tree);
        // The step limits the work to at most 12 variants per tree while still spreading them over
        // the whole list: 30 variants give a step of 3 and ten runs, and 11 give a step of 1 and
        // all of them.
        for (std::size_t i = 0; i < variants.size(); i += 1 + variants.size() / 12) {
            SCOPED_TRACE(fmt::format("seed {} variant {}", seed, i));
            flex_trees::Frames fresh;
            {
                // The reference window lives only in this block and is gone before the second one
                // opens.
                ui::testing::Harness harness(flex_trees::window);
                fresh = flex_trees::our_frames(harness, variants[i]);
            }
            ui::testing::Harness harness(flex_trees::window);
            (void)flex_trees::our_frames(harness, tree);
            // The order matters: the parent tree has just been shown in this window, so its
            // layouts are there to be reused by mistake.
            flex_trees::Frames warm = flex_trees::our_frames(harness, variants[i]);
            EXPECT_EQ(flex_trees::first_difference(warm, fresh, 0), std::nullopt)
                << flex_trees::to_json(variants[i]).dump();
        }
    }
}

// A window forgets the layouts of trees it has not shown for a while and takes their room again
// for new ones: a tree shown again after hundreds of others lays out as it did.
TEST(UiLayout, TreesShownAgainAfterManyOthersLayOutAsBefore) {
    ui::testing::Harness harness(flex_trees::window);
    std::vector<flex_trees::Frames> first;
    for (std::uint64_t seed = 1; seed <= 300; ++seed)
        first.push_back(flex_trees::our_frames(harness, flex_trees::random_tree(seed)));
    // Every seventh tree is shown again, starting with seed 1, which by then has had 299 others
    // after it. This relies on random_tree giving the same tree for the same seed. Seeds start at
    // 1, hence first[seed - 1].
    for (std::uint64_t seed = 1; seed <= 300; seed += 7) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(flex_trees::first_difference(flex_trees::our_frames(harness, flex_trees::random_tree(seed)),
                                               first[seed - 1], 0),
                  std::nullopt);
    }
}

} // namespace

#include "platform/ui/ui.h"
#include <gtest/gtest.h>
#include <functional>
#include "platform/ui/testing.h"

namespace {

using ui::Bounds;
using ui::Element;

void load_fonts() {
    static bool loaded = [] {
        auto done = ui::register_barlow(ui::App::for_testing());
        EXPECT_TRUE(done.has_value());
        return true;
    }();
    (void)loaded;
}

Element fixed(std::string id, float width, float height) { return ui::box().id(std::move(id)).width(width).height(height); }

struct FlexCase {
    std::string name;
    std::function<Element()> build; // laid out in a 200 x 100 window
    std::vector<std::pair<std::string, Bounds>> expected;
};

const std::vector<FlexCase>& flex_cases() {
    static const std::vector<FlexCase> cases = {
        {"row with gap and padding keeps fixed sizes",
         [] { return ui::row().gap(10).padding(5).child(fixed("a", 40, 20)).child(fixed("b", 30, 10)); },
         {{"a", {{5, 5}, {40, 20}}}, {"b", {{55, 5}, {30, 10}}}}},
        {"grow shares free space by factor and stretches across",
         [] {
             return ui::row()
                 .child(ui::box().id("a").basis(0).grow(1))
                 .child(ui::box().id("b").basis(0).grow(3));
         },
         {{"a", {{0, 0}, {50, 100}}}, {"b", {{50, 0}, {150, 100}}}}},
        {"shrink is weighted by the basis",
         [] { return ui::row().child(fixed("a", 200, 10)).child(fixed("b", 100, 10)); },
         {{"a", {{0, 0}, {400.f / 3, 10}}}, {"b", {{400.f / 3, 0}, {200.f / 3, 10}}}}},
        {"a minimum freezes the item and the rest shrinks more",
         [] { return ui::row().child(fixed("a", 200, 10).min_width(180)).child(fixed("b", 100, 10)); },
         {{"a", {{0, 0}, {180, 10}}}, {"b", {{180, 0}, {20, 10}}}}},
        {"a maximum caps growth and the rest takes it",
         [] {
             return ui::row()
                 .child(ui::box().id("a").grow().max_width(50))
                 .child(ui::box().id("b").grow());
         },
         {{"a", {{0, 0}, {50, 100}}}, {"b", {{50, 0}, {150, 100}}}}},
        {"shrink 0 keeps the size and overflows",
         [] { return ui::row().child(fixed("a", 150, 10).shrink(0)).child(fixed("b", 100, 10)); },
         {{"a", {{0, 0}, {150, 10}}}, {"b", {{150, 0}, {50, 10}}}}},
        {"space between spreads the gaps",
         [] {
             return ui::row().justify(ui::Justify::SpaceBetween)
                 .child(fixed("a", 20, 10)).child(fixed("b", 20, 10)).child(fixed("c", 20, 10));
         },
         {{"a", {{0, 0}, {20, 10}}}, {"b", {{90, 0}, {20, 10}}}, {"c", {{180, 0}, {20, 10}}}}},
        {"centred on both axes",
         [] { return ui::row().justify(ui::Justify::Center).items(ui::Align::Center).child(fixed("a", 20, 20)); },
         {{"a", {{90, 40}, {20, 20}}}}},
        {"column aligned to the end with space evenly",
         [] {
             return ui::column().items(ui::Align::End).justify(ui::Justify::SpaceEvenly)
                 .child(fixed("a", 50, 20)).child(fixed("b", 30, 20));
         },
         {{"a", {{150, 20}, {50, 20}}}, {"b", {{170, 60}, {30, 20}}}}},
        {"relative sizes take a share of the content box",
         [] { return ui::row().padding(0, 20).child(ui::box().id("a").width(ui::relative(0.25f)).height(ui::full)); },
         {{"a", {{20, 0}, {40, 100}}}}},
        {"absolute insets place from the padding box",
         [] {
             return ui::box().padding(10).border(2, ui::rgb(0))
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
             return ui::row().items(ui::Align::Start).child(
                 ui::column().id("col").gap(4).padding(2).child(fixed("a", 30, 10)).child(fixed("b", 50, 20)));
         },
         {{"col", {{0, 0}, {54, 38}}}, {"a", {{2, 2}, {30, 10}}}, {"b", {{2, 16}, {50, 20}}}}},
        {"min and max height clamp a column child",
         [] {
             return ui::column().child(ui::box().id("a").height(5).min_height(12)).child(ui::box().id("b").grow().max_height(30));
         },
         {{"a", {{0, 0}, {200, 12}}}, {"b", {{0, 12}, {200, 30}}}}},
        {"flex 1 splits evenly whatever the content",
         [] {
             return ui::row().height(32)
                 .child(ui::row().id("a").flex_1().child(fixed("wide", 90, 4)))
                 .child(ui::row().id("b").flex_1());
         },
         {{"a", {{0, 0}, {100, 32}}}, {"b", {{100, 0}, {100, 32}}}}},
    };
    return cases;
}

void expect_near(const Bounds& got, const Bounds& want) {
    EXPECT_NEAR(got.origin.x, want.origin.x, 0.01);
    EXPECT_NEAR(got.origin.y, want.origin.y, 0.01);
    EXPECT_NEAR(got.size.width, want.size.width, 0.01);
    EXPECT_NEAR(got.size.height, want.size.height, 0.01);
}

TEST(UiLayout, FlexCasesGiveTheExpectedFrames) {
    ui::testing::Harness harness({200, 100});
    for (const auto& c : flex_cases()) {
        SCOPED_TRACE(c.name);
        harness.view([&](ui::Window&) { return c.build(); });
        for (const auto& [id, want] : c.expected) {
            SCOPED_TRACE(id);
            auto found = harness.find(id);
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
    ASSERT_GT(natural, 120.f);
    harness.view([&](ui::Window&) {
        return ui::column().font("Barlow").size(15).line_height(20)
            .child(ui::row().id("plain").child(ui::text(words).id("t")))
            .child(ui::row().id("cut").child(ui::text(words).id("t").truncate()))
            .child(ui::row().id("wrapped").child(ui::text(words).id("t").wrap().line_clamp(2)))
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
    auto wrapped = harness.find("wrapped/t");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->lines.size(), 2u);
    EXPECT_EQ(wrapped->frame.size.height, 40);
    EXPECT_LE(wrapped->frame.size.width, 120);
    auto empty = harness.find("empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->frame.size.height, 20) << "an empty text keeps its line";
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
    std::vector<std::size_t> stops;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) stops.push_back(i);
    float previous = -1;
    for (std::size_t index : stops) {
        SCOPED_TRACE(index);
        float x = line.x_for_index(index);
        EXPECT_GE(x, previous);
        previous = x;
        bool inside_cluster = index > 0 && text.compare(index, 2, "\u0301") == 0;
        if (inside_cluster) continue;
        EXPECT_EQ(line.index_for_x(x), index);
    }
    std::size_t accent = text.find("\u0301");
    EXPECT_EQ(line.x_for_index(accent), line.x_for_index(accent - 1)) << "the accent stays with its letter";
    EXPECT_EQ(line.x_for_index(text.size()), line.width());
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
    EXPECT_NEAR(ui::shape_line("1.234,56", style).width(), ui::shape_line("9.870,00", style).width(), 0.01);
}

} // namespace

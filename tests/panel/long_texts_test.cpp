// Records far longer than any line: a megabyte of activity title, alert message or list name
// shows the lines a few hundred characters of it would show, and the page opens and redraws
// well within a frame's budget instead of freezing the UI thread in text shaping.
#include "src/main.h"

#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include "src/panel.h"
#include "tests/panel/panel_view.h"

namespace {

using namespace std::chrono_literals;

// Words with accents and a thousand-peso amount, repeated to `bytes`, cut at a character.
std::string record_text(std::size_t bytes) {
    const std::string words = "Compra de acción en pesos por $ 1.500,50 ";
    std::string text;
    while (text.size() < bytes) text += words;
    text.resize(bytes);
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return text;
}

constexpr std::size_t megabyte = 1 << 20;
// Several lines' worth at the panel's width, yet short enough to be shaped whole.
constexpr std::size_t short_bytes = 400;
constexpr auto answer_within = 50ms;

struct LongTexts : PanelView {
    void SetUp() override {
        PanelView::SetUp();
        open();
    }
    // How long `step` and the frame after it keep the UI thread.
    std::chrono::steady_clock::duration timed(const std::function<void()>& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        harness.frame();
        return std::chrono::steady_clock::now() - start;
    }
    // The lines of the first text that starts as the records do.
    std::vector<std::string> record_lines() {
        for (const auto& f : harness.all())
            if (f.text.starts_with("Compra de")) return f.lines;
        return {"<missing>"};
    }
};

struct PageCase {
    const char* name;
    std::size_t lines; // what the view lets the text take
    // Shows the text on its page.
    std::function<void(LongTexts&, const std::string&)> show;
};

const PageCase page_cases[] = {
    {"activity title", 2,
     [](LongTexts& t, const std::string& text) {
         t.to_pet->send({watcher::Event::Account{watcher::Account::Connected{}}});
         t.to_pet->send({watcher::Event::Recent{{{text, "Ejecutado · ARS", "12/12"}}}});
         t.harness.advance(50ms);
         t.act(Action::OpenActivity{});
         t.harness.advance(200ms); // past the page fade
     }},
    {"alert message", 1,
     [](LongTexts& t, const std::string& text) {
         t.pet->notify_alerts({text});
         t.act(Action::OpenAlerts{});
         t.harness.advance(200ms);
     }},
    {"list name", 1,
     [](LongTexts& t, const std::string& text) {
         t.act(Action::Favorite{FavoriteAction::Open});
         t.pet->favorite_sync = favorite_sync::FavoriteSync{};
         t.pet->favorites.lists = {{"fav-1", text, {{"GGAL", "BCBA"}}}};
         t.pet->favorites.stage = FavoriteStage::ChooseList;
         t.redraw();
     }},
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

struct LongTextOnItsPage : LongTexts, testing::WithParamInterface<PageCase> {};

TEST_P(LongTextOnItsPage, ShowsWhatAShortTextShowsAndAnswersAtOnce) {
    const auto& c = GetParam();
    c.show(*this, record_text(short_bytes));
    const auto expected = record_lines();
    ASSERT_EQ(expected.size(), c.lines) << "the short text already fills the lines it may take";
    EXPECT_TRUE(expected.back().ends_with("…")) << expected.back();

    const std::string huge = record_text(megabyte);
    const auto opening = timed([&] { c.show(*this, huge); });
    EXPECT_EQ(record_lines(), expected);
    const auto redrawing = timed([&] { harness.window().notify(); });
    EXPECT_LT(opening, answer_within) << std::chrono::duration<double, std::milli>(opening).count() << " ms";
    EXPECT_LT(redrawing, answer_within) << std::chrono::duration<double, std::milli>(redrawing).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Pages, LongTextOnItsPage, testing::ValuesIn(page_cases));

// A status of two megabytes, on one line the view never cuts: its start shows as it would,
// the rest is dropped past the window's edge, and the page still answers at once.
TEST_F(LongTexts, ActivityDetailOfTwoMegabytesShowsItsStart) {
    const std::string huge = record_text(2 * megabyte);
    page_cases[0].show(*this, "Compra de GGAL");
    to_pet->send({watcher::Event::Recent{{{"Compra de GGAL", huge, "12/12"}}}});
    const auto reporting = timed([&] { harness.advance(50ms); });
    const auto status = harness.find("status-text");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->lines.size(), 1u);
    EXPECT_TRUE(status->lines.front().starts_with(huge.substr(0, 100)));
    EXPECT_TRUE(status->lines.front().ends_with("…")) << "cut past the window's edge";
    EXPECT_LT(reporting, answer_within) << std::chrono::duration<double, std::milli>(reporting).count() << " ms";
}

} // namespace

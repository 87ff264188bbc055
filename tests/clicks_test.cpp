/*
 * Checks the small rules behind the mascot's looks as plain calls from inputs to a value: which
 * mood it shows, which badge it carries, how far its gaze moves in one step, and how tall the demo
 * card is. No window or Pet is needed.
 */
#include "src/clicks.h"
#include <gtest/gtest.h>

namespace {

using clicks::MoodInputs;
namespace mood = mascot::mood;

TEST(MascotMood, FirstRuleThatHoldsWins) {
    // Starts from an open session with nothing else set, which gives the awake mood, so each case
    // states just what it changes.
    const auto with = [](auto change) {
        MoodInputs in;
        in.session_open = true;
        change(in);
        return in;
    };
    struct Case {
        const char* name;
        MoodInputs in;
        std::uint8_t mood;
    };
    // Down to the refreshing case, each entry also sets the input of the rule after it, so
    // swapping two neighbours fails here. An empty session_open means trouble, while false means a
    // closed market and rest.
    const Case cases[] = {
        {"paused beats everything",
         with([](auto& m) { m.paused = true, m.unread = 2, m.reaction = mood::heart, m.hovered = true; }),
         mood::asleep},
        {"unread activity", with([](auto& m) { m.unread = 1, m.reaction = mood::heart, m.hovered = true; }),
         mood::alert},
        {"a reaction", with([](auto& m) { m.reaction = mood::heart, m.hovered = true; }), mood::heart},
        {"hovered", with([](auto& m) { m.hovered = true, m.refreshing_with_panel = true; }), mood::blush},
        {"refreshing", with([](auto& m) { m.refreshing_with_panel = true, m.account_error = true; }), mood::busy},
        {"account error", with([](auto& m) { m.account_error = true; }), mood::trouble},
        {"status error", with([](auto& m) { m.status_error_on_watchlist = true; }), mood::trouble},
        {"no session", with([](auto& m) { m.session_open.reset(); }), mood::trouble},
        {"open market", with([](auto&) {}), mood::awake},
        {"closed market", with([](auto& m) { m.session_open = false; }), mood::resting},
    };
    for (const auto& c : cases) EXPECT_EQ(clicks::mood(c.in), c.mood) << c.name;
}

// With the first argument false, either of the next two gives 2, and the last gives 1 only when
// both are false.
TEST(MascotBadge, PausedHidesItAndWaitingBeatsWatching) {
    EXPECT_EQ(clicks::badge(true, true, true, true), 0);
    EXPECT_EQ(clicks::badge(false, true, false, true), 2);
    EXPECT_EQ(clicks::badge(false, false, true, false), 2);
    EXPECT_EQ(clicks::badge(false, false, false, true), 1);
    EXPECT_EQ(clicks::badge(false, false, false, false), 0);
}

// Big jumps cover about 27 percent of the distance, rounded: 20 of 73 from 27 to 100, and 54 of
// 200 from 100 to -100. Distances of 2 and 3 are covered at once, so the gaze reaches its target.
TEST(MascotGaze, EasesBigJumpsAndTakesSmallOnes) {
    EXPECT_EQ(clicks::ease(0, 100), 27);
    EXPECT_EQ(clicks::ease(27, 100), 47);
    EXPECT_EQ(clicks::ease(50, 52), 52);
    EXPECT_EQ(clicks::ease(50, 47), 47);
    EXPECT_EQ(clicks::ease(0, -100), -27);
    EXPECT_EQ(clicks::ease(100, -100), 46);
}

TEST(DemoCard, HeightFollowsTheStep) {
    EXPECT_EQ(clicks::demo_height(0), 182);
    EXPECT_EQ(clicks::demo_height(1), 286);
    EXPECT_EQ(clicks::demo_height(2), 286);
    EXPECT_EQ(clicks::demo_height(3), 158);
}

} // namespace

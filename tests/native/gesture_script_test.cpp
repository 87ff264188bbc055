/*
 * Replays a table of gesture cases, written in JavaScript, through the C++ script host and
 * compares the answers key by key. The table is evaluated in an engine of its own and crosses over
 * as JSON text; each step then becomes hands and a time for the host, and the host's result
 * becomes JSON again for the comparison. The steps of a case share one script object and so must
 * run in their order. A second test gives the host small scripts that fail at different moments
 * and expects an error value each time.
 */
#include "native/gesture_script.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using native::gesture::Hand;
using native::gesture::PetGestureScript;
using nlohmann::json;

// Qt's engine needs an application object, as the running app has.
void ensure_application() {
    static int argc = 1;
    static char name[] = "gesture_script_test";
    static char* argv[] = {name, nullptr};
    // Built by the first call and kept, so every test can call this. The arguments are static too,
    // because Qt keeps a reference to argc and the argv pointer for the application's life.
    static QCoreApplication application(argc, argv);
}

std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(std::getenv("WEZ_SOURCE_DIR")) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The case table as data: the table's own engine builds the hands, the host under test replays them.
json case_table() {
    ensure_application();
    QJSEngine engine;
    // Both files run in one engine and share its global object, so the second can use what the
    // first defined.
    for (const char* file : {"tests/gesture/poses.js", "tests/gesture/cases.js"}) {
        QJSValue result = engine.evaluate(QString::fromStdString(source_file(file)), QString::fromUtf8(file));
        EXPECT_FALSE(result.isError()) << file << ": " << result.toString().toStdString();
    }
    // Text is the bridge between the two JSON worlds. JavaScript writes a whole number without a
    // decimal point, so 1.0 arrives as the integer 1 and 0.5 as a float, and check picks its
    // comparison by that.
    QJSValue text = engine.evaluate(QStringLiteral("JSON.stringify(gestureCases)"));
    return json::parse(text.toString().toStdString());
}

std::vector<Hand> hands_of(const json& step) {
    std::vector<Hand> hands;
    // A step without the key gives the same empty list as a step with no hands in it.
    if (!step.contains("hands")) return hands;
    for (const auto& joints : step["hands"]) {
        Hand hand;
        for (const auto& joint : joints)
            hand.joints.push_back(
                {joint["x"].get<double>(), joint["y"].get<double>(), joint["confidence"].get<double>()});
        // The ratio belongs to the hand but the table carries it on joints, so the first joint
        // speaks for all. Without it the hand keeps its default.
        if (!joints.empty() && joints[0].contains("aspectRatio"))
            hand.aspect_ratio = joints[0]["aspectRatio"].get<double>();
        hands.push_back(std::move(hand));
    }
    return hands;
}

// The result's keys as the script names them, for comparison with the table.
json as_json(const native::gesture::Simulation& r) {
    json out = {{"stage", r.stage},
                {"quantity", r.quantity},
                {"step", r.step},
                {"minimum", r.minimum},
                {"maximum", r.maximum},
                {"total", r.total},
                {"handIndex", r.hand_index},
                {"handChanged", r.hand_changed},
                {"pinching", r.pinching},
                {"pinchDelta", r.pinch_delta},
                {"progress", r.progress},
                {"needsRelease", r.needs_release}};
    // No gesture becomes an explicit null, so a case can expect null and the key is present either
    // way.
    out["gesture"] = r.gesture ? json(*r.gesture) : json(nullptr);
    return out;
}

json as_json(const native::gesture::AlertThumb& r) {
    json out = {{"handIndex", r.hand_index},
                {"handChanged", r.hand_changed},
                {"progress", r.progress},
                {"accepted", r.accepted},
                {"needsRelease", r.needs_release}};
    out["gesture"] = r.gesture ? json(*r.gesture) : json(nullptr);
    return out;
}

void check(const json& result, const json& expect) {
    // Only the expected keys are compared, so a case may leave out what it does not care about. A
    // missing key ends this function but not the calling test, which goes on to the next step.
    for (const auto& [key, value] : expect.items()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(result.contains(key));
        // An expected 0.25 may be off by 1e-9, while an expected 3 must match exactly. Both sides
        // are read as double, so 3 equals 3.0 whichever number type the result holds.
        if (value.is_number_float()) EXPECT_NEAR(result[key].get<double>(), value.get<double>(), 1e-9);
        else if (value.is_number()) EXPECT_EQ(result[key].get<double>(), value.get<double>());
        else EXPECT_EQ(result[key], value);
    }
}

native::gesture::SimulationStart start_of(const json& start) {
    native::gesture::SimulationStart s{start[0].get<std::string>(), start[1].get<std::string>(),
                                       start[2].get<std::string>()};
    // The fourth and fifth entries are optional, and the struct's defaults stand in for them. The
    // cast drops any fraction.
    if (start.size() > 3) s.quantity = static_cast<std::int64_t>(start[3].get<double>());
    if (start.size() > 4) s.scale = start[4].get<std::int64_t>();
    return s;
}

TEST(GestureScriptHost, RunsTheCaseTable) {
    const json table = case_table();
    ASSERT_FALSE(table.empty());
    for (const auto& c : table) {
        SCOPED_TRACE(c["name"].get<std::string>());
        if (c.contains("throws")) {
            // A fractional start quantity cannot cross the host's integer interface.
            if (c["start"].size() > 3 && std::floor(c["start"][3].get<double>()) != c["start"][3].get<double>())
                continue;
            // The refusal has to come from creating the script, with exactly the table's message;
            // the steps of such a case are not read.
            auto started = PetGestureScript::simulation(native::gesture::script_source(), start_of(c["start"]));
            ASSERT_FALSE(started.has_value());
            EXPECT_EQ(started.error(), c["throws"].get<std::string>());
            continue;
        }
        const bool alert = c.value("alert", false);
        // A fresh script per case keeps one case's state out of the next. An alert case needs no
        // start entry, since that branch is not evaluated.
        auto script = alert ? PetGestureScript::alert_thumb(native::gesture::script_source())
                            : PetGestureScript::simulation(native::gesture::script_source(), start_of(c["start"]));
        ASSERT_TRUE(script.has_value()) << script.error();
        int index = 0;
        for (const auto& step : c["steps"]) {
            SCOPED_TRACE("step " + std::to_string(index++));
            auto hands = hands_of(step);
            const double now = step.value("now", 0.0);
            if (alert) {
                auto result = script->update_alert(hands, now, step.value("revision", 0u));
                ASSERT_TRUE(result.has_value()) << result.error();
                check(as_json(*result), step.value("expect", json::object()));
            } else {
                auto result = script->update(step.value("action", std::string("frame")), hands, now);
                ASSERT_TRUE(result.has_value()) << result.error();
                check(as_json(*result), step.value("expect", json::object()));
            }
        }
    }
}

TEST(GestureScriptHost, ReportsWhatTheScriptCannotDo) {
    ensure_application();
    auto broken = PetGestureScript::simulation("function simulation( {", {"SPY", "10", "USD"});
    ASSERT_FALSE(broken.has_value());
    EXPECT_FALSE(broken.error().empty());

    // This one parses and runs, but returns undefined instead of a function to call.
    auto nothing = PetGestureScript::simulation("function simulation() {}", {"SPY", "10", "USD"});
    ASSERT_FALSE(nothing.has_value());

    // Creation runs only the outer function, so it succeeds; the inner one throws at the first
    // update. The error is the bare message, "boom", without JavaScript's "Error: " prefix.
    auto throwing = PetGestureScript::simulation(
        "function simulation() { return function () { throw new Error('boom'); }; }", {"SPY", "10", "USD"});
    ASSERT_TRUE(throwing.has_value());
    auto result = throwing->update("initial", {}, 0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "boom");
}

} // namespace

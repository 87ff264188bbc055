/*
 * Checks how successive activity snapshots become events, and which JSON texts are accepted as a
 * snapshot. Reader keeps one ActivityHistory and a clock of its own, so a read is compared with
 * those before it and days can pass without waiting. An update sends the list of rows first, then
 * an announcement for each new item or changed status. The first update announces nothing and
 * serves as the baseline for later ones.
 */
#include "src/watcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using watcher::ActivityHistory;
using watcher::Event;

std::string item(std::string_view id, std::string_view status, std::string_view occurred = "2026-03-02T17:05:00Z") {
    // Doubled braces are fmt's escape for literal ones. The detail repeats id and status, so a row
    // shows which state of the item it came from.
    return fmt::format(R"({{"occurredAt":"{}","id":"{}","status":"{}","title":"Orden {}","detail":"{} {}"}})", occurred,
                       id, status, id, id, status);
}

watcher::Snapshot snapshot(const std::vector<std::string>& items) {
    std::string text = R"({"events":[)";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
    auto read = json::read<watcher::Snapshot>(text + "]}");
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    // An unreadable text is recorded as a failure, and the test goes on with an empty snapshot.
    return read.value_or(watcher::Snapshot{});
}

struct Reader {
    ActivityHistory history;
    std::chrono::steady_clock::time_point now{};
    std::vector<Event> events;

    // Runs one read and returns the titles announced.
    std::vector<std::string> read(const std::vector<std::string>& items, std::chrono::seconds later = 60s) {
        // The clock moves before the update, so a first read with the default step happens at 60
        // s, not at zero.
        now += later;
        // Keeps just the latest read's events; a reference taken into them earlier is invalid from
        // here on.
        events.clear();
        history.update(
            snapshot(items), [&](Event event) { events.push_back(std::move(event)); }, now);
        std::vector<std::string> titles;
        for (const auto& event : events)
            if (auto* activity = std::get_if<Event::Activity>(&event.v)) titles.push_back(activity->title);
        return titles;
    }
};

TEST(Activity, FirstReadListsRowsAndAnnouncesNothing) {
    Reader reader;
    EXPECT_TRUE(reader.read({item("a", "Pendiente"), item("b", "Ejecutada"), item("c", "Ejecutada")}).empty());
    ASSERT_EQ(reader.events.size(), 1u);
    const auto& rows = std::get<Event::Recent>(reader.events[0].v).rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (watcher::RecentActivity{"Orden a", "a Pendiente", "02/03"}));
    EXPECT_TRUE(reader.history.primed);
}

TEST(Activity, AnnouncesNewItemsAndChangedStatusesFromTheEnd) {
    Reader reader;
    const std::vector<std::string> first = {item("a", "Pendiente"), item("b", "Ejecutada"), item("c", "Ejecutada")};
    reader.read(first);
    EXPECT_EQ(
        reader.read({item("new", "Pendiente"), item("a", "Pendiente"), item("b", "Ejecutada"), item("c", "Ejecutada")}),
        std::vector<std::string>{"Orden new"});
    EXPECT_EQ(
        reader.read({item("new", "Pendiente"), item("a", "Ejecutada"), item("b", "Ejecutada"), item("c", "Ejecutada")}),
        std::vector<std::string>{"Orden a"});
    // Both x and y are new and the list is walked from its end, so y comes before x. The items b
    // and c are merely absent, which announces nothing.
    EXPECT_EQ(reader.read({item("x", "P"), item("y", "P"), item("new", "Pendiente"), item("a", "Ejecutada")}),
              (std::vector<std::string>{"Orden y", "Orden x"}));
    // Rows first, then the announcements.
    EXPECT_TRUE(std::holds_alternative<Event::Recent>(reader.events.front().v));
}

TEST(Activity, ForgetsItemsUnseenForEightDays) {
    Reader reader;
    reader.read({item("a", "Pendiente"), item("b", "Pendiente")});
    reader.read({item("b", "Pendiente")}, 7 * 24h);
    // The clock reads 8 days less 1 s and "a" was last seen at 60 s, so it has been unseen for 8
    // days less 61 s and is still known. This read also renews it.
    EXPECT_TRUE(reader.read({item("a", "Pendiente"), item("b", "Pendiente")}, 24h - 61s).empty()); // 7 days 23:59:59
    reader.read({item("b", "Pendiente")});
    // The clock reads 16 days less 1 s. "a" was last seen at 8 days less 1 s, exactly 8 days ago,
    // and counts as new again; "b", seen 8 days less 60 s ago, is still known.
    EXPECT_EQ(reader.read({item("a", "Pendiente"), item("b", "Pendiente")}, 8 * 24h - 60s),
              std::vector<std::string>{"Orden a"});
}

TEST(Activity, EmptyFirstReadPrimesTheHistory) {
    Reader reader;
    reader.read({});
    ASSERT_EQ(reader.events.size(), 1u);
    EXPECT_TRUE(std::get<Event::Recent>(reader.events[0].v).rows.empty());
    // An empty list is a baseline too, so the first item ever seen is announced here.
    EXPECT_EQ(reader.read({item("a", "Pendiente")}), std::vector<std::string>{"Orden a"});
}

TEST(Activity, DatesAreBuenosAiresDays) {
    Reader reader;
    // 02:30 UTC is 23:30 of the previous day at UTC-3, which here also falls in the previous
    // month.
    reader.read({item("a", "P", "2026-03-01T02:30:00Z")});
    EXPECT_EQ(std::get<Event::Recent>(reader.events[0].v).rows[0].date, "28/02");
}

TEST(Activity, SnapshotReadsStrictly) {
    struct Case {
        std::string name, json;
        bool readable;
    };
    const std::string good = item("a", "P");
    // The array form takes its values by position: time, id, status, title, detail. Unknown keys
    // are skipped, but a missing or repeated key, a wrong type, a time without an offset or text
    // after the end makes the whole snapshot unreadable.
    const Case cases[] = {
        {"object items", R"({"events":[)" + good + "]}", true},
        {"array form of an item", R"({"events":[["2026-03-02T17:05:00Z","a","P","T","D"]]})", true},
        {"array form with a missing value", R"({"events":[["2026-03-02T17:05:00Z","a","P","T"]]})", false},
        {"unknown keys skipped",
         R"({"events":[{"occurredAt":"2026-03-02T17:05:00Z","id":"a","status":"P","title":"T","detail":"D","x":1}]})",
         true},
        {"missing detail", R"({"events":[{"occurredAt":"2026-03-02T17:05:00Z","id":"a","status":"P","title":"T"}]})",
         false},
        {"repeated id",
         R"({"events":[{"occurredAt":"2026-03-02T17:05:00Z","id":"a","id":"b","status":"P","title":"T","detail":"D"}]})",
         false},
        {"id as a number",
         R"({"events":[{"occurredAt":"2026-03-02T17:05:00Z","id":1,"status":"P","title":"T","detail":"D"}]})", false},
        {"time without an offset", R"({"events":[)" + item("a", "P", "2026-03-02T17:05:00") + "]}", false},
        {"no events key", R"({"items":[]})", false},
        {"trailing content", R"({"events":[]} [])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::read<watcher::Snapshot>(c.json);
        EXPECT_EQ(read.has_value(), c.readable) << (read ? "" : read.error());
    }
    auto array_item = json::read<watcher::Snapshot>(R"({"events":[["2026-03-02T17:05:00Z","a","P","T","D"]]})").value();
    EXPECT_EQ(array_item.events[0].title, "T");
    EXPECT_EQ(array_item.events[0].occurred_at, zones::parse_rfc3339("2026-03-02T17:05:00Z").value());
}

} // namespace

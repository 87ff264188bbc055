/*
 * Checks the voice event queue through its C functions: events go in with pet_emit and come out
 * with pet_voice_next, mostly by way of drain(), which empties the queue into a list to compare.
 * The fixture starts a queue before each test and stops it after, so a test that stops or restarts
 * it midway leaves nothing for the next one.
 */
#include "native/event_queue.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include "tests/native/queued_events.h"

namespace {

struct EventQueue : testing::Test {
    void SetUp() override { pet_voice_start(); }
    void TearDown() override { pet_voice_stop(); }
};

TEST_F(EventQueue, PopsOldestFirstWithTextAndValue) {
    pet_emit(1, nullptr, 0);
    pet_emit(3, "agregá NVDA", 0);
    pet_emit(2, nullptr, 0);
    pet_emit(5, "SPY", 2'500'000);
    EXPECT_EQ(drain(), (std::vector<Popped>{{1, "", 0}, {3, "agregá NVDA", 0}, {2, "", 0}, {5, "SPY", 2'500'000}}));
}

TEST_F(EventQueue, EmptyQueueWritesNothing) {
    // Seeded with values no pop would give, so that a write on an empty queue shows.
    const char* text = "untouched";
    std::uint32_t value = 7;
    EXPECT_EQ(pet_voice_next(&text, &value), 0);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(value, 7u);
}

TEST_F(EventQueue, DiscardGestureRemovesOnlyGestureResults) {
    pet_emit(5, "SPY", 1);
    pet_emit(3, "hola", 0);
    pet_emit(6, nullptr, 0);
    pet_emit(4, "Atajo de voz ocupado. Usá el botón de la mascota.", 0);
    // Kinds 5 and 6 go; 3 and 4 stay, in their order.
    pet_discard_gesture();
    EXPECT_EQ(drain(),
              (std::vector<Popped>{{3, "hola", 0}, {4, "Atajo de voz ocupado. Usá el botón de la mascota.", 0}}));
}

TEST_F(EventQueue, NothingIsQueuedOrPoppedWithoutAQueue) {
    pet_emit(3, "antes", 0);
    pet_voice_stop();
    pet_emit(3, "perdido", 0);
    pet_discard_gesture();
    const char* text = nullptr;
    std::uint32_t value = 0;
    EXPECT_EQ(pet_voice_next(&text, &value), 0);
    pet_voice_start();
    EXPECT_TRUE(drain().empty()) << "a new queue starts empty";
}

TEST_F(EventQueue, StartReplacesAnEarlierQueue) {
    pet_emit(1, nullptr, 0);
    pet_voice_start();
    EXPECT_TRUE(drain().empty());
}

TEST_F(EventQueue, WritersOnSeveralThreadsLoseNothingAndKeepTheirOrder) {
    constexpr int writers = 8;
    constexpr std::uint32_t per_writer = 5'000;
    std::vector<Popped> popped;
    std::atomic<int> done = 0;
    std::jthread reader([&] {
        const char* text = nullptr;
        std::uint32_t value = 0;
        while (true) {
            // Read before the drain: a writer counts itself done after its last emit, so a drain
            // that begins with all eight done misses nothing. Read after it, late events could be
            // left behind.
            bool finished = done.load() == writers;
            while (int kind = pet_voice_next(&text, &value)) popped.push_back({kind, text, value});
            if (finished) break;
            std::this_thread::yield();
        }
    });
    {
        // Leaving this block joins the writers.
        std::vector<std::jthread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([w, &done] {
                auto name = "writer " + std::to_string(w);
                for (std::uint32_t i = 0; i < per_writer; ++i) pet_emit(3, name.c_str(), i);
                ++done;
            });
    }
    reader.join();
    ASSERT_EQ(popped.size(), writers * per_writer);
    // The next value due from each writer, from 0; threads may interleave, but each one's values
    // must rise by one.
    std::map<std::string, std::uint32_t> next;
    for (const auto& p : popped) {
        EXPECT_EQ(p.value, next[p.text]++) << p.text;
    }
}

} // namespace

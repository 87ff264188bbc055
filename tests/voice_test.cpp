/*
 * Checks how native voice events become typed inputs. The tests queue raw events with pet_emit(),
 * let the handle's dispatch() convert them, then empty the channel and compare. A discard goes
 * between the emits and the dispatch. The last test drops the handle and reads the native queue
 * directly.
 */
#include "src/voice.h"

#include <gtest/gtest.h>
#include <vector>
#include "native/event_queue.h"

namespace {

struct VoiceDispatch : testing::Test {
    std::optional<voice::Handle> handle; // made by make(), so declared before the receiver
    runtime::Receiver<voice::Input> inputs;

    VoiceDispatch() : inputs(make()) {}
    runtime::Receiver<voice::Input> make() {
        auto [sender, receiver] = runtime::channel<voice::Input>();
        pet_voice_start();
        handle.emplace(std::move(sender));
        // A structured binding is not moved implicitly on return, so std::move is needed to hand
        // the receiver over.
        return std::move(receiver);
    }
    // Empties the channel, so a second call returns just what arrived after the first.
    std::vector<voice::Input> received() {
        std::vector<voice::Input> all;
        while (auto input = inputs.try_receive()) all.push_back(std::move(*input));
        return all;
    }
};

TEST_F(VoiceDispatch, EveryKindBecomesItsInputInQueueOrder) {
    pet_emit(1, nullptr, 0);
    pet_emit(3, "agregá NVDA", 0);
    pet_emit(2, nullptr, 0);
    pet_emit(4, "Atajo de voz ocupado. Usá el botón de la mascota.", 0);
    pet_emit(5, "SPY", 2'500'000);
    pet_emit(6, nullptr, 0);
    handle->dispatch();
    auto all = received();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_TRUE(std::get<voice::Input::Listening>(all[0].v).on);
    EXPECT_EQ(std::get<voice::Input::Transcript>(all[1].v).text, "agregá NVDA");
    EXPECT_FALSE(std::get<voice::Input::Listening>(all[2].v).on);
    EXPECT_EQ(std::get<voice::Input::Failure>(all[3].v).text, "Atajo de voz ocupado. Usá el botón de la mascota.");
    auto gesture = std::get<voice::Input::GestureApplied>(all[4].v);
    EXPECT_EQ(gesture.symbol, "SPY");
    EXPECT_EQ(gesture.millionths, 2'500'000u);
    EXPECT_TRUE(std::holds_alternative<voice::Input::GestureClosed>(all[5].v));
}

TEST_F(VoiceDispatch, InvalidUtf8IsReplaced) {
    // The literal is split because a hex escape takes every hex digit that follows: \xFFb would be
    // one escape. 0xFF is never valid UTF-8 and the final 0xC3 lacks its continuation byte; each
    // becomes one U+FFFD.
    pet_emit(3,
             "a\xFF"
             "b\xC3",
             0);
    handle->dispatch();
    auto all = received();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<voice::Input::Transcript>(all[0].v).text, "a\uFFFD"
                                                                 "b\uFFFD");
}

TEST_F(VoiceDispatch, AnUnknownKindEndsTheDrainUntilTheNextTick) {
    pet_emit(1, nullptr, 0);
    pet_emit(9, "?", 0);
    pet_emit(3, "después", 0);
    handle->dispatch();
    EXPECT_EQ(received().size(), 1u);
    // The first dispatch consumed the unknown entry and left the transcript behind it queued, so
    // this one delivers it.
    handle->dispatch();
    auto later = received();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(std::get<voice::Input::Transcript>(later[0].v).text, "después");
}

TEST_F(VoiceDispatch, DiscardedGestureResultsNeverArrive) {
    pet_emit(5, "SPY", 1);
    pet_emit(3, "hola", 0);
    pet_emit(6, nullptr, 0);
    // Drops both gesture results, kinds 5 and 6, although they were queued already; the transcript
    // between them survives.
    pet_discard_gesture();
    handle->dispatch();
    auto all = received();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<voice::Input::Transcript>(all[0].v).text, "hola");
}

TEST_F(VoiceDispatch, ReleasingTheHandleStopsTheQueue) {
    handle.reset();
    pet_emit(3, "perdido", 0);
    const char* text = nullptr;
    std::uint32_t value = 0;
    EXPECT_EQ(pet_voice_next(&text, &value), 0);
}

} // namespace

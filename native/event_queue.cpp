#include "native/event_queue.h"
#include "native/gesture.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include "native/dictation.h"
#include "native/hot_key.h"

namespace {

struct Record {
    int kind;
    std::string text;
    std::uint32_t value;
};

// The main loop pops while dictation, the hot key and the camera may queue from their own
// threads, so every touch goes through one lock.
std::mutex lock;
std::optional<std::deque<Record>> events;
std::optional<std::string> last_text; // owned here so the pointer handed out stays valid

} // namespace

extern "C" {

void pet_emit(int kind, const char* text, std::uint32_t value) {
    std::scoped_lock guard(lock);
    if (!events) return;
    events->push_back({kind, text ? std::string(text) : std::string(), value});
}

int pet_voice_next(const char** text, std::uint32_t* value) {
    std::scoped_lock guard(lock);
    if (!events || events->empty()) {
        last_text.reset();
        return 0;
    }
    auto first = std::move(events->front());
    events->pop_front();
    last_text = std::move(first.text);
    if (text) *text = last_text->c_str();
    if (value) *value = first.value;
    return first.kind;
}

void pet_voice_start(void) {
    {
        std::scoped_lock guard(lock);
        events.emplace();
    }
    if (native::grab_hot_key(pet_voice_listen) == native::HotKey::Busy)
        pet_emit(static_cast<int>(NativeEvent::Failure), hot_key_taken_text, 0);
}

void pet_voice_stop(void) {
    native::release_hot_key();
    native::cancel_dictation();
    pet_close_gesture(); // what its closing queues goes with the queue
    std::scoped_lock guard(lock);
    events.reset();
    last_text.reset();
}

void pet_discard_gesture(void) {
    pet_close_gesture(); // its event 6 is purged with the rest
    std::scoped_lock guard(lock);
    if (!events) return;
    std::erase_if(*events, [](const Record& record) {
        return record.kind == static_cast<int>(NativeEvent::GestureConfirmed) ||
               record.kind == static_cast<int>(NativeEvent::GestureClosed);
    });
}
}

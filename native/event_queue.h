// The native event queue: voice and gesture results that the native layer queues at moments
// of its own and the core drains once per tick. Writers may run on any thread; one reader,
// the main loop, pops. The queue exists only between pet_voice_start and pet_voice_stop.
#pragma once
#include <cstdint>

// The failure pet_voice_start queues when another program holds the voice hot key.
inline constexpr const char* hot_key_taken_text = "Atajo de voz ocupado. Usá el botón de la mascota.";

enum class NativeEvent : int {
    ListeningStarted = 1, // dictation: recording started
    AudioStopped = 2,     // dictation: audio capture stopped
    Transcript = 3,       // dictation: the recognised text
    Failure = 4,          // a Spanish sentence for the user
    GestureConfirmed = 5, // the overlay's symbol, quantity in millionths of a unit
    GestureClosed = 6,    // the overlay closed without confirming
};

extern "C" {

// Appends [kind, text or "", value]; does nothing while the queue does not exist.
void pet_emit(int kind, const char* text, std::uint32_t value);

// Pops the oldest record: returns its kind and writes its text and value, or returns 0 and
// writes nothing when the queue is empty or does not exist. The text stays valid until the
// next call.
int pet_voice_next(const char** text, std::uint32_t* value);

// Creates the queue, new and empty, replacing any earlier one, then grabs the voice hot key;
// when another client holds the key, the queue's first record says so. Main thread.
void pet_voice_start(void);

// Lets the hot key go and closes the gesture overlay, then releases the queue and the last
// popped text; from then on nothing is queued or popped. Main thread.
void pet_voice_stop(void);

// Removes every queued gesture result (kinds 5 and 6); the other records keep their order.
void pet_discard_gesture(void);
}

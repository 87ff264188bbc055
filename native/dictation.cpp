#include "native/dictation.h"

#include "native/event_queue.h"

extern "C" {

// This build carries no recogniser yet, so a press can only tell the user so.
void pet_voice_listen(bool pressed) {
    if (pressed)
        pet_emit(static_cast<int>(NativeEvent::Failure),
                 "Activá Dictado en español sin conexión en la configuración del sistema.", 0);
}

// Nothing records in this build.
float pet_voice_level(void) { return 0; }
}

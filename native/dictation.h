// Push-to-talk dictation: a press of the hot key starts recording one spoken command and the
// release ends it; the outcome reaches the core through the native event queue. Main thread only.
#pragma once

extern "C" {

// Called by the hot key with true when it goes down and false when it comes up.
void pet_voice_listen(bool pressed);
}

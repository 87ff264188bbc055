// Push-to-talk dictation: a press of the hot key starts recording one spoken command and the
// release ends it; the outcome reaches the core through the native event queue. Main thread only.
#pragma once

extern "C" {

// Called by the hot key and the voice bar with true when pressed and false when let go.
void pet_voice_listen(bool pressed);

// The live dictation's voice level, 0 to 1 (PetVoiceMeter), for the voice bar's strands; 0 while
// nothing records. Cheap: the voice bar reads it on every frame the strands are shown.
float pet_voice_level(void);
}

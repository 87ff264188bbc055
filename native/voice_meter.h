// The voice meter: a smoothed 0-to-1 level of the microphone for the voice bar's animation,
// fed with the decibels of the latest audio and the time they were read. A noise floor follows
// quiet rooms, so steady background noise settles back to 0. A plain value; the dictation keeps
// one per recording. Main thread only.
#pragma once

struct PetVoiceMeter {
    float noise_floor = -60; // decibels
    float level = 0;         // 0 to 1
    double last_time = 0;    // seconds of a monotonic clock; 0 before the first update

    // Moves the floor and the level towards these decibels by the time passed since the last
    // update, and gives the new level. The level reaches exactly 0 shortly after silence.
    float update(float decibels, double seconds);
};

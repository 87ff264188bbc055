/*
 * Feeds PetVoiceMeter made-up decibel readings at made-up times, so the results depend on no
 * microphone or real clock. The levels helper plays a list of held loudnesses into one meter and
 * keeps the level at the end of each, while the tests also read the meter's noise floor. The meter
 * carries its state from reading to reading, so each test or case starts with a new one.
 */
#include "native/voice_meter.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace {

// Decibels held for a while, read every `step` seconds as the bar's frames would.
struct Stretch {
    float decibels;
    double seconds;
};

// Feeds the stretches from t = 1 s on and gives the level after each one.
std::vector<float> levels(PetVoiceMeter& meter, std::initializer_list<Stretch> stretches, double step = 1.0 / 60) {
    std::vector<float> after;
    double t = 1;
    // The first reading only sets the clock, so it is spent here and the first stretch begins with
    // a normal step.
    meter.update(-160, t);
    for (const auto& stretch : stretches) {
        // The small margin absorbs rounding in the summed steps: 0.1 s at 60 readings a second
        // gives 6 updates, not a seventh.
        for (double end = t + stretch.seconds; t < end - 1e-9;) {
            t += step;
            meter.update(stretch.decibels, t);
        }
        after.push_back(meter.level);
    }
    return after;
}

TEST(VoiceMeter, SpeechRisesFastAndSilenceBringsItBackToExactlyZero) {
    PetVoiceMeter meter;
    auto got = levels(meter, {{-160, 0.5}, {-16, 0.1}, {-30, 0.2}, {-160, 0.4}});
    EXPECT_EQ(got[0], 0.f) << "silence reads as nothing";
    EXPECT_GT(got[1], 0.99f) << "-16 dB is full level within a tenth of a second";
    EXPECT_GT(got[2], 0.3f);
    EXPECT_LT(got[2], 0.8f) << "quieter speech gives a middle level";
    EXPECT_EQ(got[3], 0.f) << "not a tiny remainder: exactly 0";
}

TEST(VoiceMeter, TheFirstReadingOnlySetsTheClock) {
    PetVoiceMeter meter;
    EXPECT_EQ(meter.update(-10, 5), 0.f);
    EXPECT_EQ(meter.noise_floor, -60.f);
    EXPECT_EQ(meter.last_time, 5.0);
    EXPECT_GT(meter.update(-10, 5.1), 0.9f);
}

TEST(VoiceMeter, ASteadyHumFadesAsTheFloorRisesToIt) {
    PetVoiceMeter meter;
    // The same hum is split in two to read the level early, after 3 updates, and again after 240
    // more.
    auto got = levels(meter, {{-45, 0.05}, {-45, 4}});
    EXPECT_GT(got[0], 0.1f) << "a new sound shows at first";
    EXPECT_EQ(got[1], 0.f) << "the floor has followed the hum";
    EXPECT_NEAR(meter.noise_floor, -45.f, 0.5f);
}

TEST(VoiceMeter, TheFloorStaysBetweenItsLimits) {
    struct Case {
        std::string_view name;
        float decibels;
        float floor;
    };
    // The floor starts at -60, so the first case has to climb 20 dB and stop short of the sound
    // itself, while the other two must end where they began.
    for (const auto& c : {Case{"a noisy room stops at -40", -36, -40}, Case{"deep silence stops at -60", -160, -60},
                          Case{"loud audio does not move it", -20, -60}}) {
        SCOPED_TRACE(c.name);
        PetVoiceMeter meter;
        levels(meter, {{c.decibels, 10}});
        EXPECT_NEAR(meter.noise_floor, c.floor, 0.01f);
    }
}

} // namespace

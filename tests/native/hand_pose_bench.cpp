// Hand pose per 1280 x 720 camera frame on 4 threads: a new hand (palm detector, then the
// landmark model) and a hand followed from the previous frame (the landmark model alone). The CPU
// column counts every thread of the process, so CPU over real time shows how many were busy.
#include "native/hand_pose.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include "tests/native/drawn_hand.h"

namespace {

const QImage& frame() {
    static const QImage image = drawn_hand::frame({1280, 720}, {drawn_hand::open_hand({640, 580}, 130, 8)});
    return image;
}

native::hand_pose::HandPose& detector() {
    static int argc = 1;
    static char name[] = "hand_pose_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
    static auto pose = [] {
        auto loaded = native::hand_pose::HandPose::load(WEZ_HAND_MODELS_DIR, 4);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().c_str());
            std::exit(1);
        }
        // The first run of each network sets it up (fusion, buffers) at many times a frame's
        // cost: the camera pays it once, so no timed frame includes it.
        (void)loaded->detect(frame());
        return std::move(*loaded);
    }();
    return pose;
}

void NewHand(benchmark::State& state) {
    auto& pose = detector();
    for (auto _ : state) {
        pose.reset();
        auto hands = pose.detect(frame());
        if (!hands || hands->size() != 1) state.SkipWithError("the hand was not found");
    }
}
BENCHMARK(NewHand)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void FollowedHand(benchmark::State& state) {
    auto& pose = detector();
    pose.reset();
    auto first = pose.detect(frame());
    if (!first || first->size() != 1) {
        state.SkipWithError("the hand was not found");
        return;
    }
    native::hand_pose::Joints seen;
    for (int j = 0; j < 21; ++j)
        seen.points[j] = {float((*first)[0].joints[j].x * 1280), float((*first)[0].joints[j].y * 720)};
    for (auto _ : state) {
        auto joints = pose.landmarks(frame(), native::hand_pose::crop_of(seen));
        if (!joints) state.SkipWithError("the hand was lost");
        else seen = *joints;
    }
}
BENCHMARK(FollowedHand)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

/*
 * Checks native::camera::PetCamera through its ready, failed and frame callbacks. The models
 * folder and the video are chosen through free functions before a camera is built; then prepare()
 * ends in ready or failed, and start() brings the frames. The tests pump Qt's event loop
 * themselves, for a bounded time, and look at what the callbacks stored. One group of tests covers
 * failed or stopped preparation; the fixture covers a prepared camera, fed by a rendered video or
 * by frames put straight into its sink.
 */
#include "native/camera.h"
#include "tests/temporary_folders.h"

#include <QCameraDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "tests/native/drawn_hand.h"

namespace {

using namespace std::chrono_literals;

// Built on the first call and shared by the tests, since a process may hold only one application
// object. QGuiApplication keeps references to argc and argv, so they are static too. It is never
// deleted.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "camera_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

// Runs the main loop until the camera reports a failure or the time is up.
std::optional<std::string> wait_for(std::optional<std::string>& failed, std::chrono::milliseconds limit = 5s) {
    // `failed` is a reference because a callback fills it while events are processed here. If the
    // time runs out first, the result is nullopt.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!failed && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return failed;
}

TEST(CameraSetUp, SaysWhatIsMissing) {
    application();
    const auto empty = temporary_folders::make("wez-camera-no-models");
    native::camera::set_models_folder_for_testing(empty);
    {
        SCOPED_TRACE("no models: the detector cannot be set up");
        // This video does not exist either, yet the message expected below is the detector's:
        // missing models are what gets reported.
        native::camera::set_video_for_testing("/nonexistent.mkv");
        std::optional<std::string> failed;
        bool ready = false;
        native::camera::PetCamera camera({.ready = [&] { ready = true; },
                                          .failed = [&](const QString& m) { failed = m.toStdString(); },
                                          .frame = [](const native::camera::Frame&) {}});
        camera.prepare();
        EXPECT_EQ(wait_for(failed), "No pude cargar el detector de manos.");
        EXPECT_FALSE(ready);
    }
    // Skipping returns from the test here, so the checks above have already run and still count on
    // a machine with a camera.
    if (!QMediaDevices::defaultVideoInput().isNull()) GTEST_SKIP() << "this machine has a camera";
    {
        SCOPED_TRACE("no device, told before the models are tried");
        native::camera::set_video_for_testing({});
        std::optional<std::string> failed;
        native::camera::PetCamera camera({.ready = [] {},
                                          .failed = [&](const QString& m) { failed = m.toStdString(); },
                                          .frame = [](const native::camera::Frame&) {}});
        camera.prepare();
        EXPECT_EQ(wait_for(failed), "No hay una cámara disponible.");
    }
}

TEST(CameraSetUp, StoppedCameraReportsNothing) {
    application();
    native::camera::set_models_folder_for_testing(temporary_folders::make("wez-camera-no-models"));
    native::camera::set_video_for_testing("/nonexistent.mkv");
    std::optional<std::string> failed;
    native::camera::PetCamera camera({.ready = [] {},
                                      .failed = [&](const QString& m) { failed = m.toStdString(); },
                                      .frame = [](const native::camera::Frame&) {}});
    camera.prepare();
    // The same setup reports a failure in the test above, so silence for the whole 500 ms comes
    // from stopping before the event loop has run.
    camera.stop();
    EXPECT_EQ(wait_for(failed, 500ms), std::nullopt);
}

// An unset variable gives an empty path; building a path from getenv's null pointer would be
// undefined behaviour.
std::filesystem::path environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Two drawn hands, still, for a second at 30 frames a second: the camera's stand-in.
const std::vector<drawn_hand::Joints> filmed = {drawn_hand::open_hand({380, 600}, 120, -10),
                                                drawn_hand::open_hand({900, 580}, 125, 15)};

std::filesystem::path test_video() {
    // Static, so the video is rendered once per process however many fixtures ask for it.
    static const std::filesystem::path video = drawn_hand::video(filmed);
    return video;
}

struct Recorder {
    std::optional<std::string> failed;
    bool ready = false;
    std::vector<native::camera::Frame> frames;
    // The callbacks hold `this`, so the recorder must stay at its address and outlive the camera
    // that was given them.
    native::camera::Callbacks callbacks() {
        return {.ready = [this] { ready = true; },
                .failed = [this](const QString& m) { failed = m.toStdString(); },
                .frame = [this](const native::camera::Frame& f) { frames.push_back(f); }};
    }
    // Also gives up as soon as a failure is recorded. `done` is asked once more at the end, so a
    // condition met in the last round of events still counts.
    template <class Done> bool run_until(Done done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && !failed && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};

// A camera on the filmed hands, prepared: its models loaded and its video open.
struct CameraFrames : testing::Test {
    // Declared before the camera, hence destroyed after it, which keeps the callbacks' pointer
    // valid.
    Recorder recorder;
    // Optional so that construction can wait until SetUp has set the folder and the video.
    std::optional<native::camera::PetCamera> camera;

    void SetUp() override {
        application();
        native::camera::set_models_folder_for_testing(environment("WEZ_HAND_MODELS"));
        native::camera::set_video_for_testing(test_video());
        camera.emplace(recorder.callbacks());
        camera->prepare();
        // A fatal failure in SetUp keeps the test body from running on a camera that is not ready.
        ASSERT_TRUE(recorder.run_until([&] { return recorder.ready; })) << recorder.failed.value_or("not ready");
    }
};

TEST_F(CameraFrames, TheFilmedHandsArriveWithTheirJoints) {
    camera->start();
    ASSERT_TRUE(recorder.run_until([&] { return recorder.frames.size() >= 3; }))
        << recorder.failed.value_or("no frames");
    // A later push_back may move the vector's contents, so this reference is used only before the
    // event loop runs again.
    const native::camera::Frame& frame = recorder.frames.back();
    EXPECT_EQ(frame.image.size(), QSize(1280, 720));
    EXPECT_LT(native::camera::steady_seconds() - frame.time, 5);
    ASSERT_EQ(frame.hands.size(), 2u);
    for (const auto& hand : frame.hands) {
        ASSERT_EQ(hand.joints.size(), 21u);
        // Every hand carries the frame's shape, not only the first.
        ASSERT_TRUE(hand.aspect_ratio);
        EXPECT_NEAR(*hand.aspect_ratio, 16.0 / 9.0, 1e-9);
        // The detector's hands are matched by side, not by order: 0.5 is pixel 640 of 1280,
        // between the hands drawn at x 380 and 900.
        const auto& drawn = hand.joints[9].x < 0.5 ? filmed[0] : filmed[1];
        // The pixel distance between joints 0 and 9 scales the tolerance: a palm of 120 pixels
        // allows each joint to be off by less than 42.
        const double palm = std::hypot(drawn[9].x() - drawn[0].x(), drawn[9].y() - drawn[0].y());
        for (int j = 0; j < 21; ++j)
            EXPECT_LT(std::hypot(hand.joints[j].x * 1280 - drawn[j].x(), hand.joints[j].y * 720 - drawn[j].y()),
                      0.35 * palm)
                << "joint " << j;
    }
    camera->stop();
    // Counted before events run again, so a frame already queued when stop() was called would also
    // fail the check.
    const std::size_t seen = recorder.frames.size();
    recorder.run_until([] { return false; }, 300ms);
    EXPECT_EQ(recorder.frames.size(), seen) << "a stopped camera sends no frame";
}

QVideoFrame video_frame(QSize size) {
    QImage image(size, QImage::Format_RGBX8888);
    image.fill(Qt::darkGray);
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_RGBX8888));
    frame.map(QVideoFrame::WriteOnly);
    // Copied row by row because a mapped frame's rows may be padded: at width 320 the pixels take
    // 1280 bytes, but bytesPerLine may be larger.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), std::size_t(size.width()) * 4);
    frame.unmap();
    return frame;
}

TEST_F(CameraFrames, FramesArrivingWhileOneWaitsAreDropped) {
    // Not started: only the frames set here reach the sink. The first is taken; the main thread
    // does not get to it before the next two come, so they find the slot taken.
    camera->sink()->setVideoFrame(video_frame({320, 240}));
    // Each frame has its own size, which tells the checks below which one came through.
    camera->sink()->setVideoFrame(video_frame({400, 300}));
    camera->sink()->setVideoFrame(video_frame({480, 360}));
    ASSERT_TRUE(recorder.run_until([&] { return !recorder.frames.empty(); }));
    // A condition that is never true makes this a plain 300 ms wait, giving a second frame time to
    // show up.
    recorder.run_until([] { return false; }, 300ms);
    ASSERT_EQ(recorder.frames.size(), 1u);
    EXPECT_EQ(recorder.frames[0].image.size(), QSize(320, 240));
    EXPECT_TRUE(recorder.frames[0].hands.empty());
    // The slot is free again once the frame was handed over, whatever was done with it.
    camera->sink()->setVideoFrame(video_frame({640, 480}));
    ASSERT_TRUE(recorder.run_until([&] { return recorder.frames.size() == 2; }));
    EXPECT_EQ(recorder.frames[1].image.size(), QSize(640, 480));
}

} // namespace

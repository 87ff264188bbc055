#include "native/camera.h"

#include <QGuiApplication>
#include <QCameraDevice>
#include <QMediaDevices>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "camera_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

// Runs the main loop until the camera reports a failure or the time is up.
std::optional<std::string> wait_for(std::optional<std::string>& failed, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!failed && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return failed;
}

TEST(CameraSetUp, SaysWhatIsMissing) {
    application();
    const auto empty = std::filesystem::temp_directory_path() / "camera_test_no_models";
    std::filesystem::create_directories(empty);
    native::camera::set_models_folder_for_testing(empty);
    {
        SCOPED_TRACE("no models: the detector cannot be set up");
        native::camera::set_video_for_testing("/nonexistent.mkv");
        std::optional<std::string> failed;
        bool ready = false;
        native::camera::PetCamera camera({.ready = [&] { ready = true; },
                                          .failed = [&](const QString& m) { failed = m.toStdString(); },
                                          .frame = [](const native::camera::Frame&) {}});
        camera.prepare();
        EXPECT_EQ(wait_for(failed), "Vision no pudo usar la GPU.");
        EXPECT_FALSE(ready);
    }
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
    native::camera::set_models_folder_for_testing(std::filesystem::temp_directory_path() / "camera_test_no_models");
    native::camera::set_video_for_testing("/nonexistent.mkv");
    std::optional<std::string> failed;
    native::camera::PetCamera camera({.ready = [] {},
                                      .failed = [&](const QString& m) { failed = m.toStdString(); },
                                      .frame = [](const native::camera::Frame&) {}});
    camera.prepare();
    camera.stop();
    EXPECT_EQ(wait_for(failed, 500ms), std::nullopt);
}

} // namespace

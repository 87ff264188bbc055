// The camera capture behind the gesture overlay: the default video device through Qt
// Multimedia (QCamera -> QMediaCaptureSession -> QVideoSink, frames as the device delivers
// them, not mirrored) with hand-pose detection on the camera's worker thread. What it reports
// (ready, a failure message, a frame of hands) arrives on the main thread, where the camera
// was made; at most one frame is in flight and frames arriving meanwhile are dropped.
#pragma once
#include <QImage>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include "native/gesture_script.h"

class QVideoSink;

namespace native::camera {

// One detected frame: the hands in the detector's order (each with the frame's aspect ratio),
// the frame itself for the preview, and the steady-clock seconds when its detection started.
struct Frame {
    std::vector<gesture::Hand> hands;
    QImage image;
    double time = 0;
};

struct Callbacks {
    std::function<void()> ready;                // capture set up: attach the image, then start
    std::function<void(const QString&)> failed; // one of the capture's Spanish messages
    std::function<void(const Frame&)> frame;    // the frame slot is freed after it returns
};

class PetCamera {
public:
    explicit PetCamera(Callbacks);
    ~PetCamera(); // stops
    PetCamera(const PetCamera&) = delete;
    PetCamera& operator=(const PetCamera&) = delete;

    // Loads the hand-pose models on the worker, then sets the capture up; reports ready or a
    // failure.
    void prepare();
    // Starts delivering frames; a capture that does not run, or stops, reports a failure.
    void start();
    // No report and no frame comes after this.
    void stop();

    // The sink that frames arrive through; tests may set frames on it.
    QVideoSink* sink();

    struct State;
    struct Capture;

private:
    void set_up();
    std::shared_ptr<State> m_state;
    std::unique_ptr<Capture> m_capture;
};

// Seconds of the steady clock, the time base of frames and of the overlay's presses.
double steady_seconds();

// The folder that holds the converted hand-pose models: hand_pose in the app's resources
// folder (files::resources_folder), unless a test chose another; empty when the executable's
// path cannot be read.
std::filesystem::path models_folder();
void set_models_folder_for_testing(const std::filesystem::path&);
// Tests stand in for the device: later cameras play this video file, looping, into their sink.
void set_video_for_testing(const std::filesystem::path&);

} // namespace native::camera

#include "native/camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include "native/hand_pose.h"
#include "platform/files/files.h"

namespace native::camera {

namespace {

constexpr int detection_threads = 4;

std::filesystem::path& chosen_models_folder() {
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path& test_video() {
    static std::filesystem::path video;
    return video;
}

// The camera queue: one thread that runs every camera's jobs in order. The hand-pose detector
// lives here, loaded by the first camera that needs it and reused by later ones.
class Worker {
public:
    Worker() : m_thread([this](std::stop_token stop) { run(stop); }) {}

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Worker thread only.
    std::optional<hand_pose::HandPose> detector;

private:
    void run(std::stop_token stop) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                if (!m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); })) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::jthread m_thread; // last: it joins before the queue goes
};

Worker& worker() {
    static Worker queue;
    return queue;
}

// The 1280 x 720 format when the device offers it, else 640 x 480, else none (the device's own).
std::optional<QCameraFormat> preferred_format(const QCameraDevice& device) {
    for (const QSize size : {QSize(1280, 720), QSize(640, 480)})
        for (const QCameraFormat& format : device.videoFormats())
            if (format.resolution() == size) return format;
    return std::nullopt;
}

// A contiguous copy of `rows` rows of `width` bytes from a plane with its own line length.
void copy_plane(const uchar* plane, int line, int width, int rows, uchar* to) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + std::size_t(y) * width, plane + std::size_t(y) * line, std::size_t(width));
}

// The frame as RGB, converted here on the CPU from the formats cameras and decoders deliver.
// (Qt's own conversion may go through OpenGL, which is neither wanted on this thread nor
// faithful to the colours on every driver.) Y'CbCr is read as BT.601, as webcams send it.
QImage rgb_image(const QVideoFrame& delivered) {
    QVideoFrame frame = delivered;
    if (!frame.map(QVideoFrame::ReadOnly)) return {};
    const int w = frame.width(), h = frame.height();
    QImage image(w, h, QImage::Format_RGB888);
    cv::Mat rgb(h, w, CV_8UC3, image.bits(), std::size_t(image.bytesPerLine()));
    const auto plane = [&](int i, int type = CV_8UC1) {
        return cv::Mat(i == 0 ? h : h / 2, w, type, const_cast<uchar*>(frame.bits(i)),
                       std::size_t(frame.bytesPerLine(i)));
    };
    bool converted = true;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        cv::Mat planar(h * 3 / 2, w, CV_8UC1);
        copy_plane(frame.bits(0), frame.bytesPerLine(0), w, h, planar.data);
        copy_plane(frame.bits(1), frame.bytesPerLine(1), w / 2, h / 2, planar.data + std::size_t(w) * h);
        copy_plane(frame.bits(2), frame.bytesPerLine(2), w / 2, h / 2, planar.data + std::size_t(w) * h * 5 / 4);
        cv::cvtColor(planar, rgb,
                     frame.pixelFormat() == QVideoFrameFormat::Format_YV12 ? cv::COLOR_YUV2RGB_YV12
                                                                           : cv::COLOR_YUV2RGB_I420);
        break;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        cv::Mat planar(h * 3 / 2, w, CV_8UC1);
        copy_plane(frame.bits(0), frame.bytesPerLine(0), w, h, planar.data);
        copy_plane(frame.bits(1), frame.bytesPerLine(1), w, h / 2, planar.data + std::size_t(w) * h);
        cv::cvtColor(planar, rgb,
                     frame.pixelFormat() == QVideoFrameFormat::Format_NV12 ? cv::COLOR_YUV2RGB_NV12
                                                                           : cv::COLOR_YUV2RGB_NV21);
        break;
    }
    case QVideoFrameFormat::Format_YUYV: cv::cvtColor(plane(0, CV_8UC2), rgb, cv::COLOR_YUV2RGB_YUY2); break;
    case QVideoFrameFormat::Format_UYVY: cv::cvtColor(plane(0, CV_8UC2), rgb, cv::COLOR_YUV2RGB_UYVY); break;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888: cv::cvtColor(plane(0, CV_8UC4), rgb, cv::COLOR_BGRA2RGB); break;
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888: cv::cvtColor(plane(0, CV_8UC4), rgb, cv::COLOR_RGBA2RGB); break;
    case QVideoFrameFormat::Format_Jpeg:
        image = QImage::fromData(frame.bits(0), int(frame.mappedBytes(0))).convertToFormat(QImage::Format_RGB888);
        break;
    default: converted = false;
    }
    frame.unmap();
    return converted ? image : delivered.toImage().convertToFormat(QImage::Format_RGB888);
}

} // namespace

// Shared between the main thread and the worker: jobs and posted reports hold it, so it outlives
// a camera that was stopped meanwhile. Callbacks run on the main thread only.
struct PetCamera::State {
    Callbacks callbacks;
    std::atomic<bool> stopped{false};
    std::atomic<bool> slot_taken{false}; // the frame slot: one frame between detection and its use
    std::atomic<bool> delivered{false};  // a frame came, so later errors mean an interruption

    // Runs fn on the main thread unless the camera is stopped by then.
    static void on_main(const std::shared_ptr<State>& state, std::function<void(State&)> fn) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [state, fn = std::move(fn)] {
                if (!state->stopped) fn(*state);
            },
            Qt::QueuedConnection);
    }

    static void fail(const std::shared_ptr<State>& state, QString message) {
        on_main(state, [message = std::move(message)](State& s) { s.callbacks.failed(message); });
    }
};

// The Qt side of a camera, main thread only.
struct PetCamera::Capture {
    QVideoSink sink;
    QMediaCaptureSession session;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QMediaPlayer> player;
};

namespace {

void detect(const std::shared_ptr<PetCamera::State>& state, const QVideoFrame& video) {
    using State = PetCamera::State;
    if (state->stopped) {
        state->slot_taken = false;
        return;
    }
    Worker& queue = worker();
    Frame frame;
    frame.time = steady_seconds();
    frame.image = rgb_image(video);
    auto hands = queue.detector->detect(frame.image);
    if (!hands) {
        std::fprintf(stderr, "hand pose: %s\n", hands.error().c_str());
        state->slot_taken = false;
        State::fail(state, QStringLiteral("No pude reconocer los gestos."));
        return;
    }
    frame.hands = std::move(*hands);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        state->slot_taken = false;
        return;
    }
    // The slot is freed only once the main thread has had the frame, used or refused.
    QMetaObject::invokeMethod(
        app,
        [state, frame = std::move(frame)] {
            if (!state->stopped) state->callbacks.frame(frame);
            state->slot_taken = false;
        },
        Qt::QueuedConnection);
}

} // namespace

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path models_folder() {
    if (!chosen_models_folder().empty()) return chosen_models_folder();
    auto resources = files::resources_folder();
    return resources ? *resources / "hand_pose" : std::filesystem::path{};
}

void set_models_folder_for_testing(const std::filesystem::path& folder) { chosen_models_folder() = folder; }

void set_video_for_testing(const std::filesystem::path& video) { test_video() = video; }

PetCamera::PetCamera(Callbacks callbacks) : m_state(std::make_shared<State>()) {
    m_state->callbacks = std::move(callbacks);
    // Qt's FFmpeg backend reads V4L2 cameras itself; the GStreamer one needs plugins that a
    // Debian desktop may lack. Chosen before Qt Multimedia's first use, unless the user chose.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

PetCamera::~PetCamera() { stop(); }

QVideoSink* PetCamera::sink() { return m_capture ? &m_capture->sink : nullptr; }

void PetCamera::prepare() {
    std::shared_ptr<State> state = m_state;
    // No device is told first, whether or not the models would load.
    if (test_video().empty() && QMediaDevices::defaultVideoInput().isNull()) {
        State::fail(state, QStringLiteral("No hay una cámara disponible."));
        return;
    }
    const std::filesystem::path folder = models_folder();
    // `this` is used only on the main thread and only while not stopped, that is, while alive.
    worker().post([this, state, folder] {
        if (state->stopped) return;
        Worker& queue = worker();
        if (!queue.detector) {
            auto loaded = hand_pose::HandPose::load(folder, detection_threads);
            if (!loaded) {
                std::fprintf(stderr, "hand pose: %s\n", loaded.error().c_str());
                State::fail(state, QStringLiteral("No pude cargar el detector de manos."));
                return;
            }
            queue.detector = std::move(*loaded);
        }
        queue.detector->reset();
        State::on_main(state, [this](State&) { set_up(); });
    });
}

// Main thread, once the detector is ready: the device (or the test's video) into the sink.
void PetCamera::set_up() {
    auto capture = std::make_unique<Capture>();
    if (!test_video().empty()) {
        capture->player = std::make_unique<QMediaPlayer>();
        capture->player->setVideoSink(&capture->sink);
        capture->player->setLoops(QMediaPlayer::Infinite);
        capture->player->setSource(QUrl::fromLocalFile(QString::fromStdString(test_video().string())));
    } else {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            State::fail(m_state, QStringLiteral("No hay una cámara disponible."));
            return;
        }
        capture->camera = std::make_unique<QCamera>(device);
        if (capture->camera->error() != QCamera::NoError) {
            State::fail(m_state, QStringLiteral("No hay una cámara disponible."));
            return;
        }
        if (auto format = preferred_format(device)) capture->camera->setCameraFormat(*format);
        capture->session.setCamera(capture->camera.get());
        capture->session.setVideoSink(&capture->sink);
    }
    std::weak_ptr<State> weak = m_state;
    // Direct: the sink may call from the backend's thread. A frame is taken only when the slot
    // is free at once; otherwise it is dropped, never queued.
    QObject::connect(
        &capture->sink, &QVideoSink::videoFrameChanged, &capture->sink,
        [weak](const QVideoFrame& video) {
            auto state = weak.lock();
            if (!state || state->stopped || state->slot_taken.exchange(true)) return;
            state->delivered = true;
            worker().post([state, video] { detect(state, video); });
        },
        Qt::DirectConnection);
    m_capture = std::move(capture);
    State::on_main(m_state, [](State& s) { s.callbacks.ready(); });
}

void PetCamera::start() {
    if (!m_capture) return;
    std::shared_ptr<State> state = m_state;
    // Before the first frame a failure means the capture never ran; after it, that it stopped.
    // Reported through the main loop, so that the overlay may drop this camera in its answer.
    const auto broke = [state] {
        State::fail(state, state->delivered ? QStringLiteral("Se interrumpió la cámara.")
                                            : QStringLiteral("No pude iniciar la cámara."));
    };
    if (m_capture->player) {
        QObject::connect(m_capture->player.get(), &QMediaPlayer::errorOccurred, m_capture->player.get(), broke);
        m_capture->player->play();
        return;
    }
    QCamera* camera = m_capture->camera.get();
    QObject::connect(camera, &QCamera::errorOccurred, camera, broke);
    QObject::connect(camera, &QCamera::activeChanged, camera, [broke](bool active) {
        if (!active) broke();
    });
    camera->start();
}

void PetCamera::stop() {
    if (m_state->stopped.exchange(true)) return;
    // A detection in flight finishes on the worker and reports nothing.
    m_capture.reset();
}

} // namespace native::camera

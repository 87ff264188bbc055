// Hand pose on the CPU: a palm detector finds hands in a 192 x 192 letterbox of the frame, and
// a landmark model reads 21 joints from a 224 x 224 crop around each, turned so that the
// fingers point up. A hand seen in the previous frame is cropped again from its joints, so the
// palm detector is only needed for new hands. Both models are ONNX files converted at build
// time and run by OpenCV's dnn module. One detector belongs to one thread.
#pragma once
#include <QImage>
#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "native/gesture_script.h"

namespace native::hand_pose {

inline constexpr char palm_model[] = "palm_detection_full.onnx";
inline constexpr char landmark_model[] = "hand_landmark_full.onnx";
inline constexpr int maximum_hands = 4;

// A point in frame pixels.
struct Point {
    float x = 0;
    float y = 0;
};

// A square crop of the frame: centre and side in pixels, turned by `rotation` radians.
struct Crop {
    Point centre;
    float side = 0;
    float rotation = 0;
};

// A palm the detector found: its box and seven keypoints in frame pixels, and its score.
struct Palm {
    Point centre;
    float width = 0;
    float height = 0;
    std::array<Point, 7> keypoints{};
    float score = 0;
};

// One hand: 21 joints in frame pixels and the landmark model's presence score.
struct Joints {
    std::array<Point, 21> points{};
    float presence = 0;
};

class HandPose {
public:
    // Reads both models from the folder; the message says which one could not be used.
    static std::expected<HandPose, std::string> load(const std::filesystem::path& folder, int threads);
    HandPose(HandPose&&) noexcept;
    HandPose& operator=(HandPose&&) noexcept;
    ~HandPose();

    // The hands of one RGB frame, at most maximum_hands: first those followed from the
    // previous frame, then new ones. Joints are normalised to the frame (origin top left), each
    // hand carrying the frame's width over its height. Fails when a model cannot run.
    std::expected<std::vector<gesture::Hand>, std::string> detect(const QImage& frame);
    // Forgets the hands of the previous frame.
    void reset();

    // The steps of detect, for tests and benchmarks.
    std::vector<Palm> palms(const QImage& frame);
    std::optional<Joints> landmarks(const QImage& frame, const Crop&);

    struct Nets;

private:
    explicit HandPose(std::unique_ptr<Nets>);
    std::unique_ptr<Nets> m_nets;
    std::vector<Joints> m_followed;
};

// The crop the landmark model reads for a palm: turned so that keypoint 0 (wrist) to keypoint 2
// (middle finger base) points up, 2.6 times the box's longer side, moved half a box towards
// the fingers.
Crop crop_of(const Palm&);
// The crop that follows a hand into the next frame, from its joints.
Crop crop_of(const Joints&);

} // namespace native::hand_pose

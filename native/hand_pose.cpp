#include "native/hand_pose.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>
#include "native/hand_pose_net.h"

namespace native::hand_pose {

namespace {

constexpr int palm_side = 192;
constexpr int landmark_side = 224;
constexpr float palm_threshold = 0.5f;     // a palm counts from this score
constexpr float presence_threshold = 0.5f; // a crop holds a hand from this score
constexpr float merge_overlap = 0.3f;      // palms overlapping more are one palm
constexpr float same_hand_overlap = 0.5f;  // a new palm over a followed hand is that hand
// While some hands are followed, new ones are looked for on every so many frames only.
constexpr int palm_interval = 8;

struct Anchor {
    float x, y;
};

// The palm detector's 2016 anchors, centres in the 192 x 192 input: two per cell of the
// 24 x 24 grid (stride 8), then six per cell of the 12 x 12 grid (three layers of stride 16).
std::vector<Anchor> palm_anchors() {
    std::vector<Anchor> anchors;
    for (const auto& [cells, per_cell] : {std::pair{24, 2}, std::pair{12, 6}})
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x)
                for (int k = 0; k < per_cell; ++k)
                    anchors.push_back({(float(x) + 0.5f) / float(cells), (float(y) + 0.5f) / float(cells)});
    return anchors;
}

float sigmoid(float value) { return 1.0f / (1.0f + std::exp(-std::clamp(value, -100.0f, 100.0f))); }

float normalised_angle(float radians) {
    const float turn = 2 * std::numbers::pi_v<float>;
    return radians - turn * std::floor((radians + std::numbers::pi_v<float>) / turn);
}

// The rotation that makes the direction from `from` to `to` point up in the image.
float upright_rotation(Point from, Point to) {
    return normalised_angle(std::numbers::pi_v<float> / 2 - std::atan2(-(to.y - from.y), to.x - from.x));
}

float overlap(Point a_centre, float a_width, float a_height, Point b_centre, float b_width, float b_height) {
    const float left = std::max(a_centre.x - a_width / 2, b_centre.x - b_width / 2);
    const float right = std::min(a_centre.x + a_width / 2, b_centre.x + b_width / 2);
    const float top = std::max(a_centre.y - a_height / 2, b_centre.y - b_height / 2);
    const float bottom = std::min(a_centre.y + a_height / 2, b_centre.y + b_height / 2);
    if (right <= left || bottom <= top) return 0;
    const float common = (right - left) * (bottom - top);
    return common / (a_width * a_height + b_width * b_height - common);
}

// Overlapping palms become one: their boxes and keypoints averaged by score, the best score kept.
std::vector<Palm> merged(std::vector<Palm> palms) {
    std::ranges::sort(palms, std::greater{}, &Palm::score);
    std::vector<Palm> kept;
    std::vector<bool> used(palms.size(), false);
    for (std::size_t i = 0; i < palms.size(); ++i) {
        if (used[i]) continue;
        Palm sum{};
        float weight = 0;
        for (std::size_t j = i; j < palms.size(); ++j) {
            const Palm& p = palms[j];
            if (used[j] ||
                overlap(palms[i].centre, palms[i].width, palms[i].height, p.centre, p.width, p.height) <= merge_overlap)
                continue;
            used[j] = true;
            weight += p.score;
            sum.centre.x += p.centre.x * p.score;
            sum.centre.y += p.centre.y * p.score;
            sum.width += p.width * p.score;
            sum.height += p.height * p.score;
            for (std::size_t k = 0; k < sum.keypoints.size(); ++k) {
                sum.keypoints[k].x += p.keypoints[k].x * p.score;
                sum.keypoints[k].y += p.keypoints[k].y * p.score;
            }
        }
        Palm palm{{sum.centre.x / weight, sum.centre.y / weight},
                  sum.width / weight,
                  sum.height / weight,
                  {},
                  palms[i].score};
        for (std::size_t k = 0; k < palm.keypoints.size(); ++k)
            palm.keypoints[k] = {sum.keypoints[k].x / weight, sum.keypoints[k].y / weight};
        kept.push_back(palm);
    }
    return kept;
}

// The crop's pixels in the frame: a crop point (u, v), with u and v from 0 to `side` across
// the crop, lies at centre + crop.side x R(rotation) x (u / side - 0.5, v / side - 0.5).
cv::Matx23d crop_to_frame(const Crop& crop, int side) {
    const double c = std::cos(crop.rotation), s = std::sin(crop.rotation);
    const double k = crop.side / side;
    const double x = crop.centre.x - crop.side * (c - s) / 2;
    const double y = crop.centre.y - crop.side * (s + c) / 2;
    return {k * c, -k * s, x, k * s, k * c, y};
}

cv::Mat wrapped(const QImage& frame) {
    return cv::Mat(frame.height(), frame.width(), CV_8UC3, const_cast<uchar*>(frame.constBits()),
                   std::size_t(frame.bytesPerLine()));
}

// Pixels sampled at the crop's pixel centres from the frame's (OpenCV counts from centres).
cv::Mat sampled(const cv::Mat& frame, cv::Matx23d to_frame, int side) {
    to_frame(0, 2) += (to_frame(0, 0) + to_frame(0, 1)) / 2 - 0.5;
    to_frame(1, 2) += (to_frame(1, 0) + to_frame(1, 1)) / 2 - 0.5;
    cv::Mat out;
    cv::warpAffine(frame, out, cv::Mat(to_frame), cv::Size(side, side), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    return out;
}

// The network's input: the crop's pixels as floats in [0, 1], one plane per channel, converted
// once and split into the blob's planes (cv::dnn::blobFromImage takes ten times as long).
cv::Mat input_blob(const cv::Mat& rgb) {
    const int dims[] = {1, 3, rgb.rows, rgb.cols};
    cv::Mat blob(4, dims, CV_32F);
    cv::Mat scaled;
    rgb.convertTo(scaled, CV_32F, 1.0 / 255.0);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c) planes.emplace_back(rgb.rows, rgb.cols, CV_32F, blob.ptr<float>(0, c));
    cv::split(scaled, planes);
    return blob;
}

} // namespace

struct HandPose::Nets {
    cv::dnn::Net palm;
    cv::dnn::Net landmark;
    std::vector<Anchor> anchors = palm_anchors();
    int frames_since_palms = 0;
};

std::expected<HandPose, std::string> HandPose::load(const std::filesystem::path& folder, int threads) {
    auto nets = std::make_unique<Nets>();
    for (auto [net, name] : {std::pair{&nets->palm, palm_model}, std::pair{&nets->landmark, landmark_model}}) {
        auto read = read_net(folder / name);
        if (!read) return std::unexpected(read.error());
        *net = std::move(*read);
    }
    cv::setNumThreads(threads);
    return HandPose(std::move(nets));
}

HandPose::HandPose(std::unique_ptr<Nets> nets) : m_nets(std::move(nets)) {}
HandPose::HandPose(HandPose&&) noexcept = default;
HandPose& HandPose::operator=(HandPose&&) noexcept = default;
HandPose::~HandPose() = default;

void HandPose::reset() {
    m_followed.clear();
    m_nets->frames_since_palms = 0;
}

std::vector<Palm> HandPose::palms(const QImage& frame) {
    const cv::Mat image = wrapped(frame);
    const float scale = std::min(float(palm_side) / float(frame.width()), float(palm_side) / float(frame.height()));
    const float pad_x = (float(palm_side) - float(frame.width()) * scale) / 2;
    const float pad_y = (float(palm_side) - float(frame.height()) * scale) / 2;
    // The letterbox: the frame scaled to fit 192 x 192, centred on black.
    const cv::Matx23d to_frame(1 / scale, 0, -pad_x / scale, 0, 1 / scale, -pad_y / scale);
    m_nets->palm.setInput(input_blob(sampled(image, to_frame, palm_side)));
    std::vector<cv::Mat> outputs;
    m_nets->palm.forward(outputs, std::vector<cv::String>{"Identity", "Identity_1"});
    const float* boxes = outputs[0].ptr<float>();
    const float* scores = outputs[1].ptr<float>();
    const auto to_x = [&](float v) { return (v - pad_x) / scale; };
    const auto to_y = [&](float v) { return (v - pad_y) / scale; };
    std::vector<Palm> found;
    for (std::size_t i = 0; i < m_nets->anchors.size(); ++i) {
        const float score = sigmoid(scores[i]);
        if (score < palm_threshold) continue;
        const float* box = boxes + 18 * i;
        const Anchor anchor = m_nets->anchors[i];
        Palm palm;
        palm.score = score;
        palm.centre = {to_x(box[0] + anchor.x * palm_side), to_y(box[1] + anchor.y * palm_side)};
        palm.width = box[2] / scale;
        palm.height = box[3] / scale;
        for (std::size_t k = 0; k < palm.keypoints.size(); ++k)
            palm.keypoints[k] = {to_x(box[4 + 2 * k] + anchor.x * palm_side),
                                 to_y(box[5 + 2 * k] + anchor.y * palm_side)};
        found.push_back(palm);
    }
    return merged(std::move(found));
}

std::optional<Joints> HandPose::landmarks(const QImage& frame, const Crop& crop) {
    const cv::Matx23d to_frame = crop_to_frame(crop, landmark_side);
    m_nets->landmark.setInput(input_blob(sampled(wrapped(frame), to_frame, landmark_side)));
    std::vector<cv::Mat> outputs;
    m_nets->landmark.forward(outputs, std::vector<cv::String>{"Identity", "Identity_1"});
    Joints joints;
    joints.presence = outputs[1].ptr<float>()[0];
    if (joints.presence < presence_threshold) return std::nullopt;
    const float* xyz = outputs[0].ptr<float>();
    for (std::size_t j = 0; j < joints.points.size(); ++j) {
        const double u = xyz[3 * j], v = xyz[3 * j + 1];
        joints.points[j] = {float(to_frame(0, 0) * u + to_frame(0, 1) * v + to_frame(0, 2)),
                            float(to_frame(1, 0) * u + to_frame(1, 1) * v + to_frame(1, 2))};
    }
    return joints;
}

std::expected<std::vector<gesture::Hand>, std::string> HandPose::detect(const QImage& frame) {
    if (frame.isNull() || frame.format() != QImage::Format_RGB888) {
        m_followed.clear();
        return std::vector<gesture::Hand>{};
    }
    try {
        std::vector<Crop> crops;
        for (const Joints& hand : m_followed) crops.push_back(crop_of(hand));
        const bool look =
            crops.empty() || (int(crops.size()) < maximum_hands && m_nets->frames_since_palms >= palm_interval);
        if (look) {
            m_nets->frames_since_palms = 0;
            for (const Palm& palm : palms(frame)) {
                if (int(crops.size()) >= maximum_hands) break;
                const Crop crop = crop_of(palm);
                const bool known = std::ranges::any_of(crops, [&](const Crop& c) {
                    return overlap(c.centre, c.side, c.side, crop.centre, crop.side, crop.side) > same_hand_overlap;
                });
                if (!known) crops.push_back(crop);
            }
        } else {
            ++m_nets->frames_since_palms;
        }
        m_followed.clear();
        for (const Crop& crop : crops)
            if (auto joints = landmarks(frame, crop)) m_followed.push_back(*joints);
    } catch (const cv::Exception& e) {
        m_followed.clear();
        return std::unexpected(std::string("detection failed: ") + e.what());
    }
    const double width = frame.width(), height = frame.height();
    std::vector<gesture::Hand> hands;
    for (const Joints& joints : m_followed) {
        gesture::Hand hand;
        hand.aspect_ratio = width / height;
        for (const Point& p : joints.points) hand.joints.push_back({p.x / width, p.y / height, joints.presence});
        hands.push_back(std::move(hand));
    }
    return hands;
}

Crop crop_of(const Palm& palm) {
    const float rotation = upright_rotation(palm.keypoints[0], palm.keypoints[2]);
    // Half a box towards the fingers, along the turned vertical.
    const Point centre{palm.centre.x + 0.5f * palm.height * std::sin(rotation),
                       palm.centre.y - 0.5f * palm.height * std::cos(rotation)};
    return {centre, 2.6f * std::max(palm.width, palm.height), rotation};
}

Crop crop_of(const Joints& joints) {
    // The wrist, the thumb's first two joints and the first two joints of each finger.
    constexpr int stable[] = {0, 1, 2, 5, 6, 9, 10, 13, 14, 17, 18};
    const auto& p = joints.points;
    const Point knuckles{((p[6].x + p[14].x) / 2 + p[10].x) / 2, ((p[6].y + p[14].y) / 2 + p[10].y) / 2};
    const float rotation = upright_rotation(p[0], knuckles);
    float min_x = p[0].x, max_x = p[0].x, min_y = p[0].y, max_y = p[0].y;
    for (int j : stable) {
        min_x = std::min(min_x, p[j].x);
        max_x = std::max(max_x, p[j].x);
        min_y = std::min(min_y, p[j].y);
        max_y = std::max(max_y, p[j].y);
    }
    const Point middle{(min_x + max_x) / 2, (min_y + max_y) / 2};
    // The box of those joints in the hand's own upright frame, then its centre back in the frame's.
    const float c = std::cos(-rotation), s = std::sin(-rotation);
    float low_x = 0, high_x = 0, low_y = 0, high_y = 0;
    bool first = true;
    for (int j : stable) {
        const float dx = p[j].x - middle.x, dy = p[j].y - middle.y;
        const float x = dx * c - dy * s, y = dx * s + dy * c;
        low_x = first ? x : std::min(low_x, x);
        high_x = first ? x : std::max(high_x, x);
        low_y = first ? y : std::min(low_y, y);
        high_y = first ? y : std::max(high_y, y);
        first = false;
    }
    const float cx = (low_x + high_x) / 2, cy = (low_y + high_y) / 2;
    const float cr = std::cos(rotation), sr = std::sin(rotation);
    const float width = high_x - low_x, height = high_y - low_y;
    // A tenth of the box towards the fingers, twice the longer side.
    const Point centre{cx * cr - cy * sr + middle.x + 0.1f * height * sr,
                       cx * sr + cy * cr + middle.y - 0.1f * height * cr};
    return {centre, 2.0f * std::max(width, height), rotation};
}

} // namespace native::hand_pose

/*
 * Checks hand detection at three levels: the whole detector on painted hands whose joints are
 * known, two custom network layers against plain loops, and the converted networks against TFLite
 * run by a Node script. The detector tests share one loaded detector, which remembers hands
 * between frames, so a scene that must start afresh resets it first. The layer tests build a tiny
 * network for each row of a case table, fill it from a fixed seed and compare its output with the
 * loops. Model folders and tool paths come from environment variables.
 */
#include "native/hand_pose.h"
#include "tests/temporary_folders.h"

#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>
#include "native/hand_pose_net.h"
#include "tests/native/drawn_hand.h"

namespace {

using native::hand_pose::HandPose;

// An unset variable gives an empty path, because building a path from a null pointer is undefined.
std::filesystem::path environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void application() {
    static int argc = 1;
    static char name[] = "hand_pose_test";
    static char* argv[] = {name, nullptr};
    // Made by the first call and never deleted, so it outlives every test that paints with Qt.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Loading happens once for all tests. A failed load is remembered as null, so the reason is
// printed once and each later call throws without trying again.
HandPose& detector() {
    static HandPose* pose = [] {
        auto loaded = HandPose::load(environment("WEZ_HAND_MODELS"), 4);
        if (!loaded) std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return loaded ? new HandPose(std::move(*loaded)) : nullptr;
    }();
    if (!pose) throw std::runtime_error("the converted models do not load");
    return *pose;
}

// The distance from joint 0 to joint 9 serves as the unit of error, so the same limits fit hands
// of different sizes: at 130 pixels, a miss of 0.1 is 13 pixels.
double palm_of(const drawn_hand::Joints& j) { return std::hypot(j[9].x() - j[0].x(), j[9].y() - j[0].y()); }

// Distances from each found joint to the drawn one, in palm lengths.
std::vector<double> misses(const native::gesture::Hand& hand, const drawn_hand::Joints& drawn, QSize frame) {
    // Found joints are fractions of the frame and drawn ones are pixels, so the found ones are
    // scaled first: x = 0.5 in a frame 1280 wide is pixel 640.
    std::vector<double> out;
    for (int j = 0; j < 21; ++j)
        out.push_back(std::hypot(hand.joints[j].x * frame.width() - drawn[j].x(),
                                 hand.joints[j].y * frame.height() - drawn[j].y()) /
                      palm_of(drawn));
    return out;
}

// The drawn hand that this found hand lies nearest to.
const drawn_hand::Joints& nearest(const native::gesture::Hand& hand, const std::vector<drawn_hand::Joints>& drawn,
                                  QSize frame) {
    // Joint 9 stands for the hand's place, which spares the tests from relying on the order of the
    // found hands. The list must not be empty; callers compare the counts first, so a scene
    // without hands never gets here.
    return *std::ranges::min_element(drawn, {}, [&](const drawn_hand::Joints& d) {
        return std::hypot(hand.joints[9].x * frame.width() - d[9].x(), hand.joints[9].y * frame.height() - d[9].y());
    });
}

// A painted hand is no photograph: the model reads the wrist where palm and forearm meet, a
// fifth of a palm from where the drawing put it; the other joints land closer.
void expect_near(const native::gesture::Hand& hand, const drawn_hand::Joints& drawn, QSize frame) {
    // Fatal, because misses reads 21 joints by index.
    ASSERT_EQ(hand.joints.size(), 21u);
    std::vector<double> miss = misses(hand, drawn, frame);
    EXPECT_LT(*std::ranges::max_element(miss), 0.35) << "a joint far from the drawn one";
    // After sorting 21 distances, index 10 is the median, with ten on either side. The loose limit
    // above lets single joints stray, and this tight one holds the hand as a whole in place.
    std::ranges::sort(miss);
    EXPECT_LT(miss[10], 0.1) << "the median joint is off";
    ASSERT_TRUE(hand.aspect_ratio);
    EXPECT_DOUBLE_EQ(*hand.aspect_ratio, double(frame.width()) / frame.height());
    EXPECT_GT(hand.joints[0].confidence, 0.5);
}

struct Scene {
    const char* name;
    QSize frame;
    std::vector<drawn_hand::Joints> hands;
};

// Each scene is detected twice from the same image: once after a reset, with no earlier hand to go
// by, and once as the following frame. Both results must meet the same limits.
TEST(HandPose, FindsDrawnHandsAndTheirJoints) {
    application();
    const Scene scenes[] = {
        {"upright", {1280, 720}, {drawn_hand::open_hand({640, 580}, 130)}},
        {"turned", {1280, 720}, {drawn_hand::open_hand({600, 600}, 125, 35)}},
        {"small frame", {640, 480}, {drawn_hand::open_hand({330, 400}, 80, -20)}},
        {"two hands",
         {1280, 720},
         {drawn_hand::open_hand({360, 600}, 120, -15), drawn_hand::open_hand({930, 580}, 120, 20)}},
        {"no hand", {1280, 720}, {}},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const QImage frame = drawn_hand::frame(scene.frame, scene.hands);
        // Without this, hands followed in the previous scene would still be known when the new one
        // begins.
        detector().reset();
        auto hands = detector().detect(frame);
        ASSERT_TRUE(hands) << hands.error();
        // Fatal on a wrong count, which also keeps nearest from being asked for a hand in the
        // empty scene.
        ASSERT_EQ(hands->size(), scene.hands.size());
        for (const auto& hand : *hands) expect_near(hand, nearest(hand, scene.hands, scene.frame), scene.frame);
        // The next frame follows the same hands from their joints.
        auto followed = detector().detect(frame);
        ASSERT_TRUE(followed) << followed.error();
        ASSERT_EQ(followed->size(), scene.hands.size());
        for (const auto& hand : *followed) expect_near(hand, nearest(hand, scene.hands, scene.frame), scene.frame);
    }
}

// Calls the landmark step directly, with no palm detection before it. From the old pose to the new
// one the hand shifts by (25, -10), about 27 pixels, grows from 130 to 135 and turns from 10 to
// 18, and the old crop must still hold enough of it.
TEST(HandPose, FollowsAHandFromItsJointsAlone) {
    application();
    // The crop made from last frame's joints finds the hand that moved a little since.
    const auto before = drawn_hand::open_hand({640, 580}, 130, 10);
    const auto now = drawn_hand::open_hand({665, 570}, 135, 18);
    native::hand_pose::Joints seen;
    // The crop is computed from pixel positions, unlike the fractions that detect returns.
    for (int j = 0; j < 21; ++j) seen.points[j] = {float(before[j].x()), float(before[j].y())};
    const QImage frame = drawn_hand::frame({1280, 720}, {now});
    auto joints = detector().landmarks(frame, native::hand_pose::crop_of(seen));
    ASSERT_TRUE(joints);
    native::gesture::Hand hand{.joints = {}, .aspect_ratio = 16.0 / 9.0};
    // Back to fractions of the frame, so that expect_near can judge this result too. The one
    // presence value of the whole hand serves as every joint's confidence.
    for (const auto& p : joints->points) hand.joints.push_back({p.x / 1280.0, p.y / 720.0, joints->presence});
    expect_near(hand, now, {1280, 720});
    // Where the hand was there is none now.
    EXPECT_FALSE(detector().landmarks(drawn_hand::frame({1280, 720}, {}), native::hand_pose::crop_of(seen)));
}

// Two ways to fail: first both files are missing, then the palm file exists but holds plain text.
TEST(HandPose, FailsToLoadWithoutItsModels) {
    const auto empty = temporary_folders::make("wez-hand-pose-empty");
    auto loaded = HandPose::load(empty, 1);
    ASSERT_FALSE(loaded);
    // The message has to name the file, so that a user can tell which model is missing.
    EXPECT_NE(loaded.error().find("palm_detection_full.onnx"), std::string::npos) << loaded.error();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next load. The landmark model copied below is a good one, which leaves the palm file as the
    // only cause of failure.
    std::ofstream(empty / "palm_detection_full.onnx") << "not a model";
    std::filesystem::copy_file(environment("WEZ_HAND_MODELS") / "hand_landmark_full.onnx",
                               empty / "hand_landmark_full.onnx", std::filesystem::copy_options::overwrite_existing);
    loaded = HandPose::load(empty, 1);
    ASSERT_FALSE(loaded) << "a broken palm model";
}

// The depthwise layer against the convolution written out directly, on the shapes the models
// use and their edges: planes narrower than one block of outputs, uneven padding, stride 2 on
// odd sizes, stride 3, a batch of two, and the ReLU6 that OpenCV fuses into the layer.
struct DepthwiseCase {
    const char* name;
    int batch, channels, height, width, kernel, stride;
    // In the order the layer's "pad" parameter takes them; each side has its own amount.
    int top, left, bottom, right;
    bool relu6;
};
constexpr DepthwiseCase depthwise_cases[] = {
    {"5 x 5, narrow plane", 1, 13, 9, 11, 5, 1, 2, 2, 2, 2, false},
    {"3 x 3, stride 2, padded after", 1, 8, 12, 12, 3, 2, 0, 0, 1, 1, true},
    {"5 x 5, stride 2, uneven", 1, 6, 14, 14, 5, 2, 1, 1, 2, 2, false},
    {"3 x 3, stride 2, odd size", 2, 5, 7, 9, 3, 2, 1, 1, 1, 1, false},
    {"5 x 5, many blocks", 1, 3, 40, 37, 5, 1, 2, 2, 2, 2, true},
    {"3 x 3, stride 3", 1, 4, 10, 11, 3, 3, 1, 0, 1, 2, false},
};

// The slow reference: one plain sum per output value, with no blocks or vector code, so that it
// can be checked by reading.
cv::Mat direct_depthwise(const cv::Mat& input, const cv::Mat& kernels, const cv::Mat& biases, const DepthwiseCase& c) {
    // Whole steps of the kernel over the padded plane, plus the first position; the division
    // rounds down. A height of 12 padded by 0 and 1 with kernel 3 and stride 2 gives (13 - 3) / 2
    // + 1 = 6 rows. A width of 11 padded by 0 and 2 with stride 3 gives 10 / 3 + 1 = 4 columns.
    const int out_height = (c.height + c.top + c.bottom - c.kernel) / c.stride + 1;
    const int out_width = (c.width + c.left + c.right - c.kernel) / c.stride + 1;
    const int dims[] = {c.batch, c.channels, out_height, out_width};
    cv::Mat output(4, dims, CV_32F);
    for (int n = 0; n < c.batch; ++n)
        for (int k = 0; k < c.channels; ++k)
            for (int y = 0; y < out_height; ++y)
                for (int x = 0; x < out_width; ++x) {
                    // Summed in double, so the reference adds next to no rounding error of its own
                    // to the comparison.
                    double sum = biases.at<float>(k);
                    for (int ky = 0; ky < c.kernel; ++ky)
                        for (int kx = 0; kx < c.kernel; ++kx) {
                            const int iy = y * c.stride + ky - c.top, ix = x * c.stride + kx - c.left;
                            // Padding counts as zero and is simply left out. With top = 2, output
                            // row 0 starts at input row -2, so its first two kernel rows add
                            // nothing.
                            if (iy < 0 || iy >= c.height || ix < 0 || ix >= c.width) continue;
                            // Depthwise: channel k reads only input channel k and has its own
                            // kernel, so the kernel's second index stays 0.
                            const int at[] = {n, k, iy, ix}, tap[] = {k, 0, ky, kx};
                            sum += double(input.at<float>(at)) * kernels.at<float>(tap);
                        }
                    if (c.relu6) sum = std::clamp(sum, 0.0, 6.0);
                    const int at[] = {n, k, y, x};
                    output.at<float>(at) = float(sum);
                }
    return output;
}

TEST(HandPoseDepthwiseLayer, MatchesTheConvolutionWrittenOut) {
    native::hand_pose::register_layers();
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    cv::RNG random(3);
    for (const DepthwiseCase& c : depthwise_cases) {
        SCOPED_TRACE(c.name);
        const int input_dims[] = {c.batch, c.channels, c.height, c.width},
                  kernel_dims[] = {c.channels, 1, c.kernel, c.kernel};
        cv::Mat input(4, input_dims, CV_32F), kernels(4, kernel_dims, CV_32F), biases(1, c.channels, CV_32F);
        random.fill(input, cv::RNG::UNIFORM, -2, 4);
        random.fill(kernels, cv::RNG::UNIFORM, -1, 1);
        random.fill(biases, cv::RNG::UNIFORM, -1, 1);
        cv::dnn::LayerParams params;
        params.name = "depthwise";
        params.type = native::hand_pose::depthwise_layer;
        // The temporary array lives until the end of the statement, and the values are copied out
        // of it before then.
        params.set("kernel_size", cv::dnn::DictValue::arrayInt(std::array{c.kernel, c.kernel}.data(), 2));
        params.set("stride", cv::dnn::DictValue::arrayInt(std::array{c.stride, c.stride}.data(), 2));
        params.set("pad", cv::dnn::DictValue::arrayInt(std::array{c.top, c.left, c.bottom, c.right}.data(), 4));
        // Weights first, biases second; the layer receives them by position.
        params.blobs = {kernels, biases};
        cv::dnn::Net net;
        net.addLayerToPrev(params.name, params.type, params);
        // Added as a layer of its own, the way a model file would bring it, so that the network
        // does the fusing and the layer's handling of it is tested.
        if (c.relu6) {
            cv::dnn::LayerParams clip;
            clip.set("min_value", 0.0f);
            clip.set("max_value", 6.0f);
            net.addLayerToPrev("relu6", "ReLU6", clip);
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setInput(input);
        // Returns the last layer's output, so the clipped values when a ReLU6 follows.
        const cv::Mat got = net.forward();
        const cv::Mat expected = direct_depthwise(input, kernels, biases, c);
        // Fatal, because the norm below needs two arrays of the same shape.
        ASSERT_EQ(got.size, expected.size);
        // The largest single difference counts, so one wrong value at an edge cannot hide in an
        // average.
        EXPECT_LT(cv::norm(got, expected, cv::NORM_INF), 1e-4);
    }
}

// The pointwise layer against the product written out directly. The cases reach past one tile
// of outputs and pixels (with a single pixel left over), past one panel of input channels (sums
// carried over from the first 256), a residual with all or only the first channels, a batch of
// two, and each activation OpenCV fuses into the layer, applied after the residual.
struct PointwiseCase {
    const char* name;
    int batch, inputs, outputs, height, width;
    int residuals;          // channels of the residual input, 0 for none
    const char* activation; // an OpenCV layer type, or "" for none
};
// The deep case has 300 input channels, which leaves 44 after the first 256; the second case has 7
// x 7 = 49 pixels, an odd number, so one is left over.
constexpr PointwiseCase pointwise_cases[] = {
    {"one whole tile", 1, 8, 6, 4, 4, 0, ""},
    {"a pixel and channels left over", 1, 5, 13, 7, 7, 0, ""},
    {"more than one panel deep, ReLU6", 1, 300, 20, 15, 15, 0, "ReLU6"},
    {"residual, PReLU", 1, 24, 24, 9, 10, 24, "PReLU"},
    {"residual of the first channels, ReLU", 1, 16, 64, 6, 6, 32, "ReLU"},
    {"batch of two, residual, leaky ReLU", 2, 40, 30, 12, 3, 30, "LeakyReLU"},
};

// The reference for a 1 x 1 convolution: every output pixel is a weighted sum over the input
// channels at that same pixel, then bias, residual and activation in that order.
cv::Mat direct_pointwise(const cv::Mat& input, const cv::Mat& residual, const cv::Mat& weights, const cv::Mat& biases,
                         const cv::Mat& slopes, const PointwiseCase& c) {
    const int dims[] = {c.batch, c.outputs, c.height, c.width};
    cv::Mat output(4, dims, CV_32F);
    const int pixels = c.height * c.width;
    for (int n = 0; n < c.batch; ++n)
        for (int o = 0; o < c.outputs; ++o)
            for (int p = 0; p < pixels; ++p) {
                double sum = biases.at<float>(o);
                // The weights lie row by row, one row per output: with 5 inputs, output 2 starts
                // at index 10.
                for (int i = 0; i < c.inputs; ++i)
                    sum += double(weights.ptr<float>()[o * c.inputs + i]) * input.ptr<float>(n, i)[p];
                // With 64 outputs and 32 residual channels, outputs 0 to 31 get the addition and
                // 32 to 63 go without.
                if (o < c.residuals) sum += residual.ptr<float>(n, o)[p];
                const std::string activation = c.activation;
                if (activation == "ReLU6") sum = std::clamp(sum, 0.0, 6.0);
                if (activation == "ReLU") sum = std::max(sum, 0.0);
                // A sum of -2 becomes -0.2. The factor has to equal the negative_slope given to
                // the network in the test.
                if (activation == "LeakyReLU" && sum < 0) sum *= 0.1;
                // Here each output channel has a slope of its own.
                if (activation == "PReLU" && sum < 0) sum *= slopes.at<float>(o);
                output.ptr<float>(n, o)[p] = float(sum);
            }
    return output;
}

TEST(HandPosePointwiseLayer, MatchesTheProductWrittenOut) {
    native::hand_pose::register_layers();
    cv::RNG random(5);
    for (const PointwiseCase& c : pointwise_cases) {
        SCOPED_TRACE(c.name);
        // A residual of zero channels could not be filled, so it keeps at least one, which is
        // neither connected nor read when the case has none.
        const int input_dims[] = {c.batch, c.inputs, c.height, c.width},
                  residual_dims[] = {c.batch, std::max(c.residuals, 1), c.height, c.width};
        const int weight_dims[] = {c.outputs, c.inputs, 1, 1};
        cv::Mat input(4, input_dims, CV_32F), residual(4, residual_dims, CV_32F), weights(4, weight_dims, CV_32F);
        cv::Mat biases(1, c.outputs, CV_32F), slopes(1, c.outputs, CV_32F);
        random.fill(input, cv::RNG::UNIFORM, -2, 4);
        random.fill(residual, cv::RNG::UNIFORM, -3, 3);
        random.fill(weights, cv::RNG::UNIFORM, -1, 1);
        random.fill(biases, cv::RNG::UNIFORM, -1, 1);
        random.fill(slopes, cv::RNG::UNIFORM, 0, 0.5);

        cv::dnn::Net net;
        // The network's inputs are the outputs of its layer 0, numbered in this order: "input" is
        // 0 and "residual" is 1.
        net.setInputsNames({"input", "residual"});
        cv::dnn::LayerParams params;
        params.name = "pointwise";
        params.type = native::hand_pose::pointwise_layer;
        params.blobs = {weights, biases};
        const int layer = net.addLayer(params.name, params.type, params);
        net.connect(0, 0, layer, 0);
        // The second connection alone tells the layer that there is a residual; no parameter
        // mentions it.
        if (c.residuals) net.connect(0, 1, layer, 1);
        const std::string activation = c.activation;
        if (!activation.empty()) {
            cv::dnn::LayerParams after;
            if (activation == "ReLU6") {
                after.set("min_value", 0.0f);
                after.set("max_value", 6.0f);
            }
            if (activation == "LeakyReLU") after.set("negative_slope", 0.1f);
            if (activation == "PReLU") after.blobs = {slopes};
            // OpenCV has no separate type for the leaky kind: it is a ReLU with a negative slope
            // other than zero.
            const std::string type = activation == "LeakyReLU" ? "ReLU" : activation;
            net.connect(layer, 0, net.addLayer("activation", type, after), 0);
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setInput(input, "input");
        // Must match the connection made above, so both depend on the same condition.
        if (c.residuals) net.setInput(residual, "residual");
        const cv::Mat got = net.forward();
        const cv::Mat expected = direct_pointwise(input, residual, weights, biases, slopes, c);
        ASSERT_EQ(got.size, expected.size);
        // The limit grows with the values, since float rounding does: a largest value of 50 allows
        // 5e-4. It never falls below 1e-5, so small outputs are not held to an impossible limit.
        EXPECT_LT(cv::norm(got, expected, cv::NORM_INF), 1e-5 * std::max(1.0, cv::norm(expected, cv::NORM_INF)));
    }
}

// The converted models against the originals in TFLite's own runtime, on the same input tensors:
// noise, and a drawn hand as the detector would pass it.
struct Comparison {
    // The name the Node script knows the model by, while the next field is the converted file read
    // here. The side is the edge of the square input, in pixels.
    const char* model;
    const char* onnx;
    int side;
};

// Values from 0 to 1 in rows of pixels, with a pixel's three channels side by side. 0 asks for
// noise and anything else for the drawn hand.
std::vector<float> input_tensor(int side, int which) {
    std::vector<float> nhwc(std::size_t(side) * side * 3);
    if (which == 0) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(0, 1);
        for (float& v : nhwc) v = unit(random);
        return nhwc;
    }
    // Place and size follow the side, so both models see the same picture: at 192 the hand is
    // drawn at (96, 163.2) with size 57.6.
    const QImage hand =
        drawn_hand::frame({side, side}, {drawn_hand::open_hand({side * 0.5, side * 0.85}, side * 0.3, 12)});
    // Read line by line, because an image row may end in padding bytes that the tensor must not
    // contain.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c)
                nhwc[(std::size_t(y) * side + x) * 3 + c] = hand.constScanLine(y)[x * 3 + c] / 255.0f;
    return nhwc;
}

// Each model gets two inputs. The tensor goes to the Node script as a file of raw floats, the
// script answers with JSON that maps output names to flat lists of values, and the converted
// network then runs on the same numbers.
TEST(HandPoseModels, MatchTheOriginalsInTfliteWithin5e3) {
    application();
    const auto work = temporary_folders::make("hand_pose_reference");
    const Comparison comparisons[] = {{"palm", "palm_detection_full.onnx", 192},
                                      {"landmark", "hand_landmark_full.onnx", 224}};
    for (const Comparison& c : comparisons) {
        auto read = native::hand_pose::read_net(environment("WEZ_HAND_MODELS") / c.onnx);
        ASSERT_TRUE(read) << read.error();
        cv::dnn::Net& net = *read;
        for (int which : {0, 1}) {
            SCOPED_TRACE(std::string(c.model) + (which ? " hand" : " noise"));
            const std::vector<float> nhwc = input_tensor(c.side, which);
            const auto input = work / "input.f32", output = work / "output.json";
            // The temporary stream closes with the statement, so the whole tensor is on disk
            // before the command starts. At side 192 that is 110592 floats of 4 bytes.
            std::ofstream(input, std::ios::binary)
                .write(reinterpret_cast<const char*>(nhwc.data()), std::streamsize(nhwc.size() * 4));
            // The quotes keep paths with spaces in one piece, and everything the script prints
            // goes to node.log in the work folder.
            const std::string command =
                "'" + environment("WEZ_NODE").string() + "' '" + environment("WEZ_SOURCE_DIR").string() +
                "/tests/hand_pose/tflite_reference.mjs' '" + environment("WEZ_HAND_POSE_REFERENCE").string() + "' '" +
                environment("WEZ_HAND_MODELS_NPM").string() + "' " + c.model + " '" + input.string() + "' '" +
                output.string() + "' > '" + (work / "node.log").string() + "' 2>&1";
            // Stops here if the script fails, because output.json could be absent or still hold
            // the answer to the previous input.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const auto expected = nlohmann::json::parse(std::ifstream(output));

            // The same tensor, channels first.
            const int dims[] = {1, 3, c.side, c.side};
            cv::Mat blob(4, dims, CV_32F);
            // The network wants whole planes, one per channel. At side 192, channel 2 of the pixel
            // at x = 1, y = 0 moves from index 5 to 2 * 192 * 192 + 1 = 73729.
            for (int y = 0; y < c.side; ++y)
                for (int x = 0; x < c.side; ++x)
                    for (int k = 0; k < 3; ++k)
                        blob.ptr<float>()[(std::size_t(k) * c.side + y) * c.side + x] =
                            nhwc[(std::size_t(y) * c.side + x) * 3 + k];
            net.setInput(blob);
            // The reference decides which outputs are compared, so the converted network must have
            // kept their names. Results come back in the order of this list, which is what pairs
            // outputs[o] with names[o].
            std::vector<cv::String> names;
            for (const auto& [name, values] : expected.items()) names.push_back(name);
            std::vector<cv::Mat> outputs;
            net.forward(outputs, names);
            for (std::size_t o = 0; o < names.size(); ++o) {
                const auto& values = expected[names[o]];
                // Only the number of values is compared, since the reference lists are flat; it
                // also keeps the loop below within the output.
                ASSERT_EQ(outputs[o].total(), values.size()) << names[o];
                double worst = 0;
                for (std::size_t i = 0; i < values.size(); ++i)
                    worst = std::max(worst, std::abs(double(outputs[o].ptr<float>()[i]) - values[i].get<double>()));
                EXPECT_LT(worst, 5e-3) << names[o];
                // Printed on success as well, so the log shows how much of the limit is used up.
                std::printf("%s %s %s: largest difference %.2e\n", c.model, which ? "hand" : "noise", names[o].c_str(),
                            worst);
            }
        }
    }
}

} // namespace

// The converted hand-pose models as OpenCV networks. The converter writes every depthwise
// convolution as a "wez.DepthwiseConv" node, run by a layer of our own: OpenCV 4.6 runs a
// grouped convolution through its general path (a copy of each channel's patches, then a
// product per channel), which took most of both models' time. Any thread.
#pragma once
#include <expected>
#include <filesystem>
#include <opencv2/dnn.hpp>
#include <string>

namespace native::hand_pose {

inline constexpr char depthwise_layer[] = "wez.DepthwiseConv";

// Makes depthwise_layer known to OpenCV's layer factory; once is enough, more do no harm.
void register_layers();

// A converted model, on OpenCV's own CPU backend with its layer fusion.
std::expected<cv::dnn::Net, std::string> read_net(const std::filesystem::path& model);

} // namespace native::hand_pose

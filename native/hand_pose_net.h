// The converted hand-pose models as OpenCV networks. The converter writes every depthwise
// convolution as a "wez.DepthwiseConv" node and every 1 x 1 convolution as a "wez.PointwiseConv"
// node (with the residual added after it as a second input), run by layers of our own: OpenCV 4.6
// runs a grouped convolution through its general path (a copy of each channel's patches, then a
// product per channel), which took most of both models' time, its 1 x 1 convolutions are slow on
// large planes with few channels, and it adds each residual in a layer of its own. Any thread.
#pragma once
#include <expected>
#include <filesystem>
#include <opencv2/dnn.hpp>
#include <string>

namespace native::hand_pose {

inline constexpr char depthwise_layer[] = "wez.DepthwiseConv";
inline constexpr char pointwise_layer[] = "wez.PointwiseConv";

// Makes both layers known to OpenCV's layer factory; once is enough, more do no harm.
void register_layers();

// A converted model, on OpenCV's own CPU backend with its layer fusion.
std::expected<cv::dnn::Net, std::string> read_net(const std::filesystem::path& model);

} // namespace native::hand_pose

#include "native/hand_pose_net.h"

#include <algorithm>
#include <mutex>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/layer.details.hpp>
#include <vector>

namespace native::hand_pose {

namespace {

// Eight floats read from or written to any address; the compiler maps them onto the widest
// registers of the processor a function is cloned for.
typedef float Floats __attribute__((vector_size(32), aligned(4), may_alias));
constexpr int lanes = 8;
// A channel's wide output is computed a block of four vectors at a time, the block's sums kept in
// registers across every tap of the kernel.
constexpr int vectors = 4;
constexpr int block = vectors * lanes;

// wide[i] = bias + the sum over the taps of weights[t] x planes[i + offsets[t]], for i up to
// count rounded up to a whole block. The AVX2 clone is taken on processors that have it.
[[gnu::target_clones("arch=x86-64-v3", "default")]]
void convolve(float* wide, const float* planes, const float* weights, const int* offsets, int taps, float bias, int count) {
    for (int first = 0; first < count; first += block) {
        Floats sums[vectors];
        for (Floats& sum : sums) sum = Floats{} + bias;
        for (int t = 0; t < taps; ++t) {
            const Floats weight = Floats{} + weights[t];
            const float* p = planes + first + offsets[t];
            for (int v = 0; v < vectors; ++v) sums[v] += weight * *reinterpret_cast<const Floats*>(p + lanes * v);
        }
        for (int v = 0; v < vectors; ++v) *reinterpret_cast<Floats*>(wide + first + lanes * v) = sums[v];
    }
}

// A depthwise convolution (one k x k kernel per channel, a bias, uneven zero padding, any
// stride), with the activation OpenCV fuses into it. Each channel is copied into its zero-padded
// plane, split by stride s into s x s phase planes (phase (a, b) holds the padded pixels
// (s y + a, s x + b)), so that every tap of the kernel reads one phase plane at stride 1: tap
// (ky, kx) is phase (ky mod s, kx mod s) moved by (ky / s, kx / s). The output is first computed
// as wide as a phase plane, so that every tap is one long run however narrow the channel (7 x 7
// in the last blocks), and the columns past its width are dropped afterwards.
class DepthwiseConv final : public cv::dnn::Layer {
public:
    explicit DepthwiseConv(const cv::dnn::LayerParams& params) {
        setParamsFrom(params);
        const cv::dnn::DictValue kernel = params.get("kernel_size"), stride = params.get("stride"), pad = params.get("pad");
        CV_CheckEQ(kernel.size(), 2, "a square kernel");
        CV_CheckEQ(kernel.get<int>(0), kernel.get<int>(1), "a square kernel");
        CV_CheckEQ(stride.size(), 2, "one stride per axis");
        CV_CheckEQ(stride.get<int>(0), stride.get<int>(1), "the same stride on both axes");
        CV_CheckEQ(pad.size(), 4, "pads top, left, bottom, right");
        m_kernel = kernel.get<int>(0);
        m_stride = stride.get<int>(0);
        CV_CheckGE(m_stride, 1, "a positive stride");
        m_top = pad.get<int>(0);
        m_left = pad.get<int>(1);
        m_bottom = pad.get<int>(2);
        m_right = pad.get<int>(3);
        CV_CheckGE(int(blobs.size()), 1, "the kernels");
        CV_CheckEQ(blobs[0].dims, 4, "kernels [channels, 1, k, k]");
        CV_CheckEQ(blobs[0].size[1], 1, "one kernel per channel");
        CV_CheckEQ(blobs[0].size[2], m_kernel, "kernels of the kernel size");
        CV_CheckEQ(blobs[0].size[3], m_kernel, "kernels of the kernel size");
        if (blobs.size() > 1) CV_CheckEQ(int(blobs[1].total()), blobs[0].size[0], "one bias per channel");
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<DepthwiseConv>(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        const cv::dnn::MatShape& in = inputs.at(0);
        CV_CheckEQ(int(in.size()), 4, "an NCHW input");
        CV_CheckEQ(in[1], blobs[0].size[0], "one kernel per input channel");
        const int height = (in[2] + m_top + m_bottom - m_kernel) / m_stride + 1;
        const int width = (in[3] + m_left + m_right - m_kernel) / m_stride + 1;
        CV_Check(height, height > 0 && width > 0, "an input no smaller than the kernel");
        outputs.assign(1, cv::dnn::MatShape{in[0], in[1], height, width});
        return false;
    }

    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override {
        m_activation = layer;
        return !layer.empty();
    }

    void forward(cv::InputArrayOfArrays input_arrays, cv::OutputArrayOfArrays output_arrays, cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        input_arrays.getMatVector(inputs);
        output_arrays.getMatVector(outputs);
        const cv::Mat& input = inputs.at(0);
        cv::Mat& output = outputs.at(0);
        CV_CheckTypeEQ(input.type(), CV_32F, "float input");
        const int channels = input.size[1], height = input.size[2], width = input.size[3];
        const int out_height = output.size[2], out_width = output.size[3];
        const int stride = m_stride, phases = stride * stride;
        const int phase_width = (width + m_left + m_right + stride - 1) / stride;
        const int phase_height = (height + m_top + m_bottom + stride - 1) / stride;
        const std::size_t phase_size = std::size_t(phase_height) * phase_width;
        const int planes = input.size[0] * channels;
        const int count = (out_height - 1) * phase_width + out_width; // the wide output, its last row cut
        const int blocks = (count + block - 1) / block;
        std::vector<int> offsets;
        for (int ky = 0; ky < m_kernel; ++ky)
            for (int kx = 0; kx < m_kernel; ++kx)
                offsets.push_back(int((ky % stride * stride + kx % stride) * phase_size) + ky / stride * phase_width + kx / stride);
        const float* kernels = blobs[0].ptr<float>();
        const float* biases = blobs.size() > 1 ? blobs[1].ptr<float>() : nullptr;
        cv::parallel_for_(cv::Range(0, planes), [&](const cv::Range& range) {
            // The borders stay zero: only the inside is written, the same for every channel. The
            // last block reads up to a block past the last phase plane.
            std::vector<float> padded(phases * phase_size + block, 0.0f);
            std::vector<float> wide(std::size_t(blocks) * block);
            for (int plane = range.start; plane < range.end; ++plane) {
                const int channel = plane % channels;
                const float* source = input.ptr<float>() + std::size_t(plane) * height * width;
                for (int y = 0; y < height; ++y) {
                    const int row = y + m_top;
                    const float* from = source + std::size_t(y) * width;
                    if (stride == 1) {
                        std::copy_n(from, width, padded.data() + std::size_t(row) * phase_width + m_left);
                        continue;
                    }
                    for (int b = 0; b < stride; ++b) {
                        const int first = (b - m_left % stride + stride) % stride; // the first column of phase b
                        float* to = padded.data() + (row % stride * stride + b) * phase_size + std::size_t(row / stride) * phase_width +
                                    (first + m_left) / stride;
                        for (int x = first; x < width; x += stride) *to++ = from[x];
                    }
                }
                convolve(wide.data(), padded.data(), kernels + std::size_t(channel) * offsets.size(), offsets.data(), int(offsets.size()),
                         biases ? biases[channel] : 0.0f, count);
                float* target = output.ptr<float>() + std::size_t(plane) * out_height * out_width;
                for (int y = 0; y < out_height; ++y)
                    std::copy_n(wide.data() + std::size_t(y) * phase_width, out_width, target + std::size_t(y) * out_width);
                if (m_activation)
                    m_activation->forwardSlice(target, target, out_height * out_width, std::size_t(out_height) * out_width, channel,
                                               channel + 1);
            }
        }, 4.0 * cv::getNumThreads());
    }

private:
    int m_kernel = 0, m_stride = 1;
    int m_top = 0, m_left = 0, m_bottom = 0, m_right = 0;
    cv::Ptr<cv::dnn::ActivationLayer> m_activation;
};

// Sets OpenCV's log level for a scope.
class LogLevel {
public:
    explicit LogLevel(cv::utils::logging::LogLevel level) : m_before(cv::utils::logging::setLogLevel(level)) {}
    ~LogLevel() { cv::utils::logging::setLogLevel(m_before); }
    LogLevel(const LogLevel&) = delete;
    LogLevel& operator=(const LogLevel&) = delete;

private:
    cv::utils::logging::LogLevel m_before;
};

} // namespace

void register_layers() {
    static std::once_flag once;
    std::call_once(once, [] { cv::dnn::LayerFactory::registerLayer(depthwise_layer, DepthwiseConv::create); });
}

std::expected<cv::dnn::Net, std::string> read_net(const std::filesystem::path& model) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(model, error)) return std::unexpected("no hand-pose model at " + model.string());
    register_layers();
    cv::dnn::Net net;
    try {
        // The importer warns once per node of a domain it has no table of its own for, though the
        // factory's layer then runs it.
        const LogLevel quiet(cv::utils::logging::LOG_LEVEL_ERROR);
        net = cv::dnn::readNetFromONNX(model.string());
    } catch (const cv::Exception& e) {
        return std::unexpected("cannot read " + model.string() + ": " + e.what());
    }
    if (net.empty()) return std::unexpected("cannot read " + model.string());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

} // namespace native::hand_pose

#include "native/hand_pose_net.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/layer.details.hpp>
#include <optional>
#include <vector>

namespace native::hand_pose {

namespace {

// Eight floats read from or written to any address; the compiler maps them onto the widest
// registers of the processor a function is cloned for. A scalar minus the zero vector fills
// every lane with it in one broadcast (plus zero would not fold away: -0 + 0 is +0).
typedef float Floats __attribute__((vector_size(32), aligned(4), may_alias));
constexpr int lanes = 8;
// A channel's wide output is computed a block of four vectors at a time, the block's sums kept in
// registers across every tap of the kernel.
constexpr int vectors = 4;
constexpr int block = vectors * lanes;

// An activation fused into one of our layers, per channel: y = clamp(max(x, 0) + slope x min(x,
// 0), low, high). It stands for ReLU, leaky ReLU, PReLU and ReLU6 (OpenCV's Clip) alike, and is
// applied to the sums still in registers.
struct Activation {
    std::vector<float> slope, low, high;
};

// The activation OpenCV offers to fuse, for `channels` channels and `padded` entries (the ones
// past the channels leave values as they are); nothing for another kind, which OpenCV then runs
// as a layer of its own.
std::optional<Activation> activation_of(const cv::Ptr<cv::dnn::ActivationLayer>& layer, int channels, int padded) {
    if (layer.empty()) return std::nullopt;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    Activation a{std::vector<float>(padded, 1.0f), std::vector<float>(padded, -infinity),
                 std::vector<float>(padded, infinity)};
    if (auto relu6 = layer.dynamicCast<cv::dnn::ReLU6Layer>()) {
        std::fill_n(a.low.begin(), channels, relu6->minValue);
        std::fill_n(a.high.begin(), channels, relu6->maxValue);
    } else if (auto relu = layer.dynamicCast<cv::dnn::ReLULayer>()) {
        std::fill_n(a.slope.begin(), channels, relu->negativeSlope);
    } else if (layer.dynamicCast<cv::dnn::ChannelsPReLULayer>() && !layer->blobs.empty() &&
               int(layer->blobs[0].total()) == channels) {
        std::copy_n(layer->blobs[0].ptr<float>(), channels, a.slope.begin());
    } else {
        return std::nullopt;
    }
    return a;
}

// wide[i] = bias + the sum over the taps of weights[t] x planes[i + offsets[t]], for i up to
// count rounded up to a whole block, then the activation given by slope, low and high (see
// Activation). The AVX2 clone is taken on processors that have it.
[[gnu::target_clones("arch=x86-64-v3", "default")]] // AVX2 or plain, chosen as the program loads
void convolve(float* wide, const float* planes, const float* weights, const int* offsets, int taps, float bias, float slope,
              float low, float high, int count) {
    const Floats zero{}, slopes = slope - zero, lows = low - zero, highs = high - zero;
    for (int first = 0; first < count; first += block) {
        Floats sums[vectors];
        for (Floats& sum : sums) sum = Floats{} + bias;
        for (int t = 0; t < taps; ++t) {
            const Floats weight = weights[t] - Floats{};
            const float* p = planes + first + offsets[t];
            for (int v = 0; v < vectors; ++v) sums[v] += weight * *reinterpret_cast<const Floats*>(p + lanes * v);
        }
        for (int v = 0; v < vectors; ++v) {
            Floats s = sums[v];
            s = (s > zero ? s : zero) + slopes * (s < zero ? s : zero);
            s = s < lows ? lows : s;
            *reinterpret_cast<Floats*>(wide + first + lanes * v) = s > highs ? highs : s;
        }
    }
}

// Pixels 0, 2, 4... of a row of `width` to `even`, pixels 1, 3, 5... to `odd`.
[[gnu::target_clones("arch=x86-64-v3", "default")]] // AVX2 or plain, chosen as the program loads
void split_pairs(const float* from, int width, float* even, float* odd) {
    typedef int Indices __attribute__((vector_size(32)));
    int x = 0;
    for (; x + 2 * lanes <= width; x += 2 * lanes) {
        const Floats a = *reinterpret_cast<const Floats*>(from + x),
                     b = *reinterpret_cast<const Floats*>(from + x + lanes);
        *reinterpret_cast<Floats*>(even + x / 2) = __builtin_shuffle(a, b, Indices{0, 2, 4, 6, 8, 10, 12, 14});
        *reinterpret_cast<Floats*>(odd + x / 2) = __builtin_shuffle(a, b, Indices{1, 3, 5, 7, 9, 11, 13, 15});
    }
    for (; x < width; ++x) (x % 2 ? odd : even)[x / 2] = from[x];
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
        const cv::dnn::DictValue kernel = params.get("kernel_size"), stride = params.get("stride"),
                                 pad = params.get("pad");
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
        m_activation = activation_of(layer, blobs[0].size[0], blobs[0].size[0]);
        return m_activation.has_value();
    }

    void forward(cv::InputArrayOfArrays input_arrays, cv::OutputArrayOfArrays output_arrays,
                 cv::OutputArrayOfArrays) override {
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
                offsets.push_back(int((ky % stride * stride + kx % stride) * phase_size) + ky / stride * phase_width +
                                  kx / stride);
        const float* kernels = blobs[0].ptr<float>();
        const float* biases = blobs.size() > 1 ? blobs[1].ptr<float>() : nullptr;
        constexpr float infinity = std::numeric_limits<float>::infinity();
        cv::parallel_for_(
            cv::Range(0, planes),
            [&](const cv::Range& range) {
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
                        // Phase b starts at the first column x with x + left = b (mod stride).
                        const auto phase = [&](int first) {
                            return padded.data() + (row % stride * stride + (first + m_left) % stride) * phase_size +
                                   std::size_t(row / stride) * phase_width + (first + m_left) / stride;
                        };
                        if (stride == 2) {
                            split_pairs(from, width, phase(0), phase(1));
                            continue;
                        }
                        for (int first = 0; first < stride; ++first) {
                            float* to = phase(first);
                            for (int x = first; x < width; x += stride) *to++ = from[x];
                        }
                    }
                    convolve(wide.data(), padded.data(), kernels + std::size_t(channel) * offsets.size(),
                             offsets.data(), int(offsets.size()), biases ? biases[channel] : 0.0f,
                             m_activation ? m_activation->slope[channel] : 1.0f,
                             m_activation ? m_activation->low[channel] : -infinity,
                             m_activation ? m_activation->high[channel] : infinity, count);
                    float* target = output.ptr<float>() + std::size_t(plane) * out_height * out_width;
                    for (int y = 0; y < out_height; ++y)
                        std::copy_n(wide.data() + std::size_t(y) * phase_width, out_width,
                                    target + std::size_t(y) * out_width);
                }
            },
            4.0 * cv::getNumThreads());
    }

private:
    int m_kernel = 0, m_stride = 1;
    int m_top = 0, m_left = 0, m_bottom = 0, m_right = 0;
    std::optional<Activation> m_activation;
};

// A 1 x 1 convolution as a product of matrices: out[o][p] = bias[o] + sum over i of weight[o][i] x
// in[i][p], on each image's planes as they lie (one channel's pixels after another's). The
// weights are packed once, six output channels side by side per input channel. A thread copies a
// panel of up to 256 input channels by a few hundred pixels into runs of sixteen pixels per input
// channel (long reads the prefetcher follows; a run then stays in the L1 cache), and computes six
// channels by sixteen pixels at a time, the 96 sums in registers across the panel's channels, one
// block of six channels over all the panel's runs before the next (six long runs of writes). A
// second input, when there is one, is the residual added to the sums before the activation; it may
// have fewer channels than the output (a shortcut padded with zero channels).
constexpr int tile_rows = 6;
constexpr int tile_columns = 2 * lanes;
constexpr int panel_depth = 256;        // input channels per panel: a run of 16 KB
constexpr int panel_floats = 32 * 1024; // a panel of 128 KB, in the L2 cache
constexpr int pass_floats = 32 * 1024;  // the weights of one pass over a panel, 128 KB

// What one forward of the layer goes through, for one image.
struct Product {
    const float* in;
    const float* residual;
    float* out;
    const float* weights;         // packed: per block of six output channels, [input channel][6]
    const float* bias;            // per output channel, padded to whole blocks
    const Activation* activation; // null when there is none
    int inputs, outputs, residuals, pixels;
    int blocks_per_pass, passes, pixel_chunks;
};

// Six output channels by `V` vectors of pixels over input channels [first_input, first_input +
// depth), from a run [depth][16] of the panel. The sums start from the bias, or from the output
// when earlier channels were summed into it; the last channels add the residual and apply the
// activation. Output and residual rows lie `stride` floats apart.
template <int V> [[gnu::always_inline]] inline void tile(const Product& job, int first_output, int first_input,
                                                         int depth, const float* run, float* out, std::size_t stride,
                                                         const float* residual, int residual_rows) {
    const bool first = first_input == 0, last = first_input + depth == job.inputs;
    Floats sums[tile_rows][V];
    for (int r = 0; r < tile_rows; ++r)
        for (int v = 0; v < V; ++v)
            sums[r][v] = first ? job.bias[first_output + r] - Floats{}
                               : *reinterpret_cast<const Floats*>(out + r * stride + lanes * v);
    const float* w = job.weights + (std::size_t(first_output) * job.inputs + std::size_t(first_input) * tile_rows);
    for (int i = 0; i < depth; ++i, w += tile_rows, run += tile_columns) {
        Floats x[V];
        for (int v = 0; v < V; ++v) x[v] = *reinterpret_cast<const Floats*>(run + lanes * v);
        for (int r = 0; r < tile_rows; ++r) {
            const Floats weight = w[r] - Floats{};
            for (int v = 0; v < V; ++v) sums[r][v] += weight * x[v];
        }
    }
    if (last) {
        for (int r = 0; r < residual_rows; ++r)
            for (int v = 0; v < V; ++v)
                sums[r][v] += *reinterpret_cast<const Floats*>(residual + r * stride + lanes * v);
        if (const Activation* a = job.activation) {
            const Floats zero{};
            for (int r = 0; r < tile_rows; ++r) {
                const int o = first_output + r;
                const Floats slope = a->slope[o] - zero, low = a->low[o] - zero, high = a->high[o] - zero;
                for (int v = 0; v < V; ++v) {
                    Floats s = sums[r][v];
                    s = (s > zero ? s : zero) + slope * (s < zero ? s : zero);
                    s = s < low ? low : s;
                    sums[r][v] = s > high ? high : s;
                }
            }
        }
    }
    for (int r = 0; r < tile_rows; ++r)
        for (int v = 0; v < V; ++v) *reinterpret_cast<Floats*>(out + r * stride + lanes * v) = sums[r][v];
}

// Tasks [begin, end) of one image: task t takes pass t % passes (a run of output blocks) over
// pixel chunk t / passes.
[[gnu::target_clones("arch=x86-64-v3", "default")]] // AVX2 or plain, chosen as the program loads
void multiply(const Product& job, int begin, int end) {
    const int strips = (job.pixels + tile_columns - 1) / tile_columns;
    const int blocks = (job.outputs + tile_rows - 1) / tile_rows;
    const int depth_step = std::min(job.inputs, panel_depth);
    const int panel_strips = std::max(1, panel_floats / (depth_step * tile_columns));
    std::vector<float> panel(std::size_t(panel_strips) * depth_step * tile_columns);
    // A tile past the last output channel or pixel is computed here, then its part inside copied.
    float staged_out[tile_rows * tile_columns] = {}, staged_residual[tile_rows * tile_columns] = {};
    for (int task = begin; task < end; ++task) {
        const int first_block = task % job.passes * job.blocks_per_pass;
        const int last_block = std::min(blocks, first_block + job.blocks_per_pass);
        const int chunk = task / job.passes;
        const int chunk_end = int(std::int64_t(strips) * (chunk + 1) / job.pixel_chunks);
        for (int first_strip = int(std::int64_t(strips) * chunk / job.pixel_chunks); first_strip < chunk_end;
             first_strip += panel_strips) {
            const int last_strip = std::min(chunk_end, first_strip + panel_strips);
            const int first_pixel = first_strip * tile_columns;
            const int width = std::min(last_strip * tile_columns, job.pixels) - first_pixel;
            for (int first_input = 0; first_input < job.inputs; first_input += depth_step) {
                const int depth = std::min(depth_step, job.inputs - first_input);
                for (int i = 0; i < depth; ++i) {
                    const float* from = job.in + std::size_t(first_input + i) * job.pixels + first_pixel;
                    for (int s = 0; s < last_strip - first_strip; ++s) {
                        float* to = panel.data() + (std::size_t(s) * depth + i) * tile_columns;
                        const int columns = std::clamp(width - s * tile_columns, 0, tile_columns);
                        std::copy_n(from + s * tile_columns, columns, to);
                        std::fill(to + columns, to + tile_columns, 0.0f);
                    }
                }
                for (int b = first_block; b < last_block; ++b) {
                    const int first_output = b * tile_rows;
                    const int rows = std::min(tile_rows, job.outputs - first_output);
                    const int residual_rows = std::clamp(job.residuals - first_output, 0, rows);
                    for (int s = first_strip; s < last_strip; ++s) {
                        const float* run = panel.data() + std::size_t(s - first_strip) * depth * tile_columns;
                        const int pixel = s * tile_columns;
                        const int columns = std::min(tile_columns, job.pixels - pixel);
                        float* out = job.out + std::size_t(first_output) * job.pixels + pixel;
                        const float* residual =
                            job.residual ? job.residual + std::size_t(first_output) * job.pixels + pixel : nullptr;
                        if (rows == tile_rows && columns == tile_columns) {
                            tile<2>(job, first_output, first_input, depth, run, out, std::size_t(job.pixels), residual,
                                    residual_rows);
                            continue;
                        }
                        for (int r = 0; r < residual_rows; ++r)
                            std::copy_n(residual + std::size_t(r) * job.pixels, columns,
                                        staged_residual + r * tile_columns);
                        if (first_input > 0)
                            for (int r = 0; r < rows; ++r)
                                std::copy_n(out + std::size_t(r) * job.pixels, columns, staged_out + r * tile_columns);
                        if (columns <= lanes)
                            tile<1>(job, first_output, first_input, depth, run, staged_out, tile_columns,
                                    staged_residual, residual_rows);
                        else
                            tile<2>(job, first_output, first_input, depth, run, staged_out, tile_columns,
                                    staged_residual, residual_rows);
                        for (int r = 0; r < rows; ++r)
                            std::copy_n(staged_out + r * tile_columns, columns, out + std::size_t(r) * job.pixels);
                    }
                }
            }
        }
    }
}

class PointwiseConv final : public cv::dnn::Layer {
public:
    explicit PointwiseConv(const cv::dnn::LayerParams& params) {
        setParamsFrom(params);
        CV_CheckGE(int(blobs.size()), 1, "the weights");
        CV_CheckGE(blobs[0].dims, 2, "weights [outputs, inputs, ...]");
        m_outputs = blobs[0].size[0];
        m_inputs = int(blobs[0].total() / std::size_t(m_outputs));
        CV_CheckEQ(std::size_t(m_inputs) * m_outputs, blobs[0].total(), "weights [outputs, inputs] with 1 x 1 kernels");
        if (blobs.size() > 1) CV_CheckEQ(int(blobs[1].total()), m_outputs, "one bias per output channel");
        const int padded = (m_outputs + tile_rows - 1) / tile_rows * tile_rows;
        m_weights.assign(std::size_t(padded) * m_inputs, 0.0f);
        const cv::Mat weights = blobs[0].reshape(1, m_outputs);
        for (int o = 0; o < m_outputs; ++o)
            for (int i = 0; i < m_inputs; ++i)
                m_weights[(std::size_t(o / tile_rows) * m_inputs + i) * tile_rows + o % tile_rows] =
                    weights.at<float>(o, i);
        m_bias.assign(padded, 0.0f);
        if (blobs.size() > 1) std::copy_n(blobs[1].ptr<float>(), m_outputs, m_bias.begin());
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<PointwiseConv>(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        const cv::dnn::MatShape& in = inputs.at(0);
        CV_CheckEQ(int(in.size()), 4, "an NCHW input");
        CV_CheckEQ(in[1], m_inputs, "one weight per input channel");
        if (inputs.size() > 1) {
            const cv::dnn::MatShape& residual = inputs[1];
            CV_CheckEQ(int(residual.size()), 4, "an NCHW residual");
            CV_Check(residual[1],
                     residual[0] == in[0] && residual[2] == in[2] && residual[3] == in[3] && residual[1] <= m_outputs,
                     "a residual of the output's size, with no more channels");
        }
        outputs.assign(1, cv::dnn::MatShape{in[0], m_outputs, in[2], in[3]});
        return false;
    }

    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override {
        m_activation = activation_of(layer, m_outputs, int(m_bias.size()));
        return m_activation.has_value();
    }

    void forward(cv::InputArrayOfArrays input_arrays, cv::OutputArrayOfArrays output_arrays,
                 cv::OutputArrayOfArrays) override {
        std::vector<cv::Mat> inputs, outputs;
        input_arrays.getMatVector(inputs);
        output_arrays.getMatVector(outputs);
        const cv::Mat& input = inputs.at(0);
        cv::Mat& output = outputs.at(0);
        CV_CheckTypeEQ(input.type(), CV_32F, "float input");
        const cv::Mat* residual = inputs.size() > 1 ? &inputs[1] : nullptr;
        if (residual) CV_CheckTypeEQ(residual->type(), CV_32F, "float residual");
        const int images = input.size[0], pixels = input.size[2] * input.size[3];
        const int blocks = int(m_bias.size()) / tile_rows;
        const int blocks_per_pass = std::clamp(pass_floats / (std::min(m_inputs, panel_depth) * tile_rows), 1, blocks);
        const int passes = (blocks + blocks_per_pass - 1) / blocks_per_pass;
        // Enough tasks for every thread to take several, so that a thread held up elsewhere costs
        // little, but no more than one per strip.
        const int strips = (pixels + tile_columns - 1) / tile_columns;
        const int wanted = 4 * std::max(1, cv::getNumThreads());
        const int pixel_chunks = std::clamp((wanted + passes - 1) / passes, 1, strips);
        const int tasks = passes * pixel_chunks;
        for (int n = 0; n < images; ++n) {
            const Product job{input.ptr<float>(n),
                              residual ? residual->ptr<float>(n) : nullptr,
                              output.ptr<float>(n),
                              m_weights.data(),
                              m_bias.data(),
                              m_activation ? &*m_activation : nullptr,
                              m_inputs,
                              m_outputs,
                              residual ? residual->size[1] : 0,
                              pixels,
                              blocks_per_pass,
                              passes,
                              pixel_chunks};
            cv::parallel_for_(
                cv::Range(0, tasks), [&](const cv::Range& range) { multiply(job, range.start, range.end); }, tasks);
        }
    }

private:
    int m_inputs = 0, m_outputs = 0;
    std::vector<float> m_weights, m_bias;
    std::optional<Activation> m_activation;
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
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer(depthwise_layer, DepthwiseConv::create);
        cv::dnn::LayerFactory::registerLayer(pointwise_layer, PointwiseConv::create);
    });
}

std::expected<cv::dnn::Net, std::string> read_net(const std::filesystem::path& model) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(model, error))
        return std::unexpected("no hand-pose model at " + model.string());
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

// Draws the app's icons from Lumo at rest (the idle mood, looking ahead, undocked): PNG files at
// the icon theme's usual sizes and one SVG, the mascot centred in a square with a margin.
// Usage: mascot_icons FOLDER, which gets FOLDER/<n>x<n>/apps/wez-pet.png and
// FOLDER/scalable/apps/wez-pet.svg.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>
#include "platform/files/files.h"
#include "src/mascot.h"

namespace {

constexpr std::array sizes{16, 22, 24, 32, 48, 64, 128, 256};
constexpr int margin = 2; // points around the painted pixels, as the sprite keeps around its cells

// The mascot's pixels in a square: 0 is transparent, else an RGB word.
struct Square {
    int side = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * side + x)]; }
};

Square rest() {
    const auto frame = mascot::idle_frame(mascot::mood::awake, 0, 0, 0, 0, 0);
    int left = mascot::side, top = mascot::side, right = -1, bottom = -1;
    for (int y = 0; y < mascot::side; ++y)
        for (int x = 0; x < mascot::side; ++x)
            if (frame.pixels[static_cast<std::size_t>(y * mascot::side + x)] != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    Square square;
    const int width = right - left + 1, height = bottom - top + 1;
    square.side = std::max(width, height) + 2 * margin;
    square.pixels.assign(static_cast<std::size_t>(square.side * square.side), 0);
    const int dx = (square.side - width) / 2 - left, dy = (square.side - height) / 2 - top;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (auto pixel = frame.pixels[static_cast<std::size_t>(y * mascot::side + x)])
                square.pixels[static_cast<std::size_t>((y + dy) * square.side + x + dx)] = pixel & 0xFFFFFF;
    return square;
}

// The square scaled to n x n RGBA by area: each target pixel averages the source area it covers,
// weighted by how much of each source pixel falls inside, so small sizes stay smooth and large
// ones keep the hard pixel edges.
std::vector<std::uint8_t> scaled(const Square& square, int n) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(4 * n * n));
    const double step = static_cast<double>(square.side) / n;
    for (int ty = 0; ty < n; ++ty)
        for (int tx = 0; tx < n; ++tx) {
            double red = 0, green = 0, blue = 0, cover = 0;
            const double x0 = tx * step, x1 = x0 + step, y0 = ty * step, y1 = y0 + step;
            for (int y = static_cast<int>(y0); y < square.side && y < y1; ++y)
                for (int x = static_cast<int>(x0); x < square.side && x < x1; ++x) {
                    const auto pixel = square.at(x, y);
                    if (pixel == 0) continue;
                    const double area = (std::min<double>(x + 1, x1) - std::max<double>(x, x0)) *
                                        (std::min<double>(y + 1, y1) - std::max<double>(y, y0));
                    red += area * (pixel >> 16 & 0xFF), green += area * (pixel >> 8 & 0xFF),
                        blue += area * (pixel & 0xFF);
                    cover += area;
                }
            auto* out = &rgba[static_cast<std::size_t>(4 * (ty * n + tx))];
            if (cover == 0) continue;
            out[0] = static_cast<std::uint8_t>(red / cover + 0.5);
            out[1] = static_cast<std::uint8_t>(green / cover + 0.5);
            out[2] = static_cast<std::uint8_t>(blue / cover + 0.5);
            out[3] = static_cast<std::uint8_t>(std::min(255.0, 255 * cover / (step * step) + 0.5));
        }
    return rgba;
}

std::expected<std::string, std::string> png(const std::vector<std::uint8_t>& rgba, int n) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(n);
    image.height = static_cast<png_uint_32>(n);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return std::unexpected(std::string(image.message));
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
        return std::unexpected(std::string(image.message));
    bytes.resize(size);
    return bytes;
}

// One rectangle per horizontal run of a colour, drawn with hard edges at any size.
std::string svg(const Square& square) {
    auto text = fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {0} {0}\" width=\"{0}\" "
                            "height=\"{0}\" shape-rendering=\"crispEdges\">\n",
                            square.side);
    for (int y = 0; y < square.side; ++y)
        for (int x = 0; x < square.side;) {
            const auto colour = square.at(x, y);
            int end = x + 1;
            while (end < square.side && square.at(end, y) == colour) ++end;
            if (colour != 0)
                text += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"1\" fill=\"#{:06x}\"/>\n", x, y,
                                    end - x, colour);
            x = end;
        }
    return text + "</svg>\n";
}

bool save(const std::filesystem::path& file, const std::string& bytes) {
    auto written = files::write(file, bytes, files::default_mode);
    if (!written) std::fprintf(stderr, "mascot_icons: %s\n", written.error().c_str());
    return written.has_value();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mascot_icons FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const auto square = rest();
    for (int n : sizes) {
        auto bytes = png(scaled(square, n), n);
        if (!bytes) {
            std::fprintf(stderr, "mascot_icons: cannot encode the %d-pixel icon: %s\n", n, bytes.error().c_str());
            return 1;
        }
        if (!save(folder / fmt::format("{0}x{0}/apps/wez-pet.png", n), *bytes)) return 1;
    }
    return save(folder / "scalable/apps/wez-pet.svg", svg(square)) ? 0 : 1;
}

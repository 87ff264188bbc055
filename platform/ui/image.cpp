/*
 * An image holds shared Data, parsed here from SVG bytes or handed in ready-made.
 */
#include "platform/ui/image_data.h"
#include <QByteArray>

namespace ui {

std::expected<Image, std::string> Image::from_svg(std::span<const std::byte> svg) {
    auto data = std::make_shared<Data>();
    // Copies the bytes, so the caller's span need only last for this call.
    QByteArray bytes(reinterpret_cast<const char*>(svg.data()), qsizetype(svg.size()));
    data->svg = std::make_unique<QSvgRenderer>(bytes);
    // The constructor reports no parse failure, so it is caught here.
    if (!data->svg->isValid()) return std::unexpected("Could not read the SVG image");
    QSizeF size = data->svg->defaultSize();
    data->natural = {float(size.width()), float(size.height())};
    return Image(std::move(data));
}

Image Image::from_data(std::shared_ptr<const Data> data) { return Image(std::move(data)); }

Size Image::natural_size() const { return m_data->natural; }

} // namespace ui

// The Qt side of a picture: for platform/ui, and for the native layer's drawn surfaces.
#pragma once
#include <QImage>
#include <QSvgRenderer>
#include <memory>
#include "platform/ui/ui.h"

namespace ui {

struct Image::Data {
    std::unique_ptr<QSvgRenderer> svg; // drawn at the size asked for, sharp at every scale
    QImage raster;
    Size natural;
};

} // namespace ui

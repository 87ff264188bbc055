/*
 * Registers Barlow's regular and semibold faces with the app, stopping with an error at the first
 * refused.
 */
#include "platform/ui/ui.h"
#include "platform/ui/barlow_fonts.h"

namespace ui {

std::expected<void, std::string> register_barlow(App& app) {
    for (auto face : {barlow_regular(), barlow_semibold()})
        if (!app.register_font(face)) return std::unexpected("Failed to load Barlow");
    return {};
}

} // namespace ui

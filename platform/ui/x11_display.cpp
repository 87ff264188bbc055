// Whether an X display opens, asked on a connection of its own before Qt makes its own.
#include <xcb/xcb.h>
#include "platform/ui/ui.h"

namespace ui {

std::expected<void, std::string> x11_display_opens(const std::string& name) {
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    const bool opened = connection != nullptr && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!opened) return std::unexpected("cannot open the X display " + name);
    return {};
}

} // namespace ui

// The colour the tray item's wordmark is drawn in, chosen for the panel it sits on: the tray
// host's own foreground colour where it states one (_NET_SYSTEM_TRAY_COLORS); else the light or
// the dark text colour, whichever stands out more from the panel as the screen shows it around
// the icon once the host has docked it; else the one that suits the desktop's colour scheme, as
// where a StatusNotifier host draws the icon, out of sight. Main thread only.
#pragma once
#include <QColor>
#include <QRgb>
#include <QSize>
#include <functional>
#include <optional>

class QSystemTrayIcon;

namespace native {

// The text colours of the app's light and dark palettes.
inline constexpr QRgb dark_ink = 0x070542, light_ink = 0xF5F5FF;

// The contrast ratio of two colours as the web's accessibility guidelines define it, 1 to 21.
double contrast(QColor, QColor);
// dark_ink or light_ink, whichever contrasts more with the background.
QColor ink_on(QColor background);

// Where the icon shows: in a window of its own that an XEmbed host took in, at the size the host
// gave it once it has docked it (device pixels), or as a picture a StatusNotifier host scales
// into its square slot.
struct TraySlot {
    bool embedded = false;
    std::optional<QSize> size;
    friend bool operator==(const TraySlot&, const TraySlot&) = default;
};

// Calls `draw` at once with the ink to draw the icon in, and once more if the panel it is docked
// in, seen within the next ten seconds, asks for the other one; and again whenever the slot the
// icon shows in changes.
void tint_tray(QSystemTrayIcon&, std::function<void(QColor ink, const TraySlot&)> draw);

} // namespace native

#include "native/tray_ink.h"
#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>
#include "platform/ui/ui.h"
// Xlib's macros last: they would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "native/selection_watch.h"
#include "native/x11_display.h"

namespace {

constexpr int tries = 50; // one every 200 ms: ten seconds for the host to dock the icon

double luminance(QColor c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

Window tray_manager(Display* d) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False));
}

// The foreground of _NET_SYSTEM_TRAY_COLORS: twelve 16-bit channels, foreground first.
std::optional<QColor> host_ink(Display* d) {
    const Window manager = tray_manager(d);
    if (manager == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, manager, XInternAtom(d, "_NET_SYSTEM_TRAY_COLORS", False), 0, 12, False, XA_CARDINAL, &type,
                       &format, &items, &after, &data);
    std::optional<QColor> ink;
    if (data && format == 32 && items >= 3) {
        const auto* channels = reinterpret_cast<const unsigned long*>(data);
        ink = QColor::fromRgba64(std::uint16_t(channels[0]), std::uint16_t(channels[1]), std::uint16_t(channels[2]));
    }
    if (data) XFree(data);
    return ink;
}

QColor scheme_ink() {
    if (const auto appearance = ui::desktop_appearance())
        return QColor(*appearance == ui::Appearance::Dark ? native::light_ink : native::dark_ink);
    return native::ink_on(QApplication::palette().color(QPalette::Window));
}

// Qt's XEmbed tray item: a window of its own, made once an XEmbed host is found.
bool embedded_item() {
    return std::ranges::any_of(QApplication::topLevelWidgets(),
                               [](const QWidget* widget) { return widget->inherits("QSystemTrayIconSys"); });
}

// The window Qt's XEmbed tray item shows itself in, once a host has taken it in.
std::optional<Window> docked_icon(Display* d) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QSystemTrayIconSys") || !widget->internalWinId()) continue;
        const Window icon = Window(widget->internalWinId());
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, icon, &root, &parent, &children, &count)) continue;
        if (children) XFree(children);
        if (parent != root) return icon;
    }
    return std::nullopt;
}

int channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long top = mask >> shift;
    return int(((pixel & mask) >> shift) * 255 / top);
}

// The panel's colour around and behind the icon: of the pixels the screen shows there, one pixel
// beyond the icon's edge included, the one of median luminance. The wordmark covers less than
// half of them.
std::optional<QColor> panel_colour(Display* d, Window icon) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, icon, &attributes)) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    const Window root = DefaultRootWindow(d);
    XTranslateCoordinates(d, icon, root, 0, 0, &x, &y, &child);
    const int screen_width = DisplayWidth(d, DefaultScreen(d)), screen_height = DisplayHeight(d, DefaultScreen(d));
    const int left = std::max(x - 1, 0), top = std::max(y - 1, 0);
    const int right = std::min(x + attributes.width + 1, screen_width);
    const int bottom = std::min(y + attributes.height + 1, screen_height);
    if (right <= left || bottom <= top) return std::nullopt;
    XImage* image = XGetImage(d, root, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const Visual* visual = DefaultVisual(d, DefaultScreen(d));
    std::vector<QColor> pixels;
    for (int row = 0; row < bottom - top; ++row)
        for (int column = 0; column < right - left; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            pixels.emplace_back(channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                channel(pixel, visual->blue_mask));
        }
    XDestroyImage(image);
    const auto middle = pixels.begin() + std::ptrdiff_t(pixels.size() / 2);
    std::ranges::nth_element(pixels, middle, {}, luminance);
    return *middle;
}

// The slot the icon shows in now.
native::TraySlot slot() {
    native::TraySlot slot{embedded_item(), std::nullopt};
    Display* d = native::toolkit_display();
    XWindowAttributes attributes{};
    if (const auto docked = slot.embedded && d ? docked_icon(d) : std::nullopt;
        docked && XGetWindowAttributes(d, *docked, &attributes))
        slot.size = QSize(attributes.width, attributes.height);
    return slot;
}

// The icon being tinted, and the look at its panel in progress.
struct Tinting {
    QPointer<QSystemTrayIcon> icon;
    std::function<void(QColor, const native::TraySlot&)> draw;
    QColor ink; // the one drawn
    native::TraySlot slot;
    QPointer<QTimer> looking;
};
Tinting tinting;

void use(QColor ink) {
    const native::TraySlot now = slot();
    if ((ink == tinting.ink && now == tinting.slot) || !tinting.icon) return;
    tinting.ink = ink;
    tinting.slot = now;
    tinting.draw(ink, now);
}

// Qt makes its XEmbed item when the icon is shown or a host appears, after the ink was chosen.
void follow_item() {
    QTimer::singleShot(0, tinting.icon, [] { use(tinting.ink); });
    QTimer::singleShot(500, tinting.icon, [] { use(tinting.ink); });
}

// Looks at the panel every 200 ms until the host has docked the icon and two looks in a row see
// the same colour (a host paints its background after it docks the icon), for ten seconds at
// most; the ink then follows the panel.
void look_at_panel() {
    if (tinting.looking) tinting.looking->deleteLater();
    if (!tinting.icon) return;
    auto* timer = new QTimer(tinting.icon);
    tinting.looking = timer;
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, left = tries, last = std::optional<QColor>()]() mutable {
        Display* d = native::toolkit_display();
        const auto docked = d ? docked_icon(d) : std::nullopt;
        const auto panel = docked ? panel_colour(d, *docked) : std::nullopt;
        const bool settled = panel && panel == last;
        last = panel;
        if (!settled && --left > 0) return;
        timer->deleteLater();
        if (settled) use(native::ink_on(*panel));
    });
    timer->start();
}

// The host's own ink where it states one, else the panel's.
void choose() {
    Display* d = native::toolkit_display();
    if (const auto host = d ? host_ink(d) : std::nullopt) {
        if (tinting.looking) tinting.looking->deleteLater();
        use(*host);
        return;
    }
    look_at_panel();
}

} // namespace

namespace native {

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ink_on(QColor background) {
    const QColor dark(dark_ink), light(light_ink);
    return contrast(dark, background) >= contrast(light, background) ? dark : light;
}

void tint_tray(QSystemTrayIcon& icon, std::function<void(QColor, const TraySlot&)> draw) {
    tinting = Tinting{&icon, std::move(draw), QColor(), TraySlot{}, nullptr};
    Display* d = toolkit_display();
    const auto host = d ? host_ink(d) : std::nullopt;
    use(host.value_or(scheme_ink()));
    follow_item();
    if (!d) return;
    if (!host) look_at_panel();
    // A tray host that starts later, or takes over from another, docks the icon anew.
    follow_selection("_NET_SYSTEM_TRAY_S", [](bool owned) {
        if (!owned) return;
        choose();
        follow_item();
    });
}

} // namespace native

#include "native/recording_indicator.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRasterWindow>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
#include "native/compositor_hints.h"
#include "native/input_shape.h"
#include "native/selection_watch.h"
#include "native/x11_display.h"
// Xlib's macros last: they would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace native {
namespace {

constexpr QSize panel_size{208, 44};
constexpr int corner_radius = 22;
constexpr int bottom_gap = 48;
constexpr int clear_gap = 8; // kept between the panel and the app's other windows
constexpr QRect glyph_box{18, 10, 24, 24};
constexpr QRect label_box{54, 10, 144, 24};
const QColor glyph_red{255, 59, 48};

// A waveform glyph: rounded vertical bars of varied heights, centred in the box.
void paint_waveform(QPainter& painter, const QRectF& box) {
    constexpr std::array<double, 7> heights = {0.3, 0.6, 0.9, 0.55, 1.0, 0.6, 0.35};
    const double step = box.width() / heights.size();
    const double bar = step * 0.55;
    painter.setPen(Qt::NoPen);
    painter.setBrush(glyph_red);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        double height = box.height() * heights[i];
        QRectF shape(box.left() + step * double(i) + (step - bar) / 2, box.center().y() - height / 2, bar, height);
        painter.drawRoundedRect(shape, bar / 2, bar / 2);
    }
}

// Without a compositing manager the window's transparent pixels would show black: the window
// is then cut to the pixels its rounded outline covers wholly, as the mascot's window is. It
// shows for the seconds a dictation records, so a compositing manager coming or going
// meanwhile is not followed.
void cut_to_outline(QWindow& window) {
    Display* d = toolkit_display();
    if (!d || selection_owned("_NET_WM_CM_S")) return;
    const double scale = window.devicePixelRatio();
    const Rectangle box = device_inside({0, 0, panel_size.width(), panel_size.height()}, scale);
    std::vector<XRectangle> rectangles;
    for (const auto& r : rounded_rectangles(box, device_pixel(corner_radius, scale)))
        rectangles.push_back(
            {short(r.x), short(r.y), static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
    XShapeCombineRectangles(d, Window(window.winId()), ShapeBounding, 0, 0, rectangles.data(), int(rectangles.size()),
                            ShapeSet, Unsorted);
    XFlush(d);
}

// Where the app's other windows take the pointer, one screen rectangle in points each: the
// mascot, and its panel while it is open, whose window's input shape follows them.
std::vector<QRect> taken_by_app(const QWindow& self) {
    std::vector<QRect> taken;
    Display* d = toolkit_display();
    if (!d) return taken;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window == &self || !window->isVisible() || window->type() == Qt::Popup) continue;
        int count = 0, ordering = 0;
        XRectangle* rectangles = XShapeGetRectangles(d, Window(window->winId()), ShapeInput, &count, &ordering);
        QRect box;
        for (int i = 0; i < count; ++i)
            box |= QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
        if (rectangles) XFree(rectangles);
        if (box.isEmpty()) continue;
        const double scale = window->devicePixelRatio();
        const QPoint at = window->geometry().topLeft();
        taken.emplace_back(at.x() + int(std::floor(box.x() / scale)), at.y() + int(std::floor(box.y() / scale)),
                           int(std::ceil(box.width() / scale)), int(std::ceil(box.height() / scale)));
    }
    return taken;
}

// Bottom centre of the work area, unless that covers the mascot: then beside it at the same
// height, on the side with room, or else above it.
QPoint placed(const QRect& area, const std::vector<QRect>& taken) {
    const auto clear_of = [&](const QRect& at) {
        return std::none_of(taken.begin(), taken.end(), [&](const QRect& t) {
            return t.adjusted(-clear_gap, -clear_gap, clear_gap, clear_gap).intersects(at);
        });
    };
    QRect pill(QPoint(area.left() + (area.width() - panel_size.width()) / 2,
                      area.bottom() + 1 - bottom_gap - panel_size.height()),
               panel_size);
    if (clear_of(pill)) return pill.topLeft();
    QRect covered;
    for (const auto& t : taken)
        if (t.adjusted(-clear_gap, -clear_gap, clear_gap, clear_gap).intersects(pill)) covered |= t;
    const std::array<QPoint, 3> tries{QPoint(covered.left() - clear_gap - panel_size.width(), pill.top()),
                                      QPoint(covered.right() + 1 + clear_gap, pill.top()),
                                      QPoint(pill.left(), covered.top() - clear_gap - panel_size.height())};
    for (const QPoint& at : tries)
        if (area.contains(QRect(at, panel_size)) && clear_of(QRect(at, panel_size))) return at;
    return pill.topLeft();
}

} // namespace

struct RecordingIndicator::Panel final : QRasterWindow {
    Panel() {
        // Bypassing the window manager makes it override-redirect: no frame, no focus, no
        // taskbar entry, above ordinary windows; input passes through to what lies below.
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        setTitle(QStringLiteral("Te escucho…"));
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        setFormat(format);
        resize(panel_size);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setPosition(placed(screen->availableGeometry(), taken_by_app(*this)));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPoint(), size()), corner_radius, corner_radius);
        painter.fillPath(outline, QGuiApplication::palette().color(QPalette::Window));

        paint_waveform(painter, glyph_box);
        QFont font(QStringLiteral("Barlow")); // the panel's face
        font.setPixelSize(16);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(QGuiApplication::palette().color(QPalette::WindowText));
        painter.drawText(label_box, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Te escucho…"));
    }
};

RecordingIndicator::RecordingIndicator() : m_panel(std::make_unique<Panel>()) {
    m_panel->create();
    // Without them picom's sample configuration casts a dark rectangle round the pill's window.
    if (Display* d = toolkit_display()) tell_compositors(d, Window(m_panel->winId()));
    cut_to_outline(*m_panel);
    m_panel->show();
}

RecordingIndicator::~RecordingIndicator() = default;

QWindow* RecordingIndicator::window() const { return m_panel.get(); }

} // namespace native

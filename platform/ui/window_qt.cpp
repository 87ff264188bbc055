// The real window: a QWindow painted through a QBackingStore, fed to the core's dispatch.
#include <QAccessible>
#include <QBackingStore>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <xcb/xcb.h>
#include "platform/ui/accessible.h"
#include "platform/ui/app_impl.h"
#include "platform/ui/paint.h"

namespace ui {

namespace {

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    Modifiers result;
    result.control = m & Qt::ControlModifier;
    result.shift = m & Qt::ShiftModifier;
    result.command = m & Qt::MetaModifier;
    // AltGr arrives as a group switch; it produces characters and is never Option.
    result.alt = (m & Qt::AltModifier) && !(m & Qt::GroupSwitchModifier);
    return result;
}

std::optional<MouseButton> button_of(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return MouseButton::Left;
    case Qt::RightButton: return MouseButton::Right;
    case Qt::MiddleButton: return MouseButton::Middle;
    default: return std::nullopt;
    }
}

std::string key_name(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Space: return "space";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return "f" + std::to_string(key - Qt::Key_F1 + 1);
    if (key > 0x20 && key < 0x01000000) {
        char32_t code = char32_t(key);
        return QString::fromUcs4(&code, 1).toLower().toStdString();
    }
    return {};
}

Qt::CursorShape shape_of(Cursor c) {
    switch (c) {
    case Cursor::Arrow: return Qt::ArrowCursor;
    case Cursor::PointingHand: return Qt::PointingHandCursor;
    case Cursor::IBeam: return Qt::IBeamCursor;
    case Cursor::OpenHand: return Qt::OpenHandCursor;
    case Cursor::ClosedHand: return Qt::ClosedHandCursor;
    case Cursor::ResizeDiagonal: return Qt::SizeFDiagCursor;
    case Cursor::ResizeAntiDiagonal: return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

// None on another platform, such as the offscreen one.
xcb_connection_t* x11_connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Keeps the window out of taskbars and pagers and above others; read by the window manager
// when the window is mapped.
void mark_as_companion(QWindow& window) {
    xcb_connection_t* c = x11_connection();
    if (!c) return;
    auto atom = [c](const char* name) {
        auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_atom_t state = atom("_NET_WM_STATE");
    xcb_atom_t values[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER"),
                           atom("_NET_WM_STATE_ABOVE")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), state, XCB_ATOM_ATOM, 32, 3, values);
    xcb_flush(c);
}

class CompanionWindow final : public QWindow {
public:
    explicit CompanionWindow(WindowCore& core) : m_core(core), m_store(this) {
        m_resend.setSingleShot(true);
        QObject::connect(&m_resend, &QTimer::timeout, [this] { resend(); });
        // Shown without taking the keyboard: window managers that focus every new window read
        // the input hint when mapping it.
        setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | Qt::NoDropShadowWindowHint |
                 Qt::WindowDoesNotAcceptFocus);
        QSurfaceFormat format = requestedFormat();
        format.setAlphaBufferSize(8);
        setFormat(format);
        setProperty("_q_showWithoutActivating", true);
    }

    // Outside what the previous and the new tree paint, the window is transparent before and
    // after; only the rest is cleared, painted and sent to the display server. An exposure or a
    // new size repaints everything; damage to the same tree repaints only that part.
    void paint(bool everything) {
        QSize device = size() * devicePixelRatio();
        if (device.isEmpty()) return;
        QRect whole(QPoint(0, 0), size());
        if (m_store.size() != size()) {
            m_store.resize(size());
            everything = true;
        }
        QRect dirty;
        if (everything || m_core.rebuilt) {
            QRect extent = painted_extent(m_core);
            dirty = everything ? whole : (extent | m_painted) & whole;
            m_painted = extent;
        }
        if (m_core.damage) {
            const Bounds& d = *m_core.damage;
            dirty |= QRectF(d.origin.x, d.origin.y, d.size.width, d.size.height).toAlignedRect() & whole;
        }
        if (!dirty.isEmpty()) {
            m_store.beginPaint(dirty);
            {
                QPainter painter(m_store.paintDevice());
                painter.setClipRect(dirty);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(dirty, Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                paint_frame(m_core, painter);
            }
            m_store.endPaint();
            send(dirty);
            if (!m_resend.isActive()) resend_from(1);
        } else {
            reshape_now();
        }
        m_core.finish_frame();
    }

    void reshape_with_next_picture(std::function<void()> reshape) {
        m_reshapes.push_back(std::move(reshape));
        requestUpdate();
    }

    void frame_now() {
        if (m_core.prepare_frame(false) && isExposed()) paint(false);
        if (!m_core.next_frame.empty()) requestUpdate();
    }

    // What screen readers reach the window's tree through.
    QAccessibleInterface* accessibleRoot() const override {
        return QAccessible::queryAccessibleInterface(const_cast<CompanionWindow*>(this));
    }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::UpdateRequest:
            if (m_core.prepare_frame() && isExposed()) paint(false);
            else reshape_now(); // no new picture: the one on the server goes with the new shape
            return true;
        case QEvent::Leave: m_core.mouse_leave(); break;
        default: break;
        }
        return QWindow::event(e);
    }

    void exposeEvent(QExposeEvent*) override {
        if (!isExposed()) return;
        if (!m_core.tree) m_core.prepare_frame();
        paint(true);
    }

    // Qt reports the parts of a window already shown that are laid bare again (a window shape
    // that grows as the mascot breathes, a window in front that goes away) as a paint event.
    // While the window is shown every frame is painted into the store, so the store holds its
    // picture there: that part is sent again rather than painted. A store not yet at the
    // window's size leaves it to the exposure, which paints everything.
    void paintEvent(QPaintEvent* e) override {
        if (m_store.size() != size()) {
            e->ignore();
            return;
        }
        m_store.flush(e->region());
    }

    // Opening the panel grows the window upwards under the pointer, and the window system sends
    // no mouse event for that: without this the element that was under the pointer before the
    // move would keep its hover look.
    void moveEvent(QMoveEvent*) override {
        resend_from(0);
        if (!m_core.mouse) return;
        const QPoint at = mapFromGlobal(QCursor::pos());
        const bool inside = at.x() >= 0 && at.y() >= 0 && at.x() < width() && at.y() < height();
        m_core.pointer_still(inside ? std::optional<Point>{{float(at.x()), float(at.y())}} : std::nullopt);
    }

    void resizeEvent(QResizeEvent*) override {
        Size now{float(width()), float(height())};
        if (now == m_core.size) return;
        m_core.size = now;
        m_core.mark_dirty();
    }

    // Qt follows the second press of a double click with a double-click event; the press alone
    // counts, with its click count worked out here so that triple clicks count too. The presses
    // are timed by the window system's event times, not by when they are handled, so that a
    // busy moment between two presses does not split a double click.
    void mousePressEvent(QMouseEvent* e) override {
        auto button = button_of(e->button());
        if (!button) return;
        const auto* hints = QGuiApplication::styleHints();
        const ClickCounter::Limits limits{std::chrono::milliseconds(hints->mouseDoubleClickInterval()),
                                          float(hints->mouseDoubleClickDistance())};
        const int clicks = m_clicks.press(*button, screen_point(e), std::chrono::milliseconds(e->timestamp()), limits);
        m_core.mouse_down({point(e), *button, clicks, modifiers_of(e->modifiers())});
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (auto button = button_of(e->button())) m_core.mouse_up({point(e), *button, 1, modifiers_of(e->modifiers())});
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        m_clicks.move(screen_point(e));
        m_core.mouse_move({point(e), bool(e->buttons() & Qt::LeftButton), modifiers_of(e->modifiers())});
    }
    void wheelEvent(QWheelEvent* e) override {
        QPointF delta = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 120.0 * 20.0 : QPointF(e->pixelDelta());
        m_core.scroll({{float(e->position().x()), float(e->position().y())},
                       {float(-delta.x()), float(-delta.y())},
                       modifiers_of(e->modifiers())});
    }
    void keyPressEvent(QKeyEvent* e) override {
        KeyEvent key;
        key.key = key_name(e->key());
        if (key.key.empty()) return;
        key.modifiers = modifiers_of(e->modifiers());
        // Shortcuts produce no text: with Control or Command held the key is a command.
        QString text = e->text();
        bool shortcut = key.modifiers.control || key.modifiers.command;
        if (!shortcut && !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F)
            key.character = text.toStdString();
        key.repeat = e->isAutoRepeat();
        m_core.key_down(key);
    }

private:
    // Mutter (43) redraws a window only where its last frame saw the window, and drops the
    // rest of what the window sends: after a move, and after other windows came and went over
    // it, until some later frame of its own looks again. The screen then keeps an old picture (a
    // second mascot above the real one after the window manager moved the window at the start,
    // a panel not drawn after the first click) for as long as nothing else on the screen changes.
    // So a while after each move and each change, the picture is sent whole again, twice: what
    // the first brings on the screen makes mutter look again, and the second is then shown.
    static constexpr std::array<int, 3> resend_after{60, 300, 1200}; // milliseconds after the step before
    void resend_from(int step) {
        m_resends = step;
        m_resend.start(resend_after[std::size_t(step)]);
    }
    void resend() {
        if (m_store.size() == size() && isExposed()) m_store.flush(QRect(QPoint(), size()));
        if (++m_resends < int(resend_after.size())) m_resend.start(resend_after[std::size_t(m_resends)]);
    }

    static Point point(QMouseEvent* e) { return {float(e->position().x()), float(e->position().y())}; }
    static Point screen_point(QMouseEvent* e) {
        return {float(e->globalPosition().x()), float(e->globalPosition().y())};
    }

    // Without a compositing manager a window's shape and its picture must change together: a
    // pixel the shape takes in shows the window's old pixels there until the picture comes, and
    // one it leaves shows what lies behind the window in its frame until the shape goes; both
    // are transparent, so black, where the window changes from one picture to another. The
    // shape changes waiting for this picture are queued first and the picture right after, and
    // both go to the X server in one write, which it carries out in one go.
    void send(const QRect& dirty) {
        reshape();
        m_store.flush(dirty); // which writes what is queued on the connection
    }
    void reshape() {
        for (auto& change : std::exchange(m_reshapes, {})) change();
    }
    void reshape_now() {
        if (m_reshapes.empty()) return;
        reshape();
        if (xcb_connection_t* c = x11_connection()) xcb_flush(c);
    }

    WindowCore& m_core;
    QBackingStore m_store;
    QRect m_painted; // what the last paint drew, in points
    ClickCounter m_clicks;
    std::vector<std::function<void()>> m_reshapes; // to go with the next picture
    QTimer m_resend;
    int m_resends = 0;
};

} // namespace

void reshape_with_next_picture(std::uintptr_t native_id, std::function<void()> reshape) {
    for (QWindow* window : QGuiApplication::allWindows()) {
        auto* companion = dynamic_cast<CompanionWindow*>(window);
        if (companion && companion->handle() && std::uintptr_t(companion->winId()) == native_id) {
            companion->reshape_with_next_picture(std::move(reshape));
            return;
        }
    }
    reshape();
    if (xcb_connection_t* c = x11_connection()) xcb_flush(c);
}

std::unique_ptr<Window> make_window(App& app, WindowOptions options) {
    auto core = std::make_unique<WindowCore>(app);
    WindowCore* c = core.get();
    auto window = std::make_unique<Window>(app, std::move(core));
    auto qt = std::make_shared<CompanionWindow>(*c);
    const Bounds& b = options.bounds;
    qt->setGeometry(int(b.origin.x), int(b.origin.y), int(b.size.width), int(b.size.height));
    qt->setTitle(QString::fromStdString(options.title));
    c->size = b.size;
    qt->create();
    mark_as_companion(*qt);
    c->surface.request_frame = [w = qt.get(), c, impl = &app.impl()] {
        if (!impl->in_turn) {
            w->requestUpdate();
        } else if (std::find(impl->frames_due.begin(), impl->frames_due.end(), c) == impl->frames_due.end()) {
            impl->frames_due.push_back(c);
        }
    };
    c->surface.frame_now = [w = qt.get()] { w->frame_now(); };
    c->surface.set_cursor = [w = qt.get()](Cursor cursor) { w->setCursor(QCursor(shape_of(cursor))); };
    c->surface.bounds = [w = qt.get()] {
        QRect g = w->geometry();
        return Bounds{{float(g.x()), float(g.y())}, {float(g.width()), float(g.height())}};
    };
    c->surface.set_bounds = [w = qt.get()](Bounds r) {
        w->setGeometry(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height));
    };
    c->surface.set_title = [w = qt.get()](const std::string& t) { w->setTitle(QString::fromStdString(t)); };
    c->surface.set_visible = [w = qt.get()](bool on) {
        if (on) w->show();
        else w->hide();
    };
    c->surface.visible = [w = qt.get()] { return w->isVisible(); };
    c->surface.scale = [w = qt.get()] { return float(w->devicePixelRatio()); };
    c->surface.native_id = [w = qt.get()] { return std::uintptr_t(w->winId()); };
    c->surface.rebuilt = [w = qt.get()] { tree_rebuilt(*w); };
    expose_to_screen_readers(*qt, *c);
    if (app.impl().appearance_watcher) follow_appearance(*app.impl().appearance_watcher, *qt);
    // The Qt window lives as long as the core's root does, and is closed with the Window.
    c->platform = qt;
    qt->show();
    return window;
}

std::unique_ptr<Window> make_test_window(App& app, Size size) {
    auto core = std::make_unique<WindowCore>(app);
    core->size = size;
    return std::make_unique<Window>(app, std::move(core));
}

} // namespace ui

#include "native/menu_popup.h"
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <algorithm>
#include <cstdlib>
#include "native/work_area.h"

namespace native {
namespace {

// The start of a span of `length` that fits in [low, high) as nearly at `wanted` as it can;
// the low end when it cannot fit at all.
int fit(int wanted, int length, int low, int high) { return std::max(low, std::min(wanted, high - length)); }

// The pointer has moved off the spot where the menu opened by more than a shaky click does:
// the same two points the mascot's drags allow.
bool moved(QPoint from, QPoint to) { return std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())) > 2; }

// Lives on the menu from its popup until the pointer moves or the double-click interval ends.
class OpeningClicks : public QObject {
public:
    OpeningClicks(QMenu* menu, QPoint pointer) : QObject(menu), m_menu(menu), m_pointer(pointer) {
        m_since.start();
        menu->installEventFilter(this);
        connect(menu, &QMenu::aboutToHide, this, &OpeningClicks::end);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (moved(m_pointer, mouse->globalPosition().toPoint()) ||
            m_since.elapsed() > QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
            end();
            return false;
        }
        // A click outside the rows closes the menu as always; one on them is dropped.
        return type != QEvent::MouseMove && m_menu->rect().contains(mouse->position().toPoint());
    }

private:
    void end() {
        m_menu->removeEventFilter(this);
        deleteLater();
    }

    QMenu* m_menu;
    QPoint m_pointer;
    QElapsedTimer m_since;
};

} // namespace

QPoint menu_origin(QSize menu, QPoint pointer, QRect available) {
    const int left = available.x(), right = available.x() + available.width();
    const int top = available.y(), bottom = available.y() + available.height();
    const int w = menu.width(), h = menu.height();

    const int after_x = pointer.x() + 1 + menu_gap, before_x = pointer.x() - menu_gap - w;
    if (after_x + w <= right) return {after_x, fit(pointer.y(), h, top, bottom)};
    if (before_x >= left) return {before_x, fit(pointer.y(), h, top, bottom)};

    // Too wide for either side: above or below the pointer, over the roomier columns.
    const int x = fit(right - pointer.x() >= pointer.x() - left ? pointer.x() : pointer.x() + 1 - w, w, left, right);
    const int below_y = pointer.y() + 1 + menu_gap, above_y = pointer.y() - menu_gap - h;
    if (below_y + h <= bottom) return {x, below_y};
    if (above_y >= top) return {x, above_y};
    return {x, fit(bottom - pointer.y() >= pointer.y() - top ? below_y : above_y, h, top, bottom)};
}

void popup_beside(QMenu* menu, QPoint pointer) {
    if (!menu) return;
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // One popup at a time: a guard still watching an earlier one goes.
    static QPointer<OpeningClicks> guard;
    delete guard.data();
    guard = new OpeningClicks(menu, pointer); // the menu owns it
    menu->ensurePolished();                   // the style's sizes, as the popup will use them
    // Qt moves a menu that fits where it is asked to go no further.
    menu->popup(menu_origin(menu->sizeHint(), pointer, work_area(*screen)));
}

} // namespace native

// The menu on Qt Widgets: a QSystemTrayIcon (StatusNotifierItem, or XEmbed for hosts such as
// trayer) and a QMenu rebuilt from rows.
#include "native/menu.h"
#include <QAction>
#include <QByteArray>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include "native/menu_popup.h"
#include "native/menu_qt.h"
#include "native/tray_ink.h"

namespace {

struct MenuState {
    QSystemTrayIcon* status = nullptr;
    QPointer<QMenu> menu;
    QPointer<QMenu> submenu; // the submenu being filled
    int pending = 0;         // the chosen row's tag; a second choice replaces the first
};
MenuState state;

bool widgets_available() {
    static const bool available = [] {
        const bool ok = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (!ok) std::fprintf(stderr, "Menu unavailable: the application was started without widgets\n");
        return ok;
    }();
    return available;
}

// The wordmark at 30 x 16 points, three pixels per point; a template image in spirit: drawn in
// the ink chosen for the tray's panel, its alpha kept.
QIcon wordmark_icon(const QByteArray& bytes, QColor ink) {
    QImage image;
    if (!image.loadFromData(bytes) || !image.hasAlphaChannel()) return {};
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), ink);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(tinted);
    pixmap.setDevicePixelRatio(3);
    return QIcon(pixmap);
}

// Lumo's head as the mascot draws it, a cell a pixel and two outer columns fewer each side, in
// ink: its eyes and its snout are holes but for the nostrils. Square, for hosts that scale their
// picture into a square slot; 13 pixels tall at 16.
// clang-format off
constexpr std::array<std::string_view, 16> face_cells{
    "................",
    "l..............l",
    "l..............l",
    "ll.....mm.m...ll",
    "llllvvmmmmvvllll",
    ".lvvvmmmvvvvvvl.",
    "..vvvvvvvvvvvv..",
    "vvv..vvvvvv..vvv",
    "vvv..vvvvvv..vvv",
    ".vvvvvvvvvvvvvv.",
    ".vvvv......vvvv.",
    ".vvv..k..k..vvv.",
    "..vvv......vvv..",
    "....vvvvvvvv....",
    "................",
    "................"};
// clang-format on

// At the sizes hosts ask for, each a whole number of pixels a cell, centred.
QIcon face_icon(QColor ink) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const int cell = size / 16, margin = (size - 16 * cell) / 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                if (face_cells[std::size_t(row)][std::size_t(column)] != '.')
                    painter.fillRect(margin + column * cell, margin + row * cell, cell, cell, ink);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// Whether the wordmark, drawn as large as it fits in a window of that size, is tall enough to
// read: 12 device pixels, as in a 24-pixel tray.
bool wordmark_reads(QSize window) { return std::min(window.height(), window.width() * 16 / 30) >= 12; }

// Without a usable wordmark the item reads "wez".
QIcon text_icon(QColor ink) {
    QPixmap pixmap(90, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "wez");
    painter.end();
    return QIcon(pixmap);
}

void create_status(const unsigned char* bytes, std::size_t length) {
    state.status = new QSystemTrayIcon(qApp);
    const QByteArray png = bytes ? QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length)) : QByteArray();
    // An XEmbed host gives the item a window of its host's height, where the wordmark reads
    // unless the window is small (i3bar's is 16 pixels square); a StatusNotifier host shows a
    // square picture.
    native::tint_tray(*state.status, [png](QColor ink, const native::TraySlot& slot) {
        if (!slot.embedded || (slot.size && !wordmark_reads(*slot.size))) {
            state.status->setIcon(face_icon(ink));
            return;
        }
        const QIcon icon = wordmark_icon(png, ink);
        state.status->setIcon(icon.isNull() ? text_icon(ink) : icon);
    });
    state.status->setToolTip("WEZ Pet");
    // A click on the item opens the menu, as a right click does.
    QObject::connect(state.status, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) native::popup_beside(state.menu, QCursor::pos());
    });
    state.status->show();
}

} // namespace

extern "C" {

void pet_application_start(int* argc, char** argv) {
    if (!QCoreApplication::instance()) new QApplication(*argc, argv); // lives for the process
}

bool pet_menu_available(void) { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void pet_menu_begin(const unsigned char* wordmark, std::size_t length) {
    if (!widgets_available()) return;
    if (!state.status) create_status(wordmark, length);
    if (state.menu) state.menu->deleteLater(); // it may be the one showing right now
    state.menu = new QMenu("WEZ Pet");
    state.submenu = nullptr;
    state.status->setContextMenu(state.menu);
}

void pet_menu_add(const char* title, int tag, int group, bool checked) {
    if (!state.menu || !title) return;
    if (*title == '\0') {
        state.menu->addSeparator();
        return;
    }
    const QString text = QString::fromUtf8(title);
    if (group != 0 && tag == 0) {
        state.submenu = state.menu->addMenu(text);
        return;
    }
    QMenu* into = group != 0 && state.submenu ? state.submenu.data() : state.menu.data();
    QAction* action = into->addAction(text);
    action->setCheckable(checked);
    action->setChecked(checked);
    action->setEnabled(tag != 0);
    if (tag != 0) QObject::connect(action, &QAction::triggered, [tag] { state.pending = tag; });
}

int pet_menu_action(void) {
    const int tag = state.pending;
    state.pending = 0;
    return tag;
}

void pet_menu_popup(void) {
    if (!state.menu) return;
    const QPoint at = QCursor::pos(); // where the pointer is now, not when the queue runs
    // Queued so that the menu's own event loop stays out of the caller's pointer handling.
    QTimer::singleShot(0, qApp, [at] { native::popup_beside(state.menu, at); });
}

} // extern "C"

namespace native {
QMenu* menu_for_testing() { return state.menu; }
QSystemTrayIcon* tray_for_testing() { return state.status; }
} // namespace native

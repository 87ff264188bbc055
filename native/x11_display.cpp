#include "native/x11_display.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>

namespace native {
namespace {

struct Found {
    const QGuiApplication* app = nullptr;
    Display* display = nullptr;
};
Found found;

} // namespace

Display* toolkit_display() {
    if (!qGuiApp) return nullptr;
    if (found.app != qGuiApp) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        found = {qGuiApp, x11 ? x11->display() : nullptr};
        qAddPostRoutine([] { found = {}; }); // a later application may take the same address
    }
    return found.display;
}

} // namespace native

// The focus a gesture overlay's host window needs: an alert tile without it falls back at once.
#pragma once
#include <QWindow>

// Asks for the focus until it is granted, for at most 500 rounds of `settle` (which runs the
// events for a while). A request made before the window is viewable is lost, and a window
// manager still starting may leave the window unmapped: the request is repeated, and the
// window shown anew now and then.
template <class Settle> void take_focus(QWindow& window, Settle settle) {
    for (int i = 0; i < 500 && !window.isActive(); ++i) {
        if (i % 100 == 99) {
            window.hide();
            window.show();
        }
        if (i % 10 == 0) window.requestActivate();
        settle();
    }
}

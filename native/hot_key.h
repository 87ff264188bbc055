// The global push-to-talk key, Ctrl+Alt+Space, grabbed on the root window of an X connection
// of its own so that it works whichever window has the focus. Main thread only.
#pragma once

namespace native {

// Called on the main thread: true when the key goes down, false when Space comes up. A key
// held down reports one press, however long it stays down.
using KeyListener = void (*)(bool pressed);

enum class HotKey {
    Grabbed,
    Busy,      // another client holds the key, or the X server could not be reached
    NoDisplay, // the toolkit runs on no X server (an offscreen test), so there is nothing to grab
};

// Replaces any earlier grab.
HotKey grab_hot_key(KeyListener listener);
// Lets the key go and closes the connection; nothing happens when nothing is grabbed.
void release_hot_key();

} // namespace native

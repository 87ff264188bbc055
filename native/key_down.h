// The numbering of key presses behind pet_key_down_id, for the window layer to start.
#pragma once

class QWindow;

namespace native {

// Numbers the key presses that reach the window. Only its events pass the watch, not every
// event of the application: the mascot's window wakes fifty times a second.
void watch_keys(QWindow&);

} // namespace native

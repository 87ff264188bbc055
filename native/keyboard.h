// Handing the keyboard to the mascot's window and back on X11: through the window manager, and
// where a window manager holds back, by the window itself, as the X conventions let a window
// take the keyboard at the time of the user's own click. Main thread only.
#pragma once
#include <cstdint>

class QWindow;

namespace native {

// Starts following the X server's time of the user's newest press, release and key in the
// app's windows, as the toolkit hands it on with each event; once per application.
void follow_user_input();
std::uint64_t newest_user_input(); // 0 before the first
// Notes the window that has the keyboard now, unless it is `ours`: the one to give it back to.
void note_keyboard_holder(const QWindow& ours);
// Takes the keyboard for the window, shown and accepting it, at the time of the user's newest
// input; without one, asks the toolkit to.
void take_keyboard(QWindow&);
// Gives the keyboard back to the noted window while `ours` still holds it; without one to give
// it to, the keyboard follows the pointer.
void give_keyboard_back(const QWindow& ours);

} // namespace native

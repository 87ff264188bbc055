// The menu: a system tray item showing the wordmark, and its menu, which also pops up at the
// pointer where the desktop has no tray host (there only the icon is missing). The menu is
// never edited in place: each build starts with pet_menu_begin. A chosen row is parked here
// until the core collects it. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" {

// Creates the application object menus need; call before the UI framework starts, with the
// arguments main received (they must stay alive for the process).
void pet_application_start(int* argc, char** argv);
// Whether menus can exist: the application was started by pet_application_start.
bool pet_menu_available(void);
// On the first call creates the tray item with the wordmark (a PNG with alpha; otherwise the
// text "wez" stands in); on every call installs a new, empty menu titled "WEZ Pet".
void pet_menu_begin(const unsigned char* wordmark, std::size_t length);
// Adds a row: an empty title is a separator in the main menu; tag 0 shows the row disabled;
// a row with a group and no tag opens a submenu that takes the following rows of its group.
void pet_menu_add(const char* title, int tag, int group, bool checked);
// The tag of the row chosen since the last call, or 0; clears it.
int pet_menu_action(void);
// Pops the current menu up beside the pointer, never under it, once control returns to the
// event loop; the rest of the click that opened it chooses no row.
void pet_menu_popup(void);
}

namespace native {
std::span<const unsigned char> wordmark_png(); // 90 x 48, grey with alpha, drawn at 30 x 16 points
}

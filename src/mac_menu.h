// The menu's owner in the core: builds the menu from a tray::State, remembers the action of
// every row, and sends the row the user picked into the Action channel. The menu is never
// edited in place: every change rebuilds it whole. Main thread only.
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "platform/runtime/channel.h"
#include "src/interactions.h"
#include "src/tray.h"

namespace tray {

// One row: an empty title is a separator; a row with a group and no action heads a submenu.
struct Row {
    std::string title;
    std::optional<Action> action; // none: shown disabled
    int group = 0;                // 2 appearance, 3 position, 4 camera
    bool checked = false;
};

// The menu for that state, top to bottom.
std::vector<Row> menu_rows(const State&);

namespace mac {

struct Handle {
    std::vector<Action> actions; // of the current menu's rows, in order: row tag = index + 1
    runtime::Sender<Action> sender;
    State shown; // what the current menu was built from

    void update();   // rebuilds the whole menu from `shown`
    void dispatch(); // sends the row picked since the last call, if any
};

} // namespace mac

struct Menu {
    // Creates the tray item and builds its first menu.
    static mac::Handle spawn(State initial, runtime::Sender<Action> sender);
};

} // namespace tray

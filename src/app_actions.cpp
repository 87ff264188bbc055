// The actions Pet::action carries out itself: where the mascot and its panel show, how the
// app runs, the watchlist's menus, the alert demo's popup, and the ways into the pages. The
// panel's own actions go on to Pet::interact.
#include "src/main.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

void Pet::show_panel() {
    tray_state.visible = true;
    panel_open = true;
}

void Pet::open_on(PanelPage target) {
    show_panel();
    navigate(target);
}

// Where the mascot and its panel show: a page opened, the panel toggled, the mascot hidden or docked.
struct Pet::WindowActions {
    Pet& pet;

    void operator()(const Action::OpenWatchlist&) { pet.open_on(PanelPage::Watchlist); }
    void operator()(const Action::OpenActivity&) { pet.open_on(PanelPage::Activity); }
    void operator()(const Action::OpenAlerts&) { pet.open_on(PanelPage::Alerts); }
    void operator()(const Action::OpenChat&) { pet.open_on(PanelPage::Chat); }

    // An opened panel shows what is new: unread activity first, then an alert that fired.
    void operator()(const Action::TogglePanel&) {
        pet.panel_open = !pet.panel_open;
        if (!pet.panel_open) return;
        if (pet.tray_state.unread > 0) pet.navigate(PanelPage::Activity);
        else if (pet.workspace.alert_bubble) pet.navigate(PanelPage::Alerts);
        pet.react(mascot::mood::heart);
    }

    void operator()(const Action::ToggleVisible&) {
        pet.tray_state.visible = !pet.tray_state.visible;
        pet.panel_open = false;
    }

    void operator()(const Action::Dock& v) {
        pet.panel_open = false;
        pet.tray_state.visible = true;
        pet.desktop.dock(v.side); // a failed save of the home prints "Dock failed: ..."
        pet.tray_state.dock = desktop::dock_byte(pet.desktop.home.dock);
    }
};

// How the app runs: motion, theme, sending orders and tracking.
struct Pet::SettingActions {
    Pet& pet;
    ui::Window& w;

    void operator()(const Action::ToggleReduceMotion&) {
        auto& state = pet.tray_state;
        state.reduce_motion = !state.reduce_motion;
        pet.desktop.reduce_motion = state.reduce_motion;
        w.app().set_reduce_motion(state.reduce_motion);
    }

    void operator()(const Action::SetTheme& v) {
        pet.tray_state.theme = v.theme;
        pet.book.theme = v.theme;
        pet.persist();
    }

    // The simulation pages belong to one way of trading: switching leaves them.
    void operator()(const Action::SetPractice& v) {
        if (v.on == pet.tray_state.practice) return;
        pet.tray_state.practice = v.on;
        if (is_simulation_page(pet.page)) pet.navigate(PanelPage::Watchlist);
    }

    void operator()(const Action::TogglePause&) {
        auto& state = pet.tray_state;
        state.paused = !state.paused;
        if (state.paused && is_simulation_page(pet.page)) pet.navigate(PanelPage::Watchlist);
        pet.refreshing = !state.paused;
        pet.watcher.send(watcher::Command{watcher::Command::Pause{state.paused}});
    }

    void operator()(const Action::Refresh&) {
        pet.refreshing = true;
        pet.watcher.send(watcher::Command{watcher::Command::Refresh{}});
    }
};

// The watchlist card's currency and period menus.
struct Pet::WatchlistActions {
    Pet& pet;

    void operator()(const Action::SetCurrency& v) {
        pet.book.usd = v.usd;
        pet.workspace.period_menu = false;
        pet.persist();
    }

    void operator()(const Action::TogglePeriodMenu&) { pet.workspace.period_menu = !pet.workspace.period_menu; }

    void operator()(const Action::SetRange& v) {
        pet.book.range = v.range;
        pet.workspace.period_menu = false;
        pet.persist();
    }
};

// The alert demo's popup: DemoAlert starts it; the others move it from the alert card to the
// confirmed order, and do nothing without a demo.
struct Pet::DemoActions {
    Pet& pet;

    void operator()(const Action::DemoAlert& v) {
        pet.open_on(PanelPage::Alerts);
        pet.alert_camera(false);
        pet.demo = alert_demo::AlertDemo::trigger(v.buy);
        if (pet.demo) std::fputs("Opened alert demo\n", stderr);
        pet.react(mascot::mood::alert);
    }

    void operator()(const Action::DemoToggle&) {
        auto& demo = pet.demo;
        if (demo) demo->step = demo->step == alert_demo::step::card ? alert_demo::step::order : alert_demo::step::card;
    }

    void operator()(const Action::DemoReview& v) {
        if (!pet.demo) return;
        pet.demo->step = alert_demo::step::review;
        pet.demo->review_buy = v.buy;
    }

    void operator()(const Action::DemoConfirm&) {
        if (!pet.demo || pet.demo->step != alert_demo::step::review) return;
        pet.demo->step = alert_demo::step::confirmed;
        pet.react(mascot::mood::heart);
    }

    // The quantity stays within 1 to 100, and changes only on the order and its review.
    void operator()(const Action::DemoQuantity& v) {
        auto& demo = pet.demo;
        if (!demo || (demo->step != alert_demo::step::order && demo->step != alert_demo::step::review)) return;
        demo->quantity = std::clamp<std::int64_t>(std::int64_t{demo->quantity} + v.delta, 1, 100);
    }
};

// The ways into the pages: the panel shown before a page's own handling, or the chat's, the
// favourites' and the camera's handling of actions that otherwise go on to interact.
struct Pet::PageRoutes {
    Pet& pet;
    ui::Window& w;

    void operator()(const Action::SubmitChat& v) {
        if (pet.page == PanelPage::Chat) pet.spoken(std::string(pet.workspace.input), w);
        else pet.interact(v);
    }

    void operator()(const Action::EditList& v) {
        pet.show_panel();
        pet.interact(v);
    }

    void operator()(const Action::AddSymbol& v) {
        pet.show_panel();
        pet.interact(v);
    }

    // Only opening reaches here off the favourites page; it starts from the list editor.
    void operator()(const Action::Favorite& v) {
        if (v.action == FavoriteAction::Open) {
            pet.show_panel();
            if (pet.page != PanelPage::ListEditor && pet.page != PanelPage::Favorites) pet.interact(Action::EditList{});
        }
        pet.favorite_action(v.action, v.index);
    }

    void operator()(const Action::Back& v) {
        if (pet.page == PanelPage::Favorites) pet.favorite_back();
        else pet.interact(v);
    }

    void operator()(const Action::StartGestures&) { pet.start_gestures(); }

    // The menu's trade opens the simulation on its side and starts the camera at once.
    void operator()(const Action::GestureTrade& v) {
        pet.show_panel();
        pet.interact(Action::Simulate{v.buy});
        pet.start_gestures();
    }
};

void Pet::carry_out(const Action& a, ui::Window& w) {
    // Every other action goes on to interact, which names each one it leaves alone.
    std::visit(interactions::Overload{WindowActions{*this}, SettingActions{*this, w}, WatchlistActions{*this},
                                      DemoActions{*this}, PageRoutes{*this, w}, [&](const auto&) { interact(a); }},
               a.v);
}

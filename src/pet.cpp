// Pet's construction, main loop, dispatcher and navigation.
#include "src/main.h"

#include <cstdio>
#include <fmt/format.h>
#include "native/event_queue.h"
#include "native/gesture.h"
#include "native/gesture_script.h"
#include "native/hand_uniforms.h"
#include "native/menu.h"
#include "native/requests.h"
#include "native/strands.h"
#include "native/window.h"
#include "src/simulation_quantity.h"
#include "platform/ui/notifications.h"
#include "src/hot_key_notice.h"
#include "src/private_mcp.h"

namespace {

// Sets Pet up and then drives it from one repeating tick on the window's loop. Each tick empties
// the queues of voice input, actions, worker reports and watcher events in a fixed order and
// returns the delay to the next tick. Requests from the menu, notifications and timers become
// Action values, and action() is the gate they pass: it refuses some, has the rest carried out,
// and then brings window shape, focus, menu and lists in line with the new state. navigate()
// clears what belongs to the page being left. render() draws from the resulting state.
constexpr std::chrono::milliseconds shown_period{20};
// Ten times slower than the shown period, so work queued while the mascot is hidden may wait up to
// about 200 ms.
constexpr std::chrono::milliseconds hidden_period{200};
constexpr std::chrono::seconds finished_delay{3}; // fires once more than 3 whole seconds passed
// Longer than one shown tick: 20 ms after the stored poll time is still too early, 40 ms after is
// not.
constexpr std::chrono::nanoseconds pointer_throttle{24'000'000};

void* native_view(ui::Window& window) { return reinterpret_cast<void*>(window.native_id()); }

// Whole division puts the seconds 120 to 179 all in minute 2, so comparing two results tells
// whether the minute has changed.
std::int64_t unix_minute(zones::Instant now) { return zones::unix_seconds(now) / 60; }

// Lists the actions that leave a running demo in place; action() ends the demo for the others.
// Theme and reduced motion are among them, so the look can change during a demo.
bool is_demo_action(const Action& action) {
    return action.is<Action::DemoAlert>() || action.is<Action::DemoToggle>() || action.is<Action::DemoReview>() ||
           action.is<Action::DemoConfirm>() || action.is<Action::DemoQuantity>() ||
           action.is<Action::ToggleReduceMotion>() || action.is<Action::SetTheme>();
}

// On these pages action() gives the focus back to the root after each action it carries out.
// Elsewhere the focus stays put, which the watchlist's period menu needs while keys move through
// its entries. A page not named here counts as false.
bool keeps_focus_on(PanelPage page) {
    switch (page) {
    case PanelPage::ListEditor:
    case PanelPage::Favorites:
    case PanelPage::Chat:
    case PanelPage::AlertForm:
    case PanelPage::AlertPicker:
    case PanelPage::Simulation:
    case PanelPage::Purchase: return true;
    default: return false;
    }
}

// The bundled server's script: without it there is nothing to talk to.
std::filesystem::path server_script() {
    // The error goes to stderr before the abort, so callers get a usable path or do not continue.
    auto located = private_mcp::server_path();
    if (!located) {
        std::fprintf(stderr, "%s\n", located.error().c_str());
        std::abort();
    }
    return *located;
}

} // namespace

std::string market_text(const std::optional<market::Session>& session) {
    if (!session) return "Horario de Wall Street no disponible";
    return fmt::format("Wall Street {} · {}", session->open ? "abierto" : "cerrado", session->label);
}

// The first switch found wins: false stands for sell, true for buy, and an empty result for no
// demo at all. Callers must therefore test for presence before they read the side.
std::optional<bool> demo_switch(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == "--demo-alert=sell") return false;
        if (argument == "--demo-alert=buy") return true;
    }
    return std::nullopt;
}

// An identifier that is not recognised opens the activity page, so a click on a notification
// always leads somewhere.
Action notification_action(std::string_view identifier) {
    if (identifier == "wez-alert") return Action::OpenAlerts{};
    if (identifier == hot_key_notice::notification) return Action::OpenWatchlist{};
    return Action::OpenActivity{};
}

// Carries what make() has prepared into the constructor. The steps that can fail come earlier, and
// the constructor is left with moving values into place.
struct Pet::Parts {
    ui::Window* window;
    void* view;
    PetClocks clocks;
    desktop::Desktop desktop;
    runtime::Sender<Action> action_sender;
    runtime::Receiver<Action> actions;
    std::optional<market::Session> session;
    // The minute in which session was worked out; the two have to come from the same instant.
    std::int64_t session_minute;
    book::Book book;
    tray::State tray_state;
    runtime::Receiver<watcher::Event> watcher_events;
    std::filesystem::path server_path;
    runtime::Sender<watcher::Command> watcher;
    runtime::Receiver<voice::Input> voice_events;
    runtime::Sender<voice::Input> voice_sender;
    ui::FocusHandle focus;
    Instant pointer_polled;
    Instant started;
    history::History history;
    bool strands;
};

// Failure to create the desktop integration, or to find the server script, ends the program;
// otherwise the result is a complete Pet. The window must outlive it, because Pet keeps a plain
// pointer.
std::unique_ptr<Pet> Pet::make(ui::Window& window, PetStart start) {
    window.set_title("WEZ Pet");
    void* view = start.view ? start.view : native_view(window);
    auto desktop = desktop::Desktop::create(view, start.native);
    if (!desktop) {
        std::fprintf(stderr, "Desktop integration unavailable: %s\n", desktop.error().c_str());
        std::abort();
    }
    // Read once here and passed to the app, the desktop and the tray state, so that the three
    // start out in agreement.
    bool reduce_motion = pet_reduces_motion();
    window.app().set_reduce_motion(reduce_motion);
    desktop->reduce_motion = reduce_motion;

    auto [action_sender, actions] = runtime::channel<Action>();
    // Pet does not exist yet, so the action waits in the channel until the first tick takes it.
    if (auto side = demo_switch(start.arguments)) action_sender.send(Action::DemoAlert{*side});
    // The answer arrives on the main thread; the next tick carries it out. A closed channel
    // drops it.
    ui::on_notification_response(window.app(), [sender = action_sender](const std::string& identifier) {
        sender.send(notification_action(identifier));
    });

    // One reading serves both the session and session_minute. With two readings, a minute turning
    // over in between would make market_session() skip a minute for which the session had not been
    // worked out.
    auto now = start.clocks.wall();
    auto session = market::session(now);
    auto book = book::Book::load();
    tray::State tray_state{
        .status = "Conectando a WEZ…",
        .market = market_text(session),
        .unread = 0,
        .visible = true,
        .paused = false,
        .reduce_motion = reduce_motion,
        .practice = true,
        .theme = book.theme,
        .dock = desktop::dock_byte(desktop->home.dock),
    };

    auto [event_sender, watcher_events] = runtime::channel<watcher::Event>();
    auto server_path = server_script();
    auto watcher = start.start_watcher(server_path, std::move(event_sender));
    // Sent before the window loop starts, so the watcher has its symbols waiting from the outset.
    watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(std::nullopt)}});

    auto [voice_sender, voice_events] = runtime::channel<voice::Input>();
    auto focus = window.focus_handle();
    window.focus(focus);
    auto pointer_polled = start.clocks.steady();
    auto started = start.clocks.steady();
    auto history = history::History::load();
    pet_voice_start();

    // The clocks can be moved here because their last direct use, the two steady readings, lies
    // above. The server path was likewise lent to the watcher first and is given away now.
    auto pet = std::make_unique<Pet>(Parts{
        .window = &window,
        .view = view,
        .clocks = std::move(start.clocks),
        .desktop = *desktop,
        .action_sender = std::move(action_sender),
        .actions = std::move(actions),
        .session = std::move(session),
        .session_minute = unix_minute(now),
        .book = std::move(book),
        .tray_state = std::move(tray_state),
        .watcher_events = std::move(watcher_events),
        .server_path = std::move(server_path),
        .watcher = std::move(watcher),
        .voice_events = std::move(voice_events),
        .voice_sender = std::move(voice_sender),
        .focus = focus,
        .pointer_polled = pointer_polled,
        .started = started,
        .history = std::move(history),
        .strands = pet_strands_init(native::voice_shader_source().data()),
    });
    // The handles have to exist before the first build, since the period control and the menu's
    // entries attach themselves to them.
    for (auto& handle : pet->period_focus) handle = window.focus_handle();
    pet->period_trigger = window.focus_handle();
    // The tray stays empty where no menu is available, which is why its later uses test it first.
    // The main loop starts last, once the members it touches are filled in; without it the owner
    // has to call tick().
    if (pet_menu_available()) pet->tray = tray::Menu::spawn(pet->tray_state, pet->action_sender);
    if (start.main_loop) pet->start_main_loop(window);
    return pet;
}

// Members are initialised in the order the class declares them, not the order written here.
// favorite_sync takes its clock from the member clocks, as parts.clocks has been moved from, so
// clocks must be declared before it. The server path is copied rather than moved because purchase
// and favorite_sync both need it.
Pet::Pet(Parts parts)
    : window(parts.window), view(parts.view), clocks(std::move(parts.clocks)), desktop(parts.desktop),
      session_minute(parts.session_minute), pointer_polled(parts.pointer_polled), started(parts.started),
      action_sender(std::move(parts.action_sender)), tray_state(std::move(parts.tray_state)),
      actions(std::move(parts.actions)), watcher_events(std::move(parts.watcher_events)),
      watcher(std::move(parts.watcher)), voice_events(std::move(parts.voice_events)),
      voice(std::move(parts.voice_sender), parts.strands), purchase{.approval = {},
                                                                    .receiver = {},
                                                                    .stage = {},
                                                                    .server_path = parts.server_path,
                                                                    .quantity = {},
                                                                    .timing = {}},
      favorite_sync{.server_path = parts.server_path,
                    .clock = clocks.steady,
                    .call_limit = private_mcp::call_limit,
                    .events = std::nullopt,
                    .commands = std::nullopt,
                    .busy = false,
                    .confirming = false},
      history(std::move(parts.history)), book(std::move(parts.book)), session(std::move(parts.session)),
      focus(parts.focus) {
    workspace.alert_metric = book::Metric::Price;
    const FrameInputs& in = frame_inputs;
    // Works out a pose from the initial inputs, so that one is there before the first frame is
    // drawn.
    frame_pose = mascot::pose(in.mood, in.time, in.look_x, in.look_y, in.dock, in.badge);
}

void Pet::start_main_loop(ui::Window& w) {
    // The timer belongs to the window, so it holds the shared Reach: the loop ends once Pet is gone.
    w.loop(std::chrono::milliseconds{0},
           [reach = m_reach.reach](ui::Window& window_) -> std::optional<std::chrono::milliseconds> {
               if (!reach->pet) return std::nullopt;
               return std::chrono::milliseconds{reach->pet->tick(window_)};
           });
}

// A new mood replaces one still showing, and its time starts again from now.
void Pet::react(std::uint8_t mood) { reaction = std::pair{mood, clocks.steady()}; }

void Pet::take_focus(ui::Window& w) { w.focus(focus); }

// The order of the steps matters, as the numbered notes explain. The result is in milliseconds and
// is chosen at the end, so a tick that hides or shows the mascot already returns the new pace.
std::uint64_t Pet::tick(ui::Window& w) {
    // 1. Native queues: the menu's pick first, so that it counts even if the menu changes now.
    if (tray) tray->dispatch();
    voice.dispatch();

    // 2. Voice and gesture input.
    while (auto input = voice_events.try_receive()) take_voice_input(std::move(*input), w);

    // 3. Actions.
    while (auto next = actions.try_receive()) action(*next, w);
    // A later start asked for the mascot, which shows as "Mostrar mascota" shows it; after the
    // actions, so that a pick of that row in the same tick does not hide it again.
    if (pet_requests_take() && !tray_state.visible) action(Action::ToggleVisible{}, w);

    // 4. The alert demo's camera thumbs-up; one seen in any other state is used up.
    if (pet_take_alert_thumb()) take_alert_thumb(w);

    // 5. Finished-state timer.
    finished_timer(w);

    // 6, 7. Favourites report and purchase worker.
    if (auto report = favorite_sync.receive()) take_favorites_report(std::move(*report), w);
    if (purchase.poll()) w.notify();

    // What the writer thread tells of the saves, and what they left owed to the disk.
    take_saves(w);

    // 8. NYSE session.
    auto before = tray_state;
    // The copy just above is taken after the actions, because action() syncs the menu for its own
    // changes. What differs later comes from the session or the watcher events.
    market_session();

    // 9. Watcher events: dropped unapplied while tracking is paused.
    while (auto event = watcher_events.try_receive())
        if (!tray_state.paused) receive(std::move(*event));

    // 10. Menu-bar menu.
    if (tray_state != before) {
        w.notify();
        if (tray) sync_tray();
    }

    // 11. Shown mascot.
    if (tray_state.visible) {
        // Catches a window that is hidden although the state says shown.
        if (!w.visible()) desktop.native.show(view, true);
        auto now = clocks.steady();
        if (!follow_scheduled || now - pointer_polled >= pointer_throttle) update_pointer(w);
        // A click on the mascot acts once its deadline has passed. Since action() clears the
        // deadline on its way in, another action in the meantime cancels the waiting click.
        if (click_deadline && now >= *click_deadline) {
            click_deadline.reset();
            action(Action::TogglePanel{}, w);
            // Set after the action, because action() clears this mark whenever the panel opens or
            // closes.
            workspace.click_opened = panel_open;
        }
    }

    // 12.
    return static_cast<std::uint64_t>((tray_state.visible ? shown_period : hidden_period).count());
}

void Pet::take_voice_input(voice::Input input, ui::Window& w) {
    // A demo ignores spoken text but still takes the other kinds of input. This returns before the
    // redraw request at the end.
    if (demo && std::holds_alternative<voice::Input::Transcript>(input.v)) return;
    if (auto* listening = std::get_if<voice::Input::Listening>(&input.v)) {
        workspace.listening = listening->on;
    } else if (auto* transcript = std::get_if<voice::Input::Transcript>(&input.v)) {
        // While a gesture is under way, speech is dropped so that it cannot change what the
        // gesture is about. On the favourites and purchase pages it is answered with a hint to use
        // the mouse, and the text goes no further.
        if (workspace.gesture) return;
        if (page == PanelPage::Favorites) {
            workspace.message = "Usá los botones para revisar los cambios en WEZ.";
        } else if (page == PanelPage::Purchase) {
            workspace.message = "Hacé clic para enviar la orden a WEZ.";
        } else {
            if (!panel_open) action(Action::OpenWatchlist{}, w);
            spoken(transcript->text, w);
        }
    } else if (auto* failure = std::get_if<voice::Input::Failure>(&input.v);
               failure && failure->text == hot_key_taken_text) {
        // This failure is recognised by its exact text, so the sender has to use the same
        // constant.
        hot_key_taken(w);
    } else if (failure) {
        // A notice the user did not ask for opens the panel without taking the keyboard from the
        // window the user is typing in.
        open_quietly = true;
        if (!panel_open) action(Action::OpenWatchlist{}, w);
        open_quietly = false;
        // Written after the panel has opened, since opening can put another notice in the message.
        workspace.message = failure->text;
    } else if (auto* applied = std::get_if<voice::Input::GestureApplied>(&input.v)) {
        // The gesture is taken out before it is checked, so it counts once whatever the outcome; a
        // second confirmation finds nothing and returns.
        auto gesture = std::exchange(workspace.gesture, std::nullopt);
        if (!gesture) return;
        if (!accept_gesture(*gesture, applied->symbol, applied->millionths))
            workspace.message = "Cambió el precio. Volvé a revisarlo.";
    } else {
        // The remaining kinds of input end the gesture without an order.
        workspace.gesture.reset();
    }
    w.notify();
}

// A start never opens the panel for it: the user hears of it once, from a notification, and from
// the notice of the panel's next opening.
void Pet::hot_key_taken(ui::Window& w) {
    if (hot_key_notice::told()) return;
    ui::post_notification(w.app(), std::string(hot_key_notice::notification), std::string(hot_key_notice::title),
                          hot_key_taken_text);
    // action() uses this flag up the next time the panel opens and shows the notice then.
    hot_key_notice_due = true;
    hot_key_notice::remember();
}

// Turns a confirmed gesture into a simulated order, provided nothing has changed since it began.
// The amount arrives in millionths: 2500000 becomes 2.5. Zero is refused, as is anything above
// 1000, and so is a symbol that is not the gesture's own.
bool Pet::accept_gesture(const interactions::GestureQuote& gesture, std::string_view symbol, std::uint32_t millionths) {
    auto scaled = decimal::Decimal::from_parts(false, millionths, 6);
    if (!scaled) return false;
    auto quantity = scaled->normalized();
    if (quantity.is_zero() || quantity > decimal::Decimal(1000)) return false;
    if (book::ticker(gesture.key) != symbol) return false;
    // The quote is taken afresh and compared as a whole, so a difference in any compared field
    // refuses the gesture and the user is asked to look again.
    auto now = gesture_quote();
    if (!now || *now != gesture) return false;
    auto quote = simulation_quote();
    // A total that cannot be worked out stops the order before the form is touched.
    if (!quote || !interactions::SimulationQuantity::total(quantity, *quote, gesture.buy)) return false;
    // The quantity goes in as if it had been typed, and the order then passes through the same
    // review and confirmation steps as one made by hand.
    workspace.input = interactions::SimulationQuantity::entry(quantity);
    interact(Action::ReviewOrder{});
    interact(Action::ConfirmSimulation{});
    return true;
}

// Closes a finished state by itself: a confirmed simulation goes back to the watchlist, and a
// confirmed alert demo closes the panel.
void Pet::finished_timer(ui::Window& w) {
    std::optional<Action> due;
    if (!demo && panel_open && page == PanelPage::SimulationConfirmed) due = Action::OpenWatchlist{};
    else if (demo && panel_open && demo->step == alert_demo::step::confirmed) due = Action::TogglePanel{};
    else if (demo && panel_open && page == PanelPage::SimulationConfirmed) due = Action::OpenWatchlist{};
    // Leaving the state clears the start time, so a later visit counts from zero.
    if (!due) {
        finished_at.reset();
        return;
    }
    auto now = clocks.steady();
    if (!finished_at) finished_at = now;
    // Rounding down to whole seconds delays this: at 3999 ms the value is 3, which is not above 3,
    // so it fires from 4000 ms on. The start time is cleared before the action runs.
    if (std::chrono::floor<std::chrono::seconds>(now - *finished_at) > finished_delay) {
        finished_at.reset();
        action(*due, w);
    }
}

void Pet::take_alert_thumb(ui::Window& w) {
    if (!demo || !demo->camera_on() || !panel_open || !tray_state.visible || page != PanelPage::Alerts) return;
    // The confirmed step is what finished_timer() waits for, so the panel closes a few seconds
    // after the gesture.
    demo->step = alert_demo::step::confirmed;
    demo->review_buy = true;
    alert_camera(false);
    react(mascot::mood::heart);
    w.notify();
}

// action() calls this again after each action during a demo, with the state the camera should
// have, so calls that repeat the same state are normal.
void Pet::alert_camera(bool on) {
    pet_alert_camera(on, native::gesture::script_source().data(), native::hand_shader_source().data(),
                     tray_state.reduce_motion);
}

void Pet::market_session() {
    auto now = clocks.wall();
    auto minute = unix_minute(now);
    // Ticks come many times a second, but the session is worked out once per minute.
    if (minute == session_minute) return;
    session_minute = minute;
    auto next = market::session(now);
    // Reacts when open and closed have swapped and the expected moment passed less than 60 seconds
    // ago. At 20 seconds past it the mascot reacts; after a sleep of two hours it does not, though
    // the text is still updated.
    if (session && next && session->open != next->open && now >= session->next &&
        now - session->next < std::chrono::seconds{60} && !tray_state.paused)
        react(next->open ? mascot::mood::spark : mascot::mood::glum);
    // The text is made first because the next line moves the session away.
    tray_state.market = market_text(next);
    session = std::move(next);
}

// Early returns refuse an action; an accepted one is carried out between two looks at the state,
// and the differences decide about focus, scrolling and the menu. Code that changes the page or
// the panel should come through here, or those follow-up steps are missed.
void Pet::action(const Action& a, ui::Window& w) {
    // A buy order being confirmed freezes everything; a favourites change all but quitting.
    if (purchase.stage.is<purchase::Stage::Confirming>()) return;
    if (favorite_sync.confirming && !a.is<Action::Quit>()) return;
    // Comes before the other refusals, so even an action turned down further on cancels a waiting
    // click.
    click_deadline.reset();
    double_press = false;
    if (!is_demo_action(a) && demo) {
        alert_camera(false);
        demo.reset();
    }

    // Favourites actions other than Open make sense on their own page alone; one that arrives
    // after the page has been left is dropped.
    if (auto* favorite = a.get<Action::Favorite>();
        favorite && favorite->action != FavoriteAction::Open && page != PanelPage::Favorites)
        return;
    if (a.is<Action::Quit>()) {
        w.app().quit();
        return;
    }
    bool was_open = panel_open;
    const PanelPage page_before = page;
    const tray::State menu_before = tray_state;
    // The old size is also the index of the first addition planned now: going from 2 to 3
    // additions reveals "favorite-change-2" below.
    const std::size_t additions_before = favorites.add.size();
    if (a.is<Action::Refresh>() && (tray_state.paused || refreshing)) return;
    if (auto* trade = a.get<Action::GestureTrade>(); trade && (!tray_state.practice || tray_state.paused)) return;

    carry_out(a, w);
    // Comes after carrying out the action, because navigate() clears the message and would wipe
    // the notice. exchange reads and resets the flag in one step, so the notice appears once.
    if (!was_open && panel_open && std::exchange(hot_key_notice_due, false)) workspace.message = hot_key_taken_text;

    // Closing lets go of a held microphone and resets the page's state, even when the page itself
    // stays the same. Activity is kept as the page for the next opening; the others give way to
    // the watchlist.
    if (was_open && !panel_open) {
        if (std::exchange(voice.held, false)) voice.listen(false);
        navigate(page == PanelPage::Activity ? PanelPage::Activity : PanelPage::Watchlist);
    }
    // Has to come before the menu is synced below, or the menu would keep the old count.
    if (panel_open && page == PanelPage::Activity) tray_state.unread = 0;
    if (panel_open) start_lists_at_top(a, page_before, !was_open, w);
    // A change just planned is shown, wherever the list had been scrolled to.
    if (page == PanelPage::Favorites && favorites.stage == FavoriteStage::Changes &&
        favorites.add.size() > additions_before)
        w.reveal(fmt::format("favorite-change-{}", additions_before));
    update_shape(w);
    if (tray_state != menu_before && tray) sync_tray();
    if (was_open != panel_open) {
        workspace.click_opened = false;
        workspace.page_flips = 0;
        // A quiet opening offers the keyboard instead of taking it. In the other cases the call
        // gets the panel's new state, so closing passes false.
        if (panel_open && open_quietly) pet_offer_focus(view);
        else pet_focus(view, panel_open);
    }
    if (was_open != panel_open || (panel_open && keeps_focus_on(page))) take_focus(w);
    if (tray_state.visible) desktop.native.show(view, true);
    // The demo may have moved to another step, so the camera is brought in line with it.
    if (demo) alert_camera(demo->camera_on());
    // Whatever page the action shows, a change that is not on disk keeps saying so.
    if (changes_unsaved() && workspace.message.empty()) workspace.message = unsaved_notice;
    w.notify();
}

// Resets in full even when the next page is the current one. The message is cleared too, so a
// caller that wants to show one must set it after this call. The first two checks need the old
// page and have to stay above the assignment.
void Pet::navigate(PanelPage next) {
    if (page == PanelPage::Alerts && next != PanelPage::Alerts) workspace.alert_bubble.reset();
    if (page == PanelPage::Favorites && next != PanelPage::Favorites) {
        // Tells the worker to close before the local state is replaced, so that both sides begin
        // afresh at the next visit.
        favorite_sync.send(favorite_sync::Command{favorite_sync::Command::Close{}});
        favorites = panel::favorites::Manager{};
    }
    purchase.discard();
    discard_gesture();
    page = next;
    workspace.limit_price.reset();
    workspace.form_key.reset();
    workspace.estimate.reset();
    workspace.adding = false;
    workspace.period_menu = false;
    workspace.metric_menu = false;
    workspace.picker = false;
    workspace.select_all = false;
    workspace.stash.clear();
    workspace.message.clear();
    workspace.input.clear();
}

// A page opened anew shows its lists from the top, where the news is: from a tab, the menu, a
// notification, the mascot, a spoken request, or a way into the editor, the picker or the
// favourites. Going back within a flow keeps them where they were, and so does the watchlist
// a buy comes back to ("Listo", or after a confirmed simulation).
void Pet::start_lists_at_top(const Action& a, PanelPage from, bool opened_panel, ui::Window& w) {
    const bool opening = a.is<Action::OpenWatchlist>() || a.is<Action::OpenActivity>() || a.is<Action::OpenAlerts>();
    const bool buy_done = page == PanelPage::Watchlist && is_simulation_page(from);
    // Opening the panel scrolls to the top even after a buy; the exception for a finished buy
    // applies while the panel stays open.
    if (opened_panel || (opening && !buy_done)) {
        if (page == PanelPage::Watchlist) w.scroll_to_top("watchlist");
        if (page == PanelPage::Activity) w.scroll_to_top("activity-items");
        if (page == PanelPage::Alerts) w.scroll_to_top("alerts");
    }
    if (a.is<Action::EditList>()) w.scroll_to_top("editor");
    if (a.is<Action::AddSymbol>() || (a.is<Action::SetAdding>() && a.get<Action::SetAdding>()->on))
        w.scroll_to_top("matches");
    if (a.is<Action::PickAlertInstrument>()) w.scroll_to_top("alert-instruments");
    if (const auto* favorite = a.get<Action::Favorite>()) {
        using enum FavoriteAction;
        if (favorite->action == Open) w.scroll_to_top("favorite-lists");
        if (favorite->action == Open || favorite->action == ChooseList || favorite->action == NewList)
            w.scroll_to_top("favorite-changes");
        if (favorite->action == Open || favorite->action == Review) w.scroll_to_top("favorite-review");
    }
}

ui::Element Pet::render(ui::Window& w) {
    // Comes first because the frame read below has to match the current state.
    update_shape(w);
    // The strands' layer lies outside the tree: it goes as soon as they are not to be shown.
    if (!panel_open || demo || !workspace.listening || tray_state.reduce_motion) pet_strands_hide();
    const bool dark = w.appearance() == ui::Appearance::Dark;
    // Chosen before the tree is built, since the builders take their colours from this member.
    palette = tray::palette(tray_state.theme, dark);
    const auto& f = desktop.frame;
    // With the sprite at the top of the window, the panel starts below the extra space; otherwise
    // it starts at 0. While the panel is closed, the call below gets -1 instead.
    const std::int32_t panel_top = f.sprite_y == 0 ? desktop::position::window_extra : 0;
    glass = pet_glass(view, desktop.panel_open ? panel_top : -1, f.width, f.height, desktop::card_radius,
                      palette == tray::dark_palette);

    auto root = ui::box()
                    .id("pet")
                    .width(ui::full)
                    .height(ui::full)
                    .track_focus(focus)
                    // The root keeps the shared Reach for every listener of the tree.
                    .on_key_down([reach = m_reach.reach](const ui::KeyEvent& event, ui::Window& window_) {
                        if (reach->pet) reach->pet->root_key(event, window_);
                    });
    // The demo's popup takes the place of the whole panel, so the two are not in the tree
    // together. The sprite is added in both cases.
    if (panel_open) root.child(demo ? alert_popup(w) : panel(w));
    root.child(sprite_box());
    return root;
}

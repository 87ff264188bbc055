// Pet: the root state and root view of the application, its main loop and its dispatcher.
// Every subsystem adds methods; each member belongs to the subsystem that owns its type.
// Main thread only: workers reach Pet through the channels its tick drains.
#pragma once
#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/runtime/channel.h"
#include "platform/ui/ui.h"
#include "platform/zones/zones.h"
#include "src/alert_demo.h"
#include "src/book.h"
#include "src/book_saves.h"
#include "src/catalog.h"
#include "src/desktop.h"
#include "src/favorite_sync.h"
#include "src/history.h"
#include "src/interactions.h"
#include "src/market.h"
#include "src/mascot.h"
#include "src/panel.h"
#include "src/panel/favorites.h"
#include "src/prices.h"
#include "src/purchase.h"
#include "src/clicks.h"
#include "src/mac_menu.h"
#include "src/tray.h"
#include "src/voice.h"
#include "src/watcher.h"
#include "src/watcher_thread.h"

namespace panel::alert_views {
enum class Option; // src/panel/alert_views.h
}

// How Pet reads the time; tests step both clocks instead of sleeping.
struct PetClocks {
    std::function<std::chrono::steady_clock::time_point()> steady = [] { return std::chrono::steady_clock::now(); };
    zones::Clock wall = [] { return zones::now(); };
};

// What Pet::make takes from outside the window.
struct PetStart {
    std::vector<std::string> arguments; // the process's, program path included
    PetClocks clocks;
    bool main_loop = true;                             // tests drive the tick themselves
    desktop::Native native = desktop::native_window(); // tests simulate the desktop
    void* view = nullptr;                              // the native window handle; none: the window's own
    // Starts the watcher thread; tests keep its commands instead.
    std::function<runtime::Sender<watcher::Command>(std::filesystem::path, runtime::Sender<watcher::Event>)>
        start_watcher = [](std::filesystem::path script, runtime::Sender<watcher::Event> events) {
            return watcher::start(std::move(script), std::move(events));
        };
};

enum class EditRowKind : std::uint8_t; // src/panel/editor.cpp

class Pet {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // pet.cpp: construction, the tick, the dispatcher and the root view
    struct Parts; // what construction gathers, step by step, before Pet is assembled
    static std::unique_ptr<Pet> make(ui::Window&, PetStart);
    explicit Pet(Parts);
    Pet(const Pet&) = delete;
    Pet& operator=(const Pet&) = delete;

    ui::Element render(ui::Window&);
    std::uint64_t tick(ui::Window&); // the milliseconds to wait before the next tick
    void action(const Action&, ui::Window&);
    void navigate(PanelPage);
    void start_lists_at_top(const Action&, PanelPage from, bool opened_panel, ui::Window&);
    void react(std::uint8_t mood); // the mascot shows the mood for clicks::reaction_time

    // saving.cpp: the book and the mascot's place go to disk on the writer thread, and what
    // comes back is told here
    void persist(); // a change shown at once; a failure of its save shows the unsaved notice
    // Makes the draft the book's list once it is on disk, the page staying until then; a save
    // that fails keeps the saved list and says so (in words of its own after a favourites change).
    void save_local_list(book_saves::ListFrom = book_saves::ListFrom::Editor);
    // Each tick: the outcomes of the book's saves, a failed save of the mascot's place told once,
    // and what a failed save left owed to the disk written again every five seconds.
    void take_saves(ui::Window&);
    // A change shown is not on disk (a setting or the mascot's place): the notice stays until it is.
    bool changes_unsaved() const;

    // interactions.cpp: editing state, simulation pages, keys
    void interact(const Action&);
    const std::string& form_key() const; // the key the forms are about: Workspace::form_key, else Book::selected
    const watcher::Quote* selected() const;
    std::optional<watcher::Quote> simulation_quote() const; // the selected quote, or priced by a spoken limit
    std::optional<interactions::Estimate> estimate() const;
    void close_picker();
    void choose_alert_instrument(std::size_t index);
    void root_key(const ui::KeyEvent&, ui::Window&);

    void key(const ui::KeyEvent&, ui::Window&);

    std::optional<interactions::GestureQuote> gesture_quote() const;
    std::optional<purchase::Order> purchase_order() const;
    void start_gestures();                                // the camera simulation of the simulation page
    std::optional<decimal::Decimal> gesture_rate() const; // a live MEP rate for the overlay

    // catalog.cpp
    // The instrument keys matching the panel's entry, best first, for the list editor's
    // search (Excluded: the book's keys only where another source offers them, and never
    // a key of the list being edited) and the alert picker (Included).
    std::vector<std::string> instrument_candidates(catalog::Book book) const;

    // panel/favorites.cpp: the favourites page's stages
    void favorite_action(FavoriteAction, std::size_t index);
    void favorite_back();
    void plan_favorites(std::optional<std::size_t> choice);
    // The review's confirm button: only a primary-button pointer click sends the change.
    void confirm_favorites(const ui::ClickEvent&, ui::Window&);
    // The favourites worker's report, applied by the page's stage; dropped off that page.
    void take_favorites_report(favorite_sync::Event, ui::Window&);

    // panel/favorites_view.cpp: the favourites page body, by stage
    ui::Element favorites_view(ui::Window&);

    // favorite_keys.cpp
    void finish_favorites(favorite_sync::Preview confirmed);
    void resolve_favorite_keys(); // after a broker batch replaced the broker quotes

    // voice.cpp: carrying out a spoken or typed request on the current page
    void spoken(std::string_view request, ui::Window&);
    // Fills the alert form that Action::NewAlert just opened from a spoken condition: the
    // metric in book::Metric order, the currency "ARS" or "USD" when one was spoken, and the
    // amount as spoken. Opens the instrument picker unless exactly one instrument fits.
    void prepare_spoken_alert(std::string_view ticker, std::uint8_t metric, bool above, bool reach,
                              std::optional<std::string_view> currency, std::string_view amount);

    // watcher_intake.cpp: the watcher's events, in arrival order; alert notifications
    void receive(watcher::Event);
    void receive_prices(std::vector<watcher::Quote> batch, bool broker_batch);
    void notify_alerts(std::vector<std::string> messages);

    // alert_creation.cpp: alert creation from the form
    void save_alert();
    std::optional<decimal::Decimal> rule_value(const book::Rule&) const;
    std::optional<decimal::Decimal> alert_value() const;
    bool public_ars_alert() const;
    // A dollar target for a peso instrument's price: the alert is asked in USD.
    bool dollar_alert() const;
    // The currency of the alert form's target: "USD" for a dollar alert, else the key's own
    // (empty while a favourites key waits for its quote).
    std::string alert_currency() const;
    std::vector<std::string> alert_candidates() const;
    bool browse_alert_metric(std::string_view key, ui::Window&); // while the metric menu is open

    // clicks.cpp: the mascot's pointer poll, the window's shape and the presses that start drags
    void update_pointer(ui::Window&);
    void follow_pointer(ui::Window&);
    void update_shape(ui::Window&);                        // also tells the window what it draws
    void outline(float scale);                             // what the window draws, at its scale
    void draw_frame(mascot::Frame&) const;                 // the picture of the pose shown
    void press_panel(const ui::MouseEvent&, ui::Window&);  // the panel header's mouse-down
    void press_resize(const ui::MouseEvent&, ui::Window&); // the resize grip's mouse-down
    ui::Element sprite_box();

    // panel/purchase_views.cpp: the real purchase form and page
    bool purchase_ready() const;        // sending on, tracking, a connected account, a supported quote
    void approve_purchase(ui::Window&); // the send button's click, outside Pet::action
    ui::Element purchase_form();        // the simulation page while orders are sent
    ui::Element purchase_page();        // the order through its stages
    ui::Element purchase_amount(std::string label, const std::optional<decimal::Decimal>& amount,
                                std::string_view currency);
    ui::Element purchase_cost(std::string label, const decimal::Decimal& amount, std::string_view currency);
    ui::Element purchase_message(std::string heading, std::string text);
    ui::Element purchase_review(const purchase::Preview&);
    ui::Element send_button();

    // panel/simulation_page.cpp: the practice trade's pages
    ui::Element simulation_page();
    ui::Element simulation_review_page(); // the review and the confirmation
    // A button of the simulation page with that look; a disabled one is neither focusable nor clickable.
    ui::Element simulation_control(panel::Clickable, std::string id, std::string label, Action, bool disabled);
    ui::Element side_option(bool buy);
    ui::Element quantity_step(std::int32_t step);
    ui::Element simulation_total(const std::optional<std::string>& total);
    std::optional<std::string> equivalent_total(const decimal::Decimal& price, const decimal::Decimal& quantity,
                                                std::string_view currency) const;
    ui::Element review(std::string label, std::string value);

    // panel/resize.cpp
    ui::Element resize_handle(); // the grip in the panel corner farthest from the mascot

    // panel/voice_bar.cpp: the hold-to-talk strip at the foot of every page
    ui::Element voice_bar();

    // panel/composer.cpp: the open panel, rebuilt on every redraw
    ui::Element panel(ui::Window&);
    // What replaces the session line: pause, account error, partial or missing broker list.
    std::optional<std::string> status_caption() const;

    // panel/primitives.cpp
    ui::Element small(std::string text) const; // a 14/18 caption in the muted colour

    // panel/alert_views.cpp: quiet controls, the alerts page and the example requests
    // The surface of a quiet control, made clickable with panel::alert_views::quiet_look.
    ui::Element quiet_surface(std::string id, std::string label);
    ui::Element quiet_surface(std::string_view name, std::size_t index, std::string label);
    ui::Element quiet(std::string id, std::string label, std::string accessibility, Action, panel::alert_views::Option);
    ui::Element caption(std::string text) const;
    std::optional<ui::Element> alert_equivalent(book::Metric, const std::optional<decimal::Decimal>& target,
                                                std::string_view currency) const;
    ui::Element alerts(ui::Window&);
    ui::Element alert_picker();
    ui::Element command_example(std::size_t index, std::string_view text, book::Metric);

    // panel/free_text.cpp: the written request page
    ui::Element command_form(ui::Window&);

    // panel/alert_popup.cpp: the alert demo's popup, drawn in place of the panel while a demo runs
    ui::Element alert_popup(ui::Window&);
    ui::Element demo_quote(const alert_demo::AlertDemo&);
    ui::Element demo_instrument();
    ui::Element demo_step(std::string label, std::int32_t step, bool disabled);

    // panel/alert_form.cpp: the alert form, its condition row and the metric menu
    ui::Element alert_form(ui::Window&);
    ui::Element alert_subject();
    ui::Element alert_condition();
    ui::Element alert_metric_menu();
    std::vector<book::Metric> alert_metric_options() const; // Return only with a position return

    // panel/controls.cpp: a click sends the action through Pet::action
    ui::Element control(std::string label, Action, bool selected = false, bool disabled = false);
    ui::Element tab(std::string label, Action, bool selected);            // one of the panel's three page tabs
    ui::Element button(std::string label, Action, bool disabled = false); // the filled primary button
    // A primary button drawn as unavailable whose click still sends the action, so that its
    // handler says what is missing.
    ui::Element refusing_button(std::string label, Action);
    ui::Element header();            // the notice's "Ocultar"
    ui::Element add_symbol_button(); // the watchlist's "+"
    // The invisible layer under an open menu: a press anywhere outside the menu sends `closes`.
    ui::Element menu_backdrop(std::string id, Action closes);

    // panel/entry.cpp: the one text entry, showing Workspace::input; keys go to Pet::key
    ui::Element entry(std::string placeholder, std::string caption);

    // panel/quote_rows.cpp
    // The display texts of an instrument key: its first quote, priced by Pet::prices.
    prices::DisplayQuote display_quote(std::string_view key) const;
    ui::Element quote_row(std::size_t index, const std::string& key, bool selected, bool currency_line);

    // panel/watchlist.cpp: the "Mi lista" page
    ui::Element market(ui::Window&);
    ui::Element currency_selector(bool all_crypto);

    // panel/editor.cpp: the list editor page and its rows
    ui::Element editor(ui::Window&);
    // A row of the draft list at its position, a search candidate already in the draft, or one
    // to add (the Enter candidate when `enter` is set).
    ui::Element edit_row(const std::string& key, EditRowKind, std::size_t position = 0, bool enter = false);
    // panel/activity.cpp: the "Movimientos" page
    ui::Element activity_page();
    ui::Element activity(); // the list of `recent`, in its order
    ui::Element activity_row(std::size_t index, const watcher::RecentActivity&);

    // mac_menu.cpp
    void sync_tray(); // rebuilds the menu from tray_state

    // The parts below are plain members: every subsystem reads and changes them.
    ui::Window* window = nullptr;
    void* view = nullptr; // the native window handle the native layer knows the window by
    PetClocks clocks;
    desktop::Desktop desktop;
    std::optional<Instant> click_deadline;
    bool double_press = false;
    bool open_quietly = false;       // the panel the next action opens leaves the keyboard where it is
    bool hot_key_notice_due = false; // the panel's next opening says the hot key is taken
    std::optional<Instant> finished_at;
    std::optional<std::pair<std::uint8_t, Instant>> reaction; // mood, start
    bool follow_scheduled = false;
    bool panel_open = false;
    bool glass = false;
    std::int64_t session_minute = 0;
    Instant pointer_polled{};
    Instant started{};
    // The entry's caret blink: one timer repaints the text canvas at the end of each phase for
    // as long as the latest tree shows the entry with a blinking caret.
    struct CaretBlink {
        bool armed = false;      // the timer runs
        bool wanted = false;     // focused, nothing selected, motion on
        std::uint64_t build = 0; // the window's tree that showed the entry last, by its build count
        Instant from{};          // the phases count from here
        ui::Bounds area;         // the text canvas in that tree
    } caret;
    clicks::FrameKey frame_key; // inputs of the last poll; mood none before the first
    mascot::Pose frame_pose;    // the pose shown
    // What the pose shown was first seen with: its frame is drawn from these when the sprite
    // paints and no picture of that pose is kept.
    struct FrameInputs {
        std::uint8_t mood = mascot::mood::busy;
        std::uint64_t time = 0;
        std::int8_t look_x = 0, look_y = 0, dock = 0;
        std::uint8_t badge = 0;
    } frame_inputs;
    desktop::SpriteCache sprites;
    tray::Palette palette = tray::light_palette; // chosen afresh on every render
    bool refreshing = true;
    book_saves::BookSaves saves = book_saves::BookSaves::make();
    bool home_failure_told = false;    // the failed save of the mascot's place was told
    std::optional<Instant> save_retry; // when what a failed save left owed to the disk is written again
    std::optional<alert_demo::AlertDemo> demo;
    PanelPage page = PanelPage::Watchlist;
    runtime::Sender<Action> action_sender; // kept for the notification responses

    // Members that own resources, declared in reverse of their release order: C++ destroys
    // the last declared first, so the focus goes back first and the menu handle last.
    std::optional<tray::mac::Handle> tray; // none without widgets: the menu gestures only cancel clicks
    tray::State tray_state;
    runtime::Receiver<Action> actions;
    runtime::Receiver<watcher::Event> watcher_events;
    runtime::Sender<watcher::Command> watcher;
    std::vector<watcher::RecentActivity> recent;
    std::optional<watcher::Account> account;
    std::optional<std::string> status_error;
    std::vector<watcher::Quote> quotes;
    runtime::Receiver<voice::Input> voice_events;
    voice::Handle voice;
    interactions::Workspace workspace;
    purchase::Purchase purchase;
    favorite_sync::FavoriteSync favorite_sync;
    panel::favorites::Manager favorites;
    prices::Prices prices;
    history::History history;
    book::Book book;
    std::optional<market::Session> session;
    ui::FocusHandle focus;
    // The period menu's entries, in the menu's order, and its trigger: keys move the focus
    // between them while the menu is open.
    std::array<ui::FocusHandle, 4> period_focus;
    ui::FocusHandle period_trigger;

private:
    // How callbacks reach the Pet without outliving it: the Reach forgets the Pet as the Pet
    // goes, so a callback that runs later finds no Pet and does nothing. Every tree render()
    // builds keeps the shared Reach, so the listeners of a tree hold only a pointer to it:
    // that and a small body fit inside std::function, which then allocates nothing for the
    // few hundred controls of a long list. A callback kept by the window or anything else
    // outside a tree (a timer, a next-frame callback) holds the shared Reach itself.
    struct Reach {
        Pet* pet;
    };
    struct Reaching { // forgets the Pet as the Pet goes
        std::shared_ptr<Reach> reach;
        ~Reaching() { reach->pet = nullptr; }
        Reach* get() const { return reach.get(); }
    };
    Reaching m_reach{std::make_shared<Reach>(this)};
    // Released first, while the book and the desktop are still there: hands the writer what a
    // failed save left owed to the disk, for one more try as the app ends.
    struct SavesAtEnd {
        Pet& pet;
        ~SavesAtEnd();
    } m_saves_at_end{*this};
    // A callback for a tree render() builds: runs body(pet, arguments...) while the Pet lives.
    template <class Body> auto tree_listener(Body body) const {
        return [reach = m_reach.get(), body = std::move(body)](auto&&... arguments) {
            if (Pet* pet = reach->pet) body(*pet, arguments...);
        };
    }
    // saving.cpp
    void settle_book_save(book_saves::Settled, ui::Window&);
    void settle_list(book_saves::NewList, bool written);
    void tell_home_save(ui::Window&);
    void retry_saves();
    // alert_creation.cpp: a new rule on disk joins the book
    void finish_alert(book_saves::NewRule);
    // pet.cpp
    void take_voice_input(voice::Input, ui::Window&);
    void hot_key_taken(ui::Window&); // tells the user once, over all starts
    bool accept_gesture(const interactions::GestureQuote&, std::string_view symbol, std::uint32_t millionths);
    void finished_timer(ui::Window&);
    void take_alert_thumb(ui::Window&); // a thumbs-up seen by the alert camera
    void alert_camera(bool on);
    void market_session();
    void take_focus(ui::Window&);
    void start_main_loop(ui::Window&);
    // app_actions.cpp: what Pet::action carries out itself, by concern; the rest goes to interact
    void carry_out(const Action&, ui::Window&);
    void show_panel(); // the mascot shown and its panel open, on the page it was on
    void open_on(PanelPage);
    struct WindowActions;
    struct SettingActions;
    struct WatchlistActions;
    struct DemoActions;
    struct PageRoutes;
    // interactions.cpp: interact's handlers, by page
    struct PanelActions;
    struct ListEditorActions;
    struct AlertActions;
    struct SimulationActions;
    struct NoticeOnly;      // the actions interact only clears the notice for, by name
    void discard_gesture(); // a camera simulation being shown ends, its queued results dropped
    void review_real_order();
    void enter(ui::Window&);
    // panel/favorites.cpp
    void name_favorite_list();
    void add_favorite_ticker();
    void review_favorites();
    // panel/favorites_view.cpp
    ui::Element favorite_bar(std::string back, std::string title);
    ui::Element favorite_caption(std::string text);
    ui::Element favorite_control(std::string label, std::string accessible, Action::Favorite); // the caller ids it
    ui::Element favorite_item(const favorite_sync::Item&, panel::favorites::ItemKind);
    ui::Element favorite_wait(std::string title, std::string text, bool cancellable);
    ui::Element favorite_problem(std::string title, std::string text, std::string button_label);
    ui::Element favorite_lists(std::size_t index);  // one broker list's row
    ui::Element favorite_ticker(std::size_t index); // one market's segment
    ui::Element favorite_confirm();
    ui::Element favorite_choice();
    ui::Element favorite_naming();
    ui::Element favorite_adding();
    ui::Element favorite_changes();
    ui::Element favorite_review();
    // panel/composer.cpp
    ui::Element market_hours();
    ui::Element notice();
    ui::Element tabs();
    ui::Element page_body(ui::Window&);
    // panel/controls.cpp
    void send_counted(const Action&, const ui::ClickEvent&, ui::Window&); // counts pointer page flips
    // Makes the element clickable with that look; a click runs body(pet, click, window) while the
    // Pet lives. The rows of the long lists keep their body small (panel::small_listener, with
    // the listener's own pointer) so that their listeners allocate nothing.
    template <class Body>
    requires std::invocable<const Body&, Pet&, const ui::ClickEvent&, ui::Window&> ui::Element&
    clickable(ui::Element& e, panel::Clickable look, Body body) {
        clickable(e, std::move(look));
        e.on_click(tree_listener(std::move(body)));
        return e;
    }
    ui::Element& clickable(ui::Element&, panel::Clickable, Action); // a click sends the action, counted
    ui::Element& clickable(ui::Element&, panel::Clickable);         // the look alone: the element's own listeners act
    void hand_back_focus(ui::Element&);
    std::string control_label(const std::string& label, const Action&) const;
    ui::Element labelled_control(std::string label, Action, bool selected, bool disabled, bool tab);
    // panel/alert_views.cpp
    ui::Element alerts_empty_state() const;
    ui::Element alert_row(std::size_t index);
    // panel/watchlist.cpp
    ui::Element period_control(const std::string& period);
    ui::Element card(const std::string& period);
    ui::Element period_menu(bool all_crypto);
    bool browse_period(const ui::KeyEvent&, ui::Window&); // while the period menu is open
    // panel/entry.cpp: the entry's pieces
    struct EntryCanvas; // what the text canvas shows and what its last paint worked out
    std::shared_ptr<EntryCanvas> entry_canvas(std::string placeholder) const;
    ui::PrepaintStep entry_blink(std::shared_ptr<EntryCanvas>) const;
    void select_by_pointer(ui::Element& field, std::shared_ptr<EntryCanvas>);
    // panel/editor.cpp: an edit row's pieces
    ui::Element reorder_handle(const std::string& key, const std::string& ticker);
    void reorder_by_drag(ui::Element& row, const std::string& key, std::size_t position);
    ui::Element edit_toggle(const std::string& key, const std::string& ticker, EditRowKind);
    // panel/alert_popup.cpp: the popup's frame, which moves the window
    ui::Element demo_frame(const alert_demo::AlertDemo&);
    // panel/activity.cpp
    ui::Element activity_notice(); // why there is nothing to list
    // clicks.cpp
    void press_sprite(const ui::MouseEvent&, ui::Window&);
    void open_menu_at_pointer();
    void request_follow(ui::Window&);
    desktop::Point screen_point(const ui::MouseEvent&) const;
};

// The panel notice of a change shown that is not on disk.
inline constexpr std::string_view unsaved_notice = "No pude guardar los cambios.";

// The text of the market line, "Horario de Wall Street no disponible" without a session.
std::string market_text(const std::optional<market::Session>&);

// The action a response to the notification of that identifier asks for.
Action notification_action(std::string_view identifier);

// The alert demo's side asked for on the command line: true buy, false sell.
std::optional<bool> demo_switch(const std::vector<std::string>& arguments);

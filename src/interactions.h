// The command values every source sends to Pet::action, the panel's pages, and the
// transient state of the panel's entry and forms. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include "platform/decimal/decimal.h"
#include "src/book.h"
#include "src/history.h"
#include "src/text_field.h"
#include "src/tray.h"

enum class PanelPage : std::uint8_t {
    Watchlist,
    Activity,
    Alerts,
    ListEditor,
    Favorites,
    Chat,
    AlertForm,
    AlertPicker,
    Simulation,
    Purchase,
    SimulationReview,
    SimulationConfirmed,
};

// The pages of a trade, practice or real: they belong to one way of trading, so changing it,
// or pausing the prices they need, leaves them.
constexpr bool is_simulation_page(PanelPage page) {
    return page >= PanelPage::Simulation && page <= PanelPage::SimulationConfirmed;
}

enum class FavoriteAction : std::uint8_t {
    Open,
    Retry,
    ChooseList,
    NewList,
    Continue,
    AddByTicker,
    ChooseMarket,
    Include,
    IncludeAll,
    Remove,
    Discard,
    Review,
};

struct Action {
    // One line an action: the list reads as the table it is.
    // clang-format off
    struct Favorite { FavoriteAction action; std::size_t index = 0; };
    struct OpenWatchlist {};
    struct OpenActivity {};
    struct OpenAlerts {};
    struct DemoAlert { bool buy; };
    struct DemoToggle {};
    struct DemoReview { bool buy; };
    struct DemoConfirm {};
    struct DemoQuantity { std::int32_t delta; };
    struct OpenChat {};
    struct SubmitChat {};
    struct EditList {};
    struct AddSymbol {};
    struct SaveList {};
    struct SetAdding { bool on; };
    struct ClearInput {};
    struct StepQuantity { std::int32_t step; };
    struct Back {};
    struct NewAlert {};
    struct PickAlertInstrument {};
    struct ChooseAlertInstrument { std::size_t index; };
    struct SetAlertCurrency { bool usd; };
    struct ToggleMetricMenu {};
    struct StepAlertTarget { std::int32_t percent; };
    struct SetAlertMetric { book::Metric metric; };
    struct SetAlertDirection { bool above; };
    struct SaveAlert {};
    struct RemoveAlert { std::size_t index; };
    struct ToggleDividends {};
    struct Simulate { bool buy; };
    struct SetPractice { bool on; };
    struct ReviewOrder {};
    struct ConfirmSimulation {};
    struct StartGestures {};
    struct GestureTrade { bool buy; };
    struct Dock { std::uint8_t side; }; // 0 left, 1 right, 2 free
    struct TogglePanel {};
    struct ToggleVisible {};
    struct ToggleReduceMotion {};
    struct TogglePause {};
    struct Refresh {};
    struct SelectRow { std::size_t index; };
    struct SetTheme { tray::Theme theme; };
    struct SetCurrency { bool usd; };
    struct TogglePeriodMenu {};
    struct SetRange { history::Range range; };
    struct Quit {};
    // clang-format on

    std::variant<Favorite, OpenWatchlist, OpenActivity, OpenAlerts, DemoAlert, DemoToggle, DemoReview, DemoConfirm,
                 DemoQuantity, OpenChat, SubmitChat, EditList, AddSymbol, SaveList, SetAdding, ClearInput, StepQuantity,
                 Back, NewAlert, PickAlertInstrument, ChooseAlertInstrument, SetAlertCurrency, ToggleMetricMenu,
                 StepAlertTarget, SetAlertMetric, SetAlertDirection, SaveAlert, RemoveAlert, ToggleDividends, Simulate,
                 SetPractice, ReviewOrder, ConfirmSimulation, StartGestures, GestureTrade, Dock, TogglePanel,
                 ToggleVisible, ToggleReduceMotion, TogglePause, Refresh, SelectRow, SetTheme, SetCurrency,
                 TogglePeriodMenu, SetRange, Quit>
        v;

    template <class T> Action(T value) : v(std::move(value)) {}
    template <class T> bool is() const { return std::holds_alternative<T>(v); }
    template <class T> const T* get() const { return std::get_if<T>(&v); }
};

namespace interactions {

// A visitor for Action::v made of handler groups, each with operator() for the actions it
// takes. A generic lambda among them takes the actions no group names: an exact overload wins.
template <class... Handlers> struct Overload : Handlers... { using Handlers::operator()...; };

// One simulated order; decimals compare by value, so 1.5 equals 1.50.
struct Estimate {
    std::string key;
    std::string currency;
    std::string total;
    decimal::Decimal quantity;
    decimal::Decimal price;
    bool buy;
    friend bool operator==(const Estimate&, const Estimate&) = default;
};

// The quote a camera gesture simulation was started with.
struct GestureQuote {
    std::string key;
    std::string currency;
    decimal::Decimal price;
    bool buy;
    friend bool operator==(const GestureQuote&, const GestureQuote&) = default;
};

constexpr std::uint8_t unset = 255;

struct Workspace {
    std::string input; // the panel's one entry
    text_field::Cursor cursor;
    std::string message; // the panel notice; empty means none
    std::vector<std::string> draft;
    std::string stash; // the entry text put aside while the picker borrows the entry
    std::optional<std::string> form_key;
    std::optional<std::pair<std::string, decimal::Decimal>> limit_price;
    std::optional<Estimate> estimate;
    std::optional<std::string> alert_bubble;
    std::optional<GestureQuote> gesture;
    std::vector<std::string> catalog;
    std::vector<std::string> crypto_symbols;
    std::optional<decimal::Decimal> portfolio_return;
    std::uint64_t page_flips = 0;
    bool adding = false;
    bool click_opened = false;
    bool period_menu = false;
    bool partial = false;
    bool no_broker_list = false;
    bool select_all = false;
    bool metric_menu = false;
    bool metric_menu_by_pointer = false;
    bool alert_usd = false;
    bool direction_set = false;
    bool picker = false;
    bool alert_above = false;
    bool side = false; // true buy
    bool listening = false;
    book::Metric alert_metric{};
    std::uint8_t metric_highlight = unset;
    std::uint8_t alert_origin = unset; // a PanelPage, or unset

    text_field::Entry entry() { return {input, cursor, select_all}; }
    void empty_entry() {
        input.clear();
        select_all = false;
    }
    // The alert form's target starts over: empty, rising, its direction following what is typed.
    void reset_alert_target() {
        alert_above = true;
        direction_set = false;
        empty_entry();
    }
};

// The field kind of the entry on a page, none where keys do not edit it.
std::optional<text_field::Kind> field_kind(PanelPage, bool naming_list, bool adding_ticker);

} // namespace interactions

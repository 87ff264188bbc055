// The handling behind the dispatcher: the panel's editing state, the simulation pages,
// and the keyboard.
#include "src/interactions.h"

#include <algorithm>
#include "native/event_queue.h"
#include "native/gesture.h"
#include "native/window.h"
#include "src/alerts.h"
#include "src/catalog.h"
#include "src/main.h"
#include "src/simulation_quantity.h"
#include "src/strings.h"
#include "src/voice.h"

namespace interactions {

// The kind decides how text_field::edit treats what is typed. No kind means the page has no entry,
// and key() then leaves the keystroke alone. On the favorites page naming a list wins over adding
// a ticker, though key() derives both flags from one stage and so never sets both.
std::optional<text_field::Kind> field_kind(PanelPage page, bool naming_list, bool adding_ticker) {
    switch (page) {
    case PanelPage::Chat: return text_field::Kind::FreeText;
    case PanelPage::ListEditor:
    case PanelPage::AlertPicker: return text_field::Kind::Symbol;
    case PanelPage::AlertForm:
    case PanelPage::Simulation: return text_field::Kind::Amount;
    case PanelPage::Favorites:
        if (naming_list) return text_field::Kind::Name;
        if (adding_ticker) return text_field::Kind::Symbol;
        return std::nullopt;
    default: return std::nullopt;
    }
}

} // namespace interactions

namespace {

// Another quantity, side or review ends a camera simulation being shown.
bool ends_gesture(const Action& a) {
    return a.is<Action::StepQuantity>() || a.is<Action::Simulate>() || a.is<Action::ReviewOrder>();
}

// A whole number of units above what an order may hold, as a 24-digit quantity.
bool beyond_orders(std::string_view input) {
    // Picks between two messages in review_real_order: 1001 is a whole number but too many, while
    // 1000 is not above the limit, and a thousand and a half has a fraction, so both of those
    // would get the message about whole positive numbers.
    auto typed = book::number(input);
    return typed && typed->normalized().scale() == 0 && *typed > decimal::Decimal(1000);
}

} // namespace

// Going back a page, the entry's clear button and the watchlist's rows.
struct Pet::PanelActions {
    Pet& pet;

    void operator()(const Action::Back&) {
        switch (pet.page) {
        case PanelPage::Chat: return pet.navigate(PanelPage::Alerts);
        case PanelPage::AlertForm:
            // alert_origin holds the page that NewAlert stored as a number; while it is unset the
            // form goes back to the alerts page.
            return pet.navigate(pet.workspace.alert_origin == interactions::unset
                                    ? PanelPage::Alerts
                                    : static_cast<PanelPage>(pet.workspace.alert_origin));
        case PanelPage::AlertPicker: return pet.close_picker();
        case PanelPage::Simulation: return back_from_simulation();
        case PanelPage::Purchase: return back_from_purchase();
        case PanelPage::SimulationReview:
            // The page is set directly, without navigate, and the reviewed estimate is dropped, so
            // ConfirmSimulation has nothing to compare with until ReviewOrder makes a new one.
            pet.page = PanelPage::Simulation;
            pet.workspace.estimate.reset();
            return;
        default: return pet.navigate(PanelPage::Watchlist);
        }
    }

    void operator()(const Action::ClearInput&) { pet.workspace.empty_entry(); }

    void operator()(const Action::SelectRow& v) {
        if (v.index >= pet.book.keys.size()) return;
        pet.book.selected = pet.book.keys[v.index];
        pet.persist();
    }

    // A real order's limit price goes back to its quantity, selected for editing.
    void back_from_simulation() {
        // Taking the quantity out returns review_real_order to its first step. With 5 units stored
        // and a limit being typed, the first Back shows the 5 again and stays on the page; a
        // second Back finds no quantity and leaves for the watchlist.
        auto quantity = std::exchange(pet.purchase.quantity, std::nullopt);
        if (!quantity) return pet.navigate(PanelPage::Watchlist);
        pet.workspace.input = quantity->text();
        pet.workspace.select_all = true;
    }

    // An order not yet sent goes back to the form, its quantity kept.
    void back_from_purchase() {
        const auto& stage = pet.purchase.stage;
        // In any stage other than these three the order is left as it is and just the page
        // changes.
        if (!stage.is<purchase::Stage::Estimating>() && !stage.is<purchase::Stage::Review>() &&
            !stage.is<purchase::Stage::Failed>())
            return pet.navigate(PanelPage::Watchlist);
        // Copied before discard and put back after it, so the quantity survives whatever discard
        // resets. As it is set, the form's next review reads the entry as a limit price.
        auto kept = pet.purchase.quantity;
        pet.purchase.discard();
        pet.purchase.quantity = kept;
        pet.page = PanelPage::Simulation;
    }
};

// The list editor's: opening it, the search and saving.
struct Pet::ListEditorActions {
    Pet& pet;

    void operator()(const Action::EditList&) { open(false); }
    void operator()(const Action::AddSymbol&) { open(true); }
    void operator()(const Action::SaveList&) { pet.save_local_list(); }

    void operator()(const Action::SetAdding& v) {
        pet.workspace.adding = v.on;
        pet.workspace.input.clear();
    }

    // A draft of the list starts as the editor opens and lasts while it stays open.
    void open(bool adding) {
        // AddSymbol also arrives while the editor is open, from Ctrl+F for one. Copying the keys
        // outside this check would then throw away the instruments that enter() has added to the
        // draft.
        if (pet.page != PanelPage::ListEditor) {
            pet.navigate(PanelPage::ListEditor);
            pet.workspace.draft = pet.book.keys;
        }
        (*this)(Action::SetAdding{adding});
    }
};

// The alert form's, its instrument picker's and the alerts page's.
struct Pet::AlertActions {
    Pet& pet;

    void operator()(const Action::NewAlert&) {
        // Read before navigate changes the page. A start from anything but the watchlist counts as
        // coming from the alerts page.
        auto origin = pet.page == PanelPage::Watchlist ? PanelPage::Watchlist : PanelPage::Alerts;
        pet.navigate(PanelPage::AlertForm);
        auto& workspace = pet.workspace;
        workspace.alert_origin = static_cast<std::uint8_t>(origin);
        workspace.alert_metric = book::Metric::Price;
        workspace.alert_usd = pet.book.usd;
        workspace.reset_alert_target();
    }

    // The picker borrows the entry for its search.
    void operator()(const Action::PickAlertInstrument&) {
        // The menu has to close first: key() ignores typing while it is open, so the search could
        // not be typed. The target typed so far waits in the stash until choose_alert_instrument
        // or close_picker puts it back.
        pet.workspace.metric_menu = false;
        pet.workspace.stash = std::exchange(pet.workspace.input, {});
        pet.page = PanelPage::AlertPicker;
    }

    void operator()(const Action::ChooseAlertInstrument& v) { pet.choose_alert_instrument(v.index); }

    // Only a price of a peso instrument has a currency to choose.
    void operator()(const Action::SetAlertCurrency& v) {
        auto& workspace = pet.workspace;
        const auto& key = pet.form_key();
        // Choosing the currency already in use stops here too, which keeps a target the user has
        // typed.
        if (workspace.alert_metric != book::Metric::Price || alerts::native_currency(key) != "ARS" ||
            v.usd == workspace.alert_usd)
            return;
        workspace.alert_usd = v.usd;
        workspace.reset_alert_target();
    }

    void operator()(const Action::ToggleMetricMenu&) {
        auto& workspace = pet.workspace;
        workspace.metric_menu = !workspace.metric_menu;
        workspace.metric_highlight = interactions::unset;
        workspace.metric_menu_by_pointer = false;
    }

    void operator()(const Action::SetAlertMetric& v) {
        auto& workspace = pet.workspace;
        // Closed before the comparison, so that picking the current metric still closes the menu
        // while the typed target stays. Where the metric or currency does change,
        // reset_alert_target is called after the change.
        workspace.metric_menu = false;
        if (v.metric == workspace.alert_metric) return;
        workspace.alert_metric = v.metric;
        workspace.reset_alert_target();
    }

    // A price target steps by a percentage of the value, and the direction follows the step.
    void operator()(const Action::StepAlertTarget& v) {
        auto& workspace = pet.workspace;
        if (workspace.alert_metric != book::Metric::Price) return;
        // The step starts from the instrument's value and not from the entry, so pressing the same
        // step twice gives the same target while the value stands still; steps do not add up.
        const auto value = pet.alert_value();
        const auto stepped = value ? alerts::offset_price(*value, v.percent) : std::nullopt;
        if (!stepped) {
            workspace.message = "Ingresá el precio objetivo a mano.";
            return;
        }
        workspace.input = book::local(*stepped);
        workspace.cursor.anchor = workspace.cursor.head = workspace.input.size();
        workspace.alert_above = v.percent > 0;
        // The direction was derived, not chosen, so key() may derive it again when the user edits
        // the stepped target.
        workspace.direction_set = false;
        workspace.select_all = true;
    }

    void operator()(const Action::SetAlertDirection& v) {
        pet.workspace.alert_above = v.above;
        pet.workspace.direction_set = true;
    }

    void operator()(const Action::SaveAlert&) { pet.save_alert(); }

    void operator()(const Action::RemoveAlert& v) {
        auto& book = pet.book;
        // An index past the end is ignored, since erasing there would be undefined.
        if (v.index >= book.alerts.size()) return;
        book.alerts.erase(book.alerts.begin() + static_cast<std::ptrdiff_t>(v.index));
        // The symbols are collected after the erase, so the watcher's new list comes from the book
        // without this alert.
        pet.watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(std::nullopt)}});
        pet.workspace.alert_bubble.reset();
        pet.persist();
    }

    void operator()(const Action::ToggleDividends&) {
        pet.book.dividends = !pet.book.dividends;
        pet.persist();
    }
};

// The simulation page's: the side, the quantity and the review of a practice or real order.
struct Pet::SimulationActions {
    Pet& pet;

    void operator()(const Action::Simulate& v) {
        auto& workspace = pet.workspace;
        // Refused before the page or the side changes, so a sale asked for while real orders are
        // on leaves the form as it was.
        if (!v.buy && !pet.tray_state.practice) {
            workspace.message = "Desactivá el envío de órdenes para calcular una venta.";
            return;
        }
        // The entry starts at 1 just when the page opens. Switching between buying and selling on
        // the open page keeps the quantity already typed.
        if (pet.page != PanelPage::Simulation) {
            pet.navigate(PanelPage::Simulation);
            workspace.input = "1";
            workspace.select_all = true;
        }
        workspace.side = v.buy;
    }

    void operator()(const Action::StepQuantity& v) {
        // With real orders the same entry may hold a limit price instead of a quantity, so
        // stepping is limited to practice.
        if (pet.page != PanelPage::Simulation || !pet.tray_state.practice) return;
        auto stepped = interactions::SimulationQuantity::adjust(pet.workspace.input, v.step);
        if (!stepped) return;
        pet.workspace.input = interactions::SimulationQuantity::entry(*stepped);
        pet.workspace.select_all = true;
    }

    void operator()(const Action::ReviewOrder&) {
        if (pet.page != PanelPage::Simulation) return;
        if (!pet.tray_state.practice) return pet.review_real_order();
        // The estimate is kept as the user is shown it, because ConfirmSimulation later compares a
        // fresh one with it. Paused quotes are refused here and again at the confirmation.
        auto made = pet.estimate();
        if (!made || pet.tray_state.paused) {
            pet.workspace.message = "Revisá la cantidad y el precio disponible.";
            return;
        }
        pet.workspace.estimate = std::move(made);
        pet.page = PanelPage::SimulationReview;
    }

    // The practice trade is confirmed only at the price it was reviewed at.
    void operator()(const Action::ConfirmSimulation&) {
        if (pet.page != PanelPage::SimulationReview || !pet.tray_state.practice) return;
        // Made again from the current quote and entry. If 2 units were reviewed at 100 and the
        // quote is now 101, the two estimates differ and the user returns to the form to review
        // once more.
        auto now = pet.estimate();
        const auto& reviewed = pet.workspace.estimate;
        if (pet.tray_state.paused || !reviewed || !now || *now != *reviewed) {
            pet.page = PanelPage::Simulation;
            pet.workspace.message = "Cambió la cotización. Revisá el importe.";
            return;
        }
        pet.page = PanelPage::SimulationConfirmed;
        pet.react(mascot::mood::heart);
    }
};

// The actions interact takes no further than clearing the notice. The chat's send off the chat
// page, which is the one way here, and the actions Pet::action carries out itself (Quit first of
// all), which come here only when passed on by hand. They are named one by one, so that a new
// Action does not compile until it has a handler or is listed here.
struct Pet::NoticeOnly {
    // clang-format off
    void operator()(const Action::SubmitChat&) const {}
    void operator()(const Action::Favorite&) const {}
    void operator()(const Action::OpenWatchlist&) const {}
    void operator()(const Action::OpenActivity&) const {}
    void operator()(const Action::OpenAlerts&) const {}
    void operator()(const Action::DemoAlert&) const {}
    void operator()(const Action::DemoToggle&) const {}
    void operator()(const Action::DemoReview&) const {}
    void operator()(const Action::DemoConfirm&) const {}
    void operator()(const Action::DemoQuantity&) const {}
    void operator()(const Action::OpenChat&) const {}
    void operator()(const Action::SetPractice&) const {}
    void operator()(const Action::StartGestures&) const {}
    void operator()(const Action::GestureTrade&) const {}
    void operator()(const Action::Dock&) const {}
    void operator()(const Action::TogglePanel&) const {}
    void operator()(const Action::ToggleVisible&) const {}
    void operator()(const Action::ToggleReduceMotion&) const {}
    void operator()(const Action::TogglePause&) const {}
    void operator()(const Action::Refresh&) const {}
    void operator()(const Action::SetTheme&) const {}
    void operator()(const Action::SetCurrency&) const {}
    void operator()(const Action::TogglePeriodMenu&) const {}
    void operator()(const Action::SetRange&) const {}
    void operator()(const Action::Quit&) const {}
    // clang-format on
};

// The order matters: the old gesture and the old message go before the handler runs, so a message
// the handler sets stays visible. The gesture ends even when the handler then refuses the action,
// as StepQuantity does outside the simulation page.
void Pet::interact(const Action& a) {
    if (ends_gesture(a)) discard_gesture();
    workspace.message.clear();
    // The handlers are built for this one call and hold just a reference to the pet, so anything
    // that must outlast an action belongs in Pet.
    std::visit(interactions::Overload{PanelActions{*this}, ListEditorActions{*this}, AlertActions{*this},
                                      SimulationActions{*this}, NoticeOnly{}},
               a.v);
}

// Does nothing when no gesture is recorded, so interact and start_gestures call it without asking
// first.
void Pet::discard_gesture() {
    if (!workspace.gesture) return;
    workspace.gesture.reset();
    pet_discard_gesture();
}

// Runs twice for one order, with one entry for both numbers; purchase.quantity tells the steps
// apart. The first call reads 5, stores it and puts a proposed limit in the entry. The second
// reads that limit, edited or not, builds the order and moves to the purchase page. Selling is
// refused, as the side must be buy.
void Pet::review_real_order() {
    const auto* quote = selected();
    if (!purchase_ready() || !workspace.side) {
        workspace.message = "Revisá la cuenta y el instrumento.";
        return;
    }
    if (!purchase.quantity) {
        auto quantity = interactions::order_quantity(workspace.input);
        if (!quantity) {
            workspace.message = beyond_orders(workspace.input) ? "Ingresá hasta 1.000 unidades."
                                                               : "Ingresá una cantidad entera positiva.";
            return;
        }
        purchase.quantity = *quantity;
        // The buy price is preferred, then the general price. With neither the entry is left empty
        // for the user to fill in.
        auto proposed = quote->buy ? quote->buy : quote->price;
        workspace.input = proposed ? book::local(*proposed) : std::string();
        workspace.select_all = true;
        return;
    }
    // A refused limit leaves the quantity stored, so the next attempt reads the entry as a price
    // again and not as a number of units.
    auto order = purchase_order();
    if (!order) {
        workspace.message = "Ingresá un precio límite positivo.";
        return;
    }
    page = PanelPage::Purchase;
    purchase.estimate(std::move(*order));
}

// Takes the entry for the limit price, so it is meaningful once review_real_order has stored the
// quantity and replaced the entry's text. The order's own valid() has the last word.
std::optional<purchase::Order> Pet::purchase_order() const {
    const auto* quote = selected();
    if (!quote || !purchase.quantity) return std::nullopt;
    auto limit = book::number(workspace.input);
    if (!limit) return std::nullopt;
    purchase::Order order{quote->symbol, quote->market, quote->currency, *purchase.quantity, limit->normalized()};
    if (!order.valid()) return std::nullopt;
    return order;
}

void Pet::choose_alert_instrument(std::size_t index) {
    // The candidates follow the search text, which the stash is about to replace.
    const auto candidates = alert_candidates();
    if (index >= candidates.size()) return;
    const std::string chosen = candidates[index];
    // The flag is cleared as it is read, so the next visit to the picker counts as an ordinary one
    // unless it is set again.
    const bool spoken = std::exchange(workspace.picker, false);
    workspace.input = std::exchange(workspace.stash, {});
    workspace.cursor.anchor = workspace.cursor.head = workspace.input.size();
    page = PanelPage::AlertForm;
    const bool quoted = std::any_of(quotes.begin(), quotes.end(), [&](const auto& q) { return q.key() == chosen; });
    // Without a quote there is no price to show, so the watcher is given a symbol list made with
    // the chosen instrument, before any alert for it is saved.
    if (!quoted) watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(chosen)}});
    // A spoken alert keeps the target that came out of the stash, selected for editing. Unless a
    // direction was given it follows the target: 90 against a value of 100 means below, and 100
    // against 100 means above.
    if (spoken) {
        workspace.form_key = chosen;
        workspace.message.clear();
        workspace.select_all = !workspace.input.empty();
        const auto target = book::number(workspace.input);
        const auto value = alert_value();
        if (!workspace.direction_set && target && value) workspace.alert_above = !(*target < *value);
        return;
    }
    // Picking the same instrument again keeps the target just restored from the stash; a different
    // one makes that target meaningless, so it is reset below. The comparison must come before
    // form_key is overwritten.
    if (chosen == form_key()) return;
    workspace.form_key = chosen;
    // A return with no value for the new instrument cannot be the metric, so the form falls back
    // to price.
    if (workspace.alert_metric == book::Metric::Return && !alert_value()) workspace.alert_metric = book::Metric::Price;
    workspace.reset_alert_target();
    workspace.cursor.anchor = workspace.cursor.head = 0;
}

// Leaving a spoken alert's picker ends on the alerts page. A picker opened from the form returns
// there, with the target that PickAlertInstrument set aside.
void Pet::close_picker() {
    if (workspace.picker) {
        navigate(PanelPage::Alerts);
        return;
    }
    workspace.input = std::exchange(workspace.stash, {});
    page = PanelPage::AlertForm;
}

// The form's own instrument goes before the watchlist's selection. The result refers into the
// workspace or the book, so copy it before changing either.
const std::string& Pet::form_key() const { return workspace.form_key ? *workspace.form_key : book.selected; }

// The pointer goes into quotes and holds until that container changes; it is null while the
// instrument has no quote.
const watcher::Quote* Pet::selected() const {
    const auto& key = form_key();
    for (const auto& quote : quotes)
        if (quote.key() == key) return &quote;
    return nullptr;
}

std::optional<watcher::Quote> Pet::simulation_quote() const {
    const auto* quote = selected();
    if (!quote) return std::nullopt;
    if (!workspace.limit_price) return *quote;
    // A spoken limit prices a practice trade of the form's instrument only.
    if (!tray_state.practice || !workspace.form_key) return std::nullopt;
    // The shared quote stays untouched: the limit goes into a copy, on both sides, so a limit of
    // 150 is the price whether the trade buys or sells.
    auto priced = *quote;
    priced.currency = workspace.limit_price->first;
    priced.buy = workspace.limit_price->second;
    priced.sell = workspace.limit_price->second;
    return priced;
}

std::optional<interactions::GestureQuote> Pet::gesture_quote() const {
    // These conditions belong to the gesture alone. estimate() does not ask them; ReviewOrder and
    // ConfirmSimulation check page, practice and pause themselves.
    if (!panel_open || page != PanelPage::Simulation || !tray_state.practice || tray_state.paused) return std::nullopt;
    auto quote = simulation_quote();
    if (!quote) return std::nullopt;
    auto price = interactions::side_price(*quote, workspace.side);
    if (!price) return std::nullopt;
    return interactions::GestureQuote{quote->key(), quote->currency, *price, workspace.side};
}

// Changes nothing and gives no result as soon as one part is missing. With the same quote, entry
// and side it comes out the same, which is what lets ConfirmSimulation compare two of them.
std::optional<interactions::Estimate> Pet::estimate() const {
    auto quote = simulation_quote();
    if (!quote) return std::nullopt;
    auto quantity = interactions::valid_quantity(workspace.input);
    if (!quantity) return std::nullopt;
    auto price = interactions::side_price(*quote, workspace.side);
    if (!price) return std::nullopt;
    auto total = interactions::SimulationQuantity::total(*quantity, *quote, workspace.side);
    if (!total) return std::nullopt;
    return interactions::Estimate{quote->key(), quote->currency, *total, *quantity, *price, workspace.side};
}

std::optional<decimal::Decimal> Pet::gesture_rate() const {
    if (!prices.mep || prices.mep->sell_price.negative() || prices.mep->sell_price.is_zero()) return std::nullopt;
    auto age = clocks.wall() - prices.mep->updated_at;
    // A rate stamped in the future is refused like one that is too old: if it is a second ahead of
    // the wall clock, its age is negative. An age of exactly max_mep_age still counts.
    if (age < zones::Instant::duration::zero() || age > prices::max_mep_age) return std::nullopt;
    return prices.mep->sell_price;
}

void Pet::start_gestures() {
    workspace.message.clear();
    auto started = gesture_quote();
    if (!started) {
        workspace.message = "Falta una cotización para esta operación.";
        return;
    }
    std::optional<decimal::Decimal> quantity;
    // Only a blank entry gets a computed quantity. Text that is not a valid quantity is reported,
    // never quietly replaced.
    auto typed = !strings::blank(workspace.input);
    if (typed) {
        quantity = interactions::valid_quantity(workspace.input);
        if (!quantity) {
            workspace.message = "Ingresá de 0,000001 a 1.000 con hasta 6 decimales.";
            return;
        }
    } else {
        quantity = interactions::SimulationQuantity::initial(started->price);
        if (!quantity) {
            workspace.message = "Con ese precio, ni 1.000 unidades alcanzan un centavo.";
            return;
        }
    }
    // Refusals above this point leave a gesture being shown alone. From here on the old one is
    // gone, even if the new one then fails to open.
    discard_gesture();
    auto quote = simulation_quote();
    if (!quote) return;
    // A valid quantity can still be worth too little: 0,000001 units at a price of 100 come to
    // 0,0001, less than a cent.
    if (!interactions::SimulationQuantity::total(*quantity, *quote, started->buy)) {
        workspace.message = "El total tiene que ser de al menos " + started->currency + " 0,01.";
        return;
    }
    // Within the range, 1000 units are 10^9 millionths: the mantissa fits 32 bits.
    auto millionths = static_cast<std::uint32_t>(quantity->rescale(6)->mantissa());
    auto opened =
        voice.gesture(*quote, started->price, millionths, started->buy, tray_state.reduce_motion, gesture_rate());
    if (!opened) {
        workspace.message = opened.error();
        return;
    }
    // Recorded once the card has opened. Setting it earlier would make root_key swallow the
    // keyboard after a failed start.
    workspace.gesture = std::move(started);
}

// The first taker wins: the gesture card, an open menu, the shortcuts, Tab, Escape and last the
// text entry through key(). Moving a step changes who gets a shared key such as Escape.
void Pet::root_key(const ui::KeyEvent& event, ui::Window& w) {
    // The card over the panel takes every key: its own buttons', or none.
    if (workspace.gesture) {
        w.stop_propagation();
        if (event.key == "escape") {
            discard_gesture();
            w.notify();
            return;
        }
        // Combinations with Control, Alt or Command are stopped all the same, but not handed to
        // the card.
        if (!event.modifiers.control && !event.modifiers.alt && !event.modifiers.command)
            pet_gesture_key(event.key.c_str(), event.modifiers.shift);
        return;
    }
    if (panel_open && workspace.metric_menu && browse_alert_metric(event.key, w)) {
        w.stop_propagation();
        return;
    }
    if (panel_open && workspace.period_menu && browse_period(event, w)) return;
    const auto& m = event.modifiers;
    // Only keys of a single character count as shortcuts, so Ctrl+Tab still moves the focus below.
    // Combinations not claimed here go to key() for text editing.
    if ((m.control || m.command) && text_field::characters(event.key) == 1) {
        if (event.key == "f" && panel_open && (page == PanelPage::Watchlist || page == PanelPage::ListEditor))
            return action(Action::AddSymbol{}, w);
        if (event.key == "k" && panel_open && page != PanelPage::Favorites && page != PanelPage::Purchase)
            return action(Action::OpenChat{}, w);
        if (event.key == "s" && panel_open && page == PanelPage::ListEditor) return action(Action::SaveList{}, w);
        return key(event, w);
    }
    if (event.key == "tab") {
        // The framework would move the focus once more for a Tab nobody stopped.
        w.stop_propagation();
        if (m.shift) w.focus_prev();
        else w.focus_next();
        return;
    }
    if (event.key == "escape" && panel_open) {
        // Escape undoes one layer at a time: from the alert picker it returns to the form, then to
        // the page the form was opened from, and there it closes the panel.
        if (workspace.metric_menu) return action(Action::ToggleMetricMenu{}, w);
        if (page == PanelPage::Watchlist || page == PanelPage::Activity || page == PanelPage::Alerts)
            return action(Action::TogglePanel{}, w);
        return action(Action::Back{}, w);
    }
    key(event, w);
}

void Pet::key(const ui::KeyEvent& event, ui::Window& w) {
    if (!panel_open || workspace.metric_menu) return;
    auto kind = interactions::field_kind(page, favorites.stage == FavoriteStage::NameList,
                                         favorites.stage == FavoriteStage::AddTicker);
    if (!kind) return;
    bool focused = focus.is_focused(w);
    text_field::Key k{
        .name = event.key,
        .character = event.character,
        .control = event.modifiers.control,
        .option = event.modifiers.alt,
        .shift = event.modifiers.shift,
        .command = event.modifiers.command,
        .character_input = false,
        .native_id = pet_key_down_id(),
    };
    auto outcome = text_field::edit(
        workspace.entry(), k, *kind, focused, clocks.steady(), [&w] { return w.read_clipboard(); },
        [](std::string_view text) { return book::number(text).has_value(); });
    // A key the entry does not want is left to propagate; past this line it is stopped, even if it
    // changed nothing.
    if (!outcome.consumed) return;
    w.stop_propagation();
    if (outcome.copied) w.write_clipboard(*outcome.copied);
    if (outcome.notice) {
        workspace.message = *outcome.notice;
        w.notify();
        return;
    }
    if (outcome.enter) return enter(w);
    if (!outcome.committed) return;
    if (outcome.changed) workspace.message.clear();
    // Until a direction is chosen, it follows the typed target: at or above the value rises.
    if (outcome.changed && page == PanelPage::AlertForm && !workspace.direction_set) {
        // Judged anew at each edit: with a value of 100, typing 1 and then 10 means below, and the
        // next 0 makes it 100 and turns it to above.
        const auto target = book::number(workspace.input);
        const auto value = alert_value();
        if (target && value) workspace.alert_above = *target >= *value;
    }
    // Typing works without clicking the entry first; the focus follows the text.
    if (!focused) take_focus(w);
    w.notify();
}

void Pet::enter(ui::Window& w) {
    switch (page) {
    case PanelPage::Chat: return action(Action::SubmitChat{}, w);
    case PanelPage::Favorites: return action(Action::Favorite{FavoriteAction::Continue}, w);
    case PanelPage::AlertPicker:
        // Enter accepts a sole match. With several it asks the user to choose, since the wrong
        // instrument would end up in the alert.
        if (alert_candidates().size() == 1) return action(Action::ChooseAlertInstrument{0}, w);
        workspace.message = "Elegí un instrumento de la lista.";
        break;
    case PanelPage::AlertForm: return action(Action::SaveAlert{}, w);
    case PanelPage::Simulation: return action(Action::ReviewOrder{}, w);
    case PanelPage::ListEditor:
        if (!workspace.input.empty()) {
            auto found = instrument_candidates(catalog::Book::Excluded);
            // Here the first match is taken even among several, as it goes just into the draft,
            // which SaveList saves. The entry is emptied for the next search; without a match the
            // text stays.
            if (!found.empty()) {
                workspace.draft.push_back(found.front());
                workspace.input.clear();
            }
        }
        break;
    default: break;
    }
    w.notify();
}

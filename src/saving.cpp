// Pet's saves of the book and of the mascot's place. They are written on the writer thread, so
// that no click waits on the disk, and what comes back is told at the next tick: a change shown
// at once (a setting, the selection, the place) says when its save failed, keeps saying so until
// it is on disk, and is written again every five seconds; a new rule and an edited list count
// only once they are on disk, and are given up with their own notice when they cannot be.
#include "src/main.h"

#include <cstdio>

namespace {

constexpr std::chrono::seconds save_retry_period{5};

} // namespace

void Pet::persist() { saves.save_change(book); }

void Pet::save_local_list(book_saves::ListFrom from) {
    if (workspace.draft.empty()) {
        workspace.message = "Elegí al menos un símbolo.";
        return;
    }
    saves.save_list(book, workspace.draft, from);
}

bool Pet::changes_unsaved() const { return saves.change_unsaved || desktop.home_unsaved->load(); }

void Pet::take_saves(ui::Window& w) {
    while (auto settled = saves.take()) settle_book_save(std::move(*settled), w);
    tell_home_save(w);
    if (!changes_unsaved() && workspace.message == unsaved_notice) {
        workspace.message.clear();
        w.notify();
    }
    retry_saves();
}

void Pet::settle_book_save(book_saves::Settled settled, ui::Window& w) {
    const bool given_up = !settled.written && (!settled.rules.empty() || settled.list);
    for (auto& added : settled.rules) {
        if (settled.written) finish_alert(std::move(added));
        else workspace.message = "No pude guardar la alerta. Volvé a intentar.";
    }
    if (settled.list) settle_list(std::move(*settled.list), settled.written);
    // A later save already on its way holds what was given up: the book shown goes after it.
    if (given_up && saves.in_flight()) saves.save(book);
    if (settled.change_failed && !given_up) workspace.message = unsaved_notice;
    if (settled.alert_state_failed) std::fputs("Could not save alert state\n", stderr);
    w.notify();
}

void Pet::settle_list(book_saves::NewList list, bool written) {
    const bool favorites = list.from == book_saves::ListFrom::Favorites;
    if (written) {
        const bool shown = page == PanelPage::ListEditor && workspace.draft == list.keys;
        book_saves::apply_list(book, std::move(list.keys));
        watcher.send(watcher::Command{watcher::Command::Symbols{book.symbols(std::nullopt)}});
        if (shown) navigate(PanelPage::Watchlist);
    } else {
        workspace.message = favorites ? "WEZ actualizado. Falta guardar la lista local."
                                      : "No pude guardar la lista. Conservé tus cambios para que reintentes.";
    }
    // After a favourites change the watcher polls at once, with the list it leaves.
    if (favorites && !tray_state.paused) watcher.send(watcher::Command{watcher::Command::Refresh{}});
}

// The place's save reports to Desktop::home_unsaved from the writer thread; its failure opens
// the panel once to say so.
void Pet::tell_home_save(ui::Window& w) {
    if (!desktop.home_unsaved->load()) {
        home_failure_told = false;
        return;
    }
    if (home_failure_told) return;
    home_failure_told = true;
    if (!panel_open) action(Action::OpenWatchlist{}, w);
    workspace.message = unsaved_notice;
    w.notify();
}

// From the first failure on, every five seconds until the disk has it all; a save of the book
// still on its way is not doubled.
void Pet::retry_saves() {
    const bool home_owed = desktop.home_unsaved->load();
    if (!saves.failed && !home_owed) {
        save_retry.reset();
        return;
    }
    const auto now = clocks.steady();
    if (!save_retry) save_retry = now + save_retry_period;
    if (now < *save_retry) return;
    save_retry = now + save_retry_period;
    if (saves.owed()) saves.save(book);
    if (home_owed) desktop.save_home();
}

Pet::SavesAtEnd::~SavesAtEnd() {
    while (pet.saves.take()) {} // outcomes that came back after the last tick
    if (pet.desktop.home_unsaved->load()) pet.desktop.save_home();
    if (pet.saves.owed()) pet.saves.save(pet.book);
}

// A Pet for the favourites tests: its own HOME and folders, an offscreen window, the watcher
// replaced by a channel the test reads, and a steady clock the test moves, which the
// favourites worker may read from its own thread.
#pragma once
#include <atomic>
#include "platform/files/writer.h"
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>
#include <gtest/gtest.h>
#include "src/main.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"
#include "tests/quotes.h"
#include "tests/watcher_stand_in.h"

struct FavoritePet : testing::Test {
    using Clock = std::chrono::steady_clock;
    std::filesystem::path home;
    std::shared_ptr<std::atomic<std::int64_t>> nanoseconds =
        std::make_shared<std::atomic<std::int64_t>>(std::int64_t{1000} * 3600 * 1'000'000'000);
    ui::Window* window = nullptr;
    std::optional<runtime::Receiver<watcher::Command>> commands; // what Pet sent the watcher
    std::unique_ptr<Pet> pet;
    int quiet_view = 0; // stands for the native window

    void SetUp() override { home = own_home("wez-favorites"); }
    void TearDown() override {
        pet.reset();
        remove_home(home);
    }

    Clock::time_point now() const { return Clock::time_point(std::chrono::nanoseconds(nanoseconds->load())); }
    void advance(std::chrono::nanoseconds step) { *nanoseconds += step.count(); }

    Pet& start(ui::Window& into) {
        window = &into;
        PetClocks clocks{
            .steady = [now = nanoseconds] { return Clock::time_point(std::chrono::nanoseconds(now->load())); },
            .wall = [] { return zones::now(); }};
        pet = Pet::make(into, PetStart{.arguments = {"wez-pet"},
                                       .clocks = clocks,
                                       .main_loop = false,
                                       .native = quiet_desktop(),
                                       .view = &quiet_view,
                                       .start_watcher = keep_commands(commands)});
        sent();
        return *pet;
    }
    Pet& start() { return start(ui::App::for_testing().open_window(ui::WindowOptions{})); }

    void act(const Action& a) { pet->action(a, *window); }
    // Lets the writer thread write what was handed over, and Pet take in what it tells.
    void settle_saves() {
        files::finish_saves();
        pet->take_saves(*window);
    }
    void favorite(FavoriteAction action, std::size_t index = 0) { act(Action::Favorite{action, index}); }
    // The kinds of the commands sent since the last call, as indexes into watcher::Command::v.
    std::vector<std::size_t> sent() {
        std::vector<std::size_t> kinds;
        while (auto command = commands->try_receive()) kinds.push_back(command->v.index());
        return kinds;
    }
    std::filesystem::path book_file() const { return home / "config/wez/desktop-pet/watchlist.json"; }
};

namespace favorite_sync {
inline void PrintTo(const Item& item, std::ostream* out) { *out << item.market << ":" << item.symbol; }
} // namespace favorite_sync

// Pet as the root of a view harness with the panel open: its own HOME, the quiet desktop, the
// main loop on the harness's fake clock, a wall clock the test sets, and the watcher's commands
// kept instead of a watcher thread.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include "platform/files/writer.h"
#include "platform/runtime/channel.h"
#include "platform/ui/core.h"
#include "platform/ui/testing.h"
#include "src/main.h"
#include "tests/own_home.h"
#include "tests/quiet_desktop.h"

struct PanelView : testing::Test {
    std::filesystem::path home;
    ui::testing::Harness harness;
    Pet* pet = nullptr;
    int quiet_view = 0; // stands for the native window
    zones::Instant wall = zones::from_unix(1'790'000'000);
    std::optional<runtime::Receiver<watcher::Command>> commands;
    std::optional<runtime::Sender<watcher::Event>> to_pet; // reports as the watcher sends them
    bool real_watcher = false; // set before start(): the watcher thread runs against the bundled server
    void* view = nullptr;      // set before start(): a real native window for Pet; none: the stand-in

    void SetUp() override {
        home = own_home("wez-panel");
        quiet_pointer = {};
        ASSERT_TRUE(ui::register_barlow(harness.app()));
    }
    void TearDown() override {
        harness.app().set_reduce_motion(false);
        remove_home(home);
    }

    // Steps the fake clock while a real watcher works in real time.
    bool wait_for(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) {
            harness.advance(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    void start() {
        PetClocks clocks{.steady = [this] { return harness.app().now(); }, .wall = [this] { return wall; }};
        auto keep_commands = [this](std::filesystem::path, runtime::Sender<watcher::Event> events) {
            auto [sender, receiver] = runtime::channel<watcher::Command>();
            commands.emplace(std::move(receiver));
            to_pet.emplace(std::move(events));
            return std::move(sender);
        };
        PetStart how{.arguments = {"wez-pet"},
                     .clocks = clocks,
                     .main_loop = true,
                     .native = quiet_desktop(),
                     .view = view ? view : &quiet_view};
        if (!real_watcher) how.start_watcher = keep_commands;
        auto made = Pet::make(harness.window(), std::move(how));
        pet = &harness.root(std::move(made));
        harness.frame();
    }
    // Starts Pet and opens the panel on the watchlist, the way the menu does.
    void open() {
        start();
        act(Action::OpenWatchlist{});
    }
    void act(const Action& a) {
        pet->action(a, harness.window());
        harness.frame();
    }
    void redraw() {
        harness.window().notify();
        harness.frame();
    }
    // Lets the writer thread write what was handed over, and a tick take in what it tells.
    void settle_saves() {
        files::finish_saves();
        harness.advance(std::chrono::milliseconds(20));
    }

    // The texts laid out inside the element with that id, in tree order.
    std::vector<std::string> texts(std::string_view id) {
        std::vector<std::string> found;
        auto at = harness.find(id);
        if (!at) return found;
        for (const auto& f : harness.all())
            if (f.path.starts_with(at->path + "/") && !f.text.empty()) found.push_back(f.text);
        return found;
    }
    std::string joined(std::string_view id) {
        std::string all;
        for (const auto& t : texts(id)) all += (all.empty() ? "" : " | ") + t;
        return all;
    }
    // The first text laid out inside the element with that id: the text a label or a mark
    // holds in a child of its own, found without counting children.
    std::optional<ui::testing::Found> text_in(std::string_view id) {
        auto at = harness.find(id);
        if (!at) return std::nullopt;
        for (const auto& f : harness.all())
            if (f.path.starts_with(at->path + "/") && !f.text.empty()) return f;
        return std::nullopt;
    }
    std::string text_inside(std::string_view id) {
        if (!harness.find(id)) return "<missing " + std::string(id) + ">";
        const auto found = text_in(id);
        return found ? found->text : "";
    }
    // The first child of the element with that id.
    std::optional<ui::testing::Found> first_child(std::string_view id) {
        auto at = harness.find(id);
        if (!at) return std::nullopt;
        for (const auto& f : harness.all())
            if (f.path.starts_with(at->path + "/") && f.path.find('/', at->path.size() + 1) == std::string::npos)
                return f;
        return std::nullopt;
    }
    // Puts the desktop's pointer over a window point, pressed or not, as the pointer poll sees it.
    void point_at(ui::Point at, bool down) {
        quiet_pointer = {pet->desktop.frame.x + std::int32_t(at.x), pet->desktop.frame.y + std::int32_t(at.y), down};
    }
    // The press and release of a pointer click at a point, the release `travel` points to the
    // right; the pointer poll sees the pointer stay at the press.
    void press_release(ui::Point at, float travel = 0) {
        harness.mouse_move(at);
        point_at(at, true);
        harness.mouse_down(at);
        harness.mouse_move({at.x + travel, at.y}, true);
        harness.mouse_up({at.x + travel, at.y});
        quiet_pointer.down = false;
        harness.frame();
    }
    void click(std::string_view id) {
        auto at = harness.find(id);
        ASSERT_TRUE(at) << id;
        press_release(at->centre());
    }
    // Gives the element the keyboard focus, as Tab would, and activates it with Enter.
    void activate(std::string_view id) {
        auto at = harness.find(id);
        ASSERT_TRUE(at) << id;
        const ui::Node* node = harness.window().core().find(at->path);
        const auto target = node ? node->focus_target() : std::nullopt;
        harness.window().core().focus(target.value_or("path:" + at->path), true);
        harness.frame();
        harness.key("enter");
    }
    // Past the page's fade that a pointer click on a control starts (and the menus' shorter
    // openings): the fake clock stands still until a test moves it.
    void past_fades() { harness.advance(std::chrono::milliseconds(200)); }
    // A picture of the window as the user sees it once the page stands.
    // Checks the last painted frame against the tree: the element with that id has an opaque
    // background of its own, and a pixel just inside its left edge, clear of rounded corners and
    // of a centred label, has that colour.
    void expect_painted(std::string_view id) {
        const auto at = harness.find(id);
        ASSERT_TRUE(at) << id;
        ASSERT_TRUE(at->style.background && at->style.background->a == 1.f) << id << " has no opaque background";
        const ui::Point inside{at->frame.origin.x + std::min(4.f, at->frame.size.width / 2),
                               at->frame.origin.y + at->frame.size.height / 2};
        EXPECT_EQ(harness.pixel(inside), *at->style.background) << id;
    }
    void shot(const std::string& name) {
        if (auto body = first_child("page")) {
            EXPECT_EQ(body->style.opacity, 1.f) << name << " shows the page fading in";
        }
        const char* binary = std::getenv("WEZ_BINARY_DIR");
        auto path = std::filesystem::path(binary ? binary : ".") / "shots" / (name + ".png");
        auto saved = harness.save_png(path);
        EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    }
};

inline ui::Color colour(std::uint32_t rgb) { return ui::rgb(rgb); }

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include "platform/files/files.h"
#include "src/clicks.h"
#include "src/mascot.h"
// Xlib's macros last: they would clash with names above.
#include "tests/native/private_sound.h"
#include "tests/desktop/app_fixture.h"
#include <X11/extensions/shape.h>

namespace {

using namespace std::chrono_literals;
using x_session::Rect, x_session::screen_width, x_session::screen_height;

// The default home: the sprite's top-left 116 points from the right and 132 from the bottom;
// the compact 352-point window is centred on it as far as the screen allows.
constexpr int home_x = screen_width - 116, home_y = screen_height - 132;
constexpr int compact_x = screen_width - 352;

// How long a picture must hold before it is taken: past the mascot's reaction where a click
// opened the panel just before, else long enough to tell a still window from one between two
// changes.
constexpr std::chrono::milliseconds past_a_reaction = clicks::reaction_time + 500ms;
constexpr std::chrono::milliseconds held{1000};

// The leftmost and rightmost columns of a hit mask.
std::pair<int, int> mask_columns(const mascot::Mask& mask) {
    int first = 84, last = -1;
    for (const auto& row : mask)
        for (int c = 0; c < 84; ++c)
            if (row.test(c)) first = std::min(first, c), last = std::max(last, c);
    return {first, last};
}

class MascotOnTheDesktop : public x_session::AppFixture {
protected:
    std::filesystem::path position_file() const { return session.home() / "config/wez/desktop-pet/position.json"; }
    Rect window() const { return session.geometry(session.app_window()); }
    Rect input() const { return session.input_extent(session.app_window()); }
    // A picture of the app's window in the build's shots folder, for a person to look at.
    void save_shot(const std::string& name) const { EXPECT_TRUE(session.save_app_shot(name)) << name; }
    // The same once the window has held still for `quiet`, for an app whose mascot holds still.
    void save_settled_shot(const std::string& name, std::chrono::milliseconds quiet) const {
        EXPECT_TRUE(session.holds_still(session.app_window(), quiet)) << name << " never held still";
        save_shot(name);
    }
    // For the app started next, a broker key and the market of a fixed moment, on a desktop with
    // animations off: its panel and its mascot then come to the same picture in every run.
    void prepare_repeatable_pictures() {
        ASSERT_TRUE(session.turn_animations_off()) << "the settings portal did not start";
        session.write_home_file(".config/wez/nubo-mcp/pet.env",
                                "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=2026-12-16T15:00:00Z\n");
    }
    void restart_for_repeatable_pictures() {
        session.stop_app();
        ASSERT_NO_FATAL_FAILURE(prepare_repeatable_pictures());
        ASSERT_TRUE(session.start_app());
    }

    // The app takes input on its whole window once a poll has seen the pointer over the mascot
    // or the open panel; until then a press may pass through the window's resting shape.
    bool sees_pointer() {
        return eventually([&] { return input() == Rect{0, 0, window().width, window().height}; });
    }

    // Presses on the mascot or the open panel once the app sees the pointer there; the app's
    // answer comes on its own polls, so callers wait for it.
    void drag(int from_x, int from_y, int to_x, int to_y) {
        session.xdotool("mousemove " + std::to_string(from_x) + " " + std::to_string(from_y));
        ASSERT_TRUE(sees_pointer()) << text(input());
        session.xdotool("mousedown 1");
        session.settle(100ms);
        for (int step = 1; step <= 8; ++step) {
            const int x = from_x + (to_x - from_x) * step / 8, y = from_y + (to_y - from_y) * step / 8;
            session.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
            session.settle(40ms);
        }
        session.xdotool("mouseup 1");
    }
    void click_at(int x, int y) {
        session.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        session.settle(150ms); // a poll sees the pointer first
        session.xdotool("click 1");
    }
    // Clicks the mascot's body once the app sees the pointer there: the clicks then meet an app
    // that is polling, not one still busy.
    void click_mascot(int count = 1) {
        session.xdotool("mousemove " + std::to_string(home_x + 42) + " " + std::to_string(home_y + 60));
        ASSERT_TRUE(sees_pointer()) << text(input());
        session.xdotool("click --repeat " + std::to_string(count) + " --delay 80 1");
    }
};

TEST_F(MascotOnTheDesktop, StartsAtHomeMovesWhenDraggedAndComesBackThere) {
    EXPECT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y, 352, 486}; })) << text(window());
    const auto [first, last] = mask_columns(mascot::hit_test::FREE());
    const Rect resting{home_x - compact_x + first, 4, last - first + 1, 76}; // clicks pass elsewhere
    EXPECT_TRUE(eventually([&] { return input() == resting; })) << text(input());

    drag(home_x + 42, home_y + 60, home_x + 42 - 600, home_y + 60 - 330);
    const Rect moved{home_x - 600 - 134, home_y - 330, 352, 486};
    EXPECT_TRUE(eventually([&] { return window() == moved; })) << text(window());
    EXPECT_TRUE(eventually([&] {
        return files::read(position_file()).value_or("") ==
               R"({"position":[564,338],"dock":null,"panel_size":{"width":352,"height":390}})";
    })) << files::read(position_file()).value_or("none");

    session.stop_app();
    ASSERT_TRUE(session.start_app());
    EXPECT_TRUE(eventually([&] { return window() == moved; })) << text(window());
}

TEST_F(MascotOnTheDesktop, DropNearTheEdgeDocksHalfHiddenAndPeeks) {
    const auto [first, last] = mask_columns(mascot::hit_test::EDGE());
    drag(home_x + 42, home_y + 60, 5 + 42, home_y + 60 - 300);
    EXPECT_TRUE(eventually([&] {
        return files::read(position_file()).value_or("").find(R"("dock":"Left")") != std::string::npos;
    })) << files::read(position_file()).value_or("none");
    session.xdotool("mousemove 640 100"); // away: the mascot slides in, half hidden
    EXPECT_TRUE(eventually([&] { return input().x + input().width == -42 + last + 1; }));
    EXPECT_EQ(window().x, 0);
    // The body's left half, 22 to 62 points into the sprite, shows only once the mascot is out.
    const auto body_at = [&](int x) { return session.pixel(session.app_window(), x, 64) == mascot::purple; };
    EXPECT_FALSE(body_at(50));
    session.xdotool("mousemove 10 " + std::to_string(home_y - 300 + 40)); // onto the visible half
    EXPECT_TRUE(eventually([&] { return body_at(50); }));                 // it comes out
    EXPECT_GE(first, 0);

    session.stop_app();
    ASSERT_TRUE(session.start_app()); // starts docked, half hidden
    session.xdotool("mousemove 640 100");
    EXPECT_TRUE(eventually([&] { return input().x + input().width == -42 + last + 1; }));
}

TEST_F(MascotOnTheDesktop, ClicksOnTransparentPixelsReachTheWindowBelow) {
    Display* d = session.display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask;
    attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
    const Window below =
        XCreateWindow(d, DefaultRootWindow(d), compact_x - 20, home_y - 50, 400, 200, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
    XMapWindow(d, below);
    XLowerWindow(d, below);
    session.settle(300ms);
    const auto pressed = [&] {
        session.settle(200ms);
        XEvent event;
        bool any = false;
        while (XCheckWindowEvent(d, below, ButtonPressMask, &event)) any = true;
        return any;
    };
    // Inside the mascot's window, beside the mascot, once the app has seen the pointer there.
    session.xdotool("mousemove " + std::to_string(compact_x + 10) + " " + std::to_string(home_y + 10));
    ASSERT_TRUE(eventually([&] { return input().width < 352; }));
    click_at(compact_x + 10, home_y + 10);
    EXPECT_TRUE(pressed());
    click_at(home_x + 42, home_y + 60); // on the body
    EXPECT_FALSE(pressed());
    XDestroyWindow(d, below);
}

TEST_F(MascotOnTheDesktop, ClickTogglesThePanelDoubleClickOpensTheMenu) {
    click_mascot();
    // After the double-click interval, near the bottom of the screen, the panel opens above the sprite.
    EXPECT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y - 402, 352, 486}; })) << window().y;
    session.xdotool("mousemove 10 10"); // off the window: only the resting shape takes clicks
    EXPECT_TRUE(eventually([&] {
        return input() == Rect{0, 0, 352, 402 + 80};
    })) // the card and the mascot
        << text(input());

    click_mascot(); // the sprite stays where it was, the window grew above it
    EXPECT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y, 352, 486}; })) << window().y;

    const int before = session.visible_windows_of_app();
    click_mascot(2);
    EXPECT_TRUE(eventually([&] { return session.visible_windows_of_app() > before; })); // the menu popped up
    session.settle(900ms); // more than the double-click interval, in which a single click would fire
    EXPECT_EQ(window(), (Rect{compact_x, home_y, 352, 486})); // and the panel stayed closed
    session.xdotool("key Escape");
}

TEST_F(MascotOnTheDesktop, GripResizesTheOpenPanelAndTheHeaderMovesIt) {
    ASSERT_NO_FATAL_FAILURE(restart_for_repeatable_pictures());
    click_mascot();
    const Rect opened{compact_x, home_y - 402, 352, 486}; // above the sprite, near the bottom
    ASSERT_TRUE(eventually([&] { return window() == opened; })) << window().y;

    // The mascot is in the right half, so the grip is the panel's top-left corner and the panel
    // grows leftwards and upwards while the sprite stays put.
    drag(opened.x + 11, opened.y + 11, opened.x + 11 - 100, opened.y + 11 - 80);
    const Rect resized{screen_width - 452, home_y - 470 - 12, 452, 470 + 96};
    EXPECT_TRUE(eventually([&] { return window() == resized; })) << text(window());
    EXPECT_TRUE(eventually([&] {
        return files::read(position_file()).value_or("") ==
               R"({"position":[1164,668],"dock":null,"panel_anchor":[336,482],"panel_size":{"width":452,"height":470}})";
    })) << files::read(position_file()).value_or("none");
    save_settled_shot("panel_grip.png", past_a_reaction); // the panel the grip made larger

    // The header carries the panel and the mascot with it; the window stops at the screen's
    // bottom edge, 800 - 96 - 470 = 234.
    drag(resized.x + 200, resized.y + 20, resized.x + 200 - 300, resized.y + 20 + 60);
    EXPECT_TRUE(eventually([&] { return window() == Rect{resized.x - 300, 234, 452, 566}; })) << text(window());
    EXPECT_TRUE(eventually([&] {
        return files::read(position_file()).value_or("") ==
               R"({"position":[864,716],"dock":null,"panel_anchor":[336,482],"panel_size":{"width":452,"height":470}})";
    })) << files::read(position_file()).value_or("none");
}

// What a user sees: with a key file the first round fills the panel the click opens.
TEST_F(MascotOnTheDesktop, ClickOpensThePanelWithTheServersQuotes) {
    ASSERT_NO_FATAL_FAILURE(restart_for_repeatable_pictures());
    click_mascot();
    const Rect opened{compact_x, home_y - 402, 352, 486};
    ASSERT_TRUE(eventually([&] { return window() == opened; })) << text(window());
    // The three crypto rows show at once; the round's broker instruments add a fourth row,
    // whose mark colours the panel's white. Until the panel is painted the window reads as
    // transparent black there, which is no mark either.
    EXPECT_TRUE(eventually([&] {
        int inked = 0;
        for (int x = 16; x < 44; x += 2) {
            const auto pixel = session.pixel(session.app_window(), x, 242);
            inked += pixel != 0xFFFFFF && pixel != 0;
        }
        return inked > 3;
    })) << "the round's rows did not arrive";
    save_settled_shot("panel-window-light.png", past_a_reaction);
}

// The started app and its open panel stay small: nothing loads the GL driver (tens of
// megabytes) before the voice strands are first drawn.
TEST_F(MascotOnTheDesktop, StaysSmallUntilSomethingIsDrawnWithOpenGL) {
    click_mascot();
    ASSERT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y - 402, 352, 486}; })) << text(window());
    session.settle(1s);
    const auto proc = std::filesystem::path("/proc") / std::to_string(session.app());
    const std::string maps = files::read(proc / "maps").value_or("");
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("_dri.so"), std::string::npos) << "a GL driver is mapped";
    const std::string status = files::read(proc / "status").value_or("");
    const auto at = status.find("VmRSS:");
    ASSERT_NE(at, std::string::npos);
    const long kilobytes = std::stol(status.substr(at + 6));
    EXPECT_LT(kilobytes, 60 * 1024) << "resident";
    RecordProperty("resident_kB", std::to_string(kilobytes));
}

// A megabyte of words, cut at a character.
std::string megabyte_of_words() {
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) text += "Compra de acción en pesos por 1.500,50 ";
    text.resize(std::size_t{1} << 20);
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    return text;
}

// A megabyte of text where the broker and the book keep names: the order's symbol (the
// activity's title "Compra de …"), a favourites list's name and an alert rule's instrument.
// Each page that shows one answers at once, and SIGTERM still ends the app cleanly within a
// second.
TEST_F(MascotOnTheDesktop, MegabyteNamesLeaveEveryPageAnsweringAndSigtermEndsTheApp) {
    session.stop_app();
    const std::string huge = megabyte_of_words();
    const auto keys = session.home() / ".config/wez/nubo-mcp";
    std::filesystem::create_directories(keys);
    for (auto name : {"pet.env", "favorites.env"})
        std::ofstream(keys / name) << "WEZ_API_KEY=test-key\nWEZ_TEST_TIME=2026-12-16T15:00:00Z\n";
    std::ofstream(keys / "market-state.json")
        << R"({"version":1,"nextList":2,"favorites":[{"id":"fav-1","name":")" << huge
        << R"(","items":[{"symbol":"GGAL","market":"BCBA"}]}],"orders":[{"orderId":"WEZ-00000001","symbol":")" << huge
        << R"(","market":"BCBA","currency":"ARS","quantity":"1","limitPrice":"1500","amount":"1500","total":"1500",)"
        << R"("placedAt":"2026-12-16T14:00:00Z"}]})";
    session.write_home_file("config/wez/desktop-pet/watchlist.json",
                            R"({"alerts":[{"key":"NYSE:)" + huge +
                                R"(:USD:ACCION","target":"700","metric":"Price","above":true,"reached":false}]})");
    ASSERT_TRUE(session.start_app());
    click_mascot();
    const Rect opened{compact_x, home_y - 402, 352, 486};
    ASSERT_TRUE(eventually([&] { return window() == opened; })) << text(window());
    session.settle(2s); // the first round brings the activity

    struct Page {
        const char* shot;
        std::function<void()> open;
    };
    const auto tab = [&](int x) { return [&, x] { click_at(opened.x + x, opened.y + 74); }; }; // tabs along y 74
    const Page pages[] = {
        {"long-activity-window-light.png", tab(292)},
        {"long-alerts-window-light.png", tab(176)},
        // "Favoritos de WEZ…", the fifth row the menu's keys reach; the worker reads the lists.
        {"long-favorites-window-light.png",
         [&] {
             click_mascot(2);
             session.settle(600ms);
             session.xdotool("key Down Down Down Down Down Return");
         }},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.shot);
        page.open();
        session.settle(1500ms);
        std::chrono::milliseconds slowest{0};
        for (int i = 0; i < 5; ++i) {
            const auto answered = session.ping_app(5s);
            ASSERT_TRUE(answered) << "the UI thread did not answer";
            slowest = std::max(slowest, *answered);
            session.settle(100ms);
        }
        EXPECT_LT(slowest, 50ms);
        RecordProperty(std::string(page.shot) + "_ping_ms", std::to_string(slowest.count()));
    }
    // The pings above are answered while the mascot moves, which redraws the page; the pictures
    // are taken after, with the mascot held still by the menu's "Reducir movimiento" (the fourth
    // row from its end), so that every run takes the same ones.
    click_mascot(2);
    session.settle(600ms);
    session.xdotool("key Up Up Up Up Return");
    for (const Page& page : pages) {
        page.open();
        save_settled_shot(page.shot, held);
    }

    const auto ended = session.signal_app(SIGTERM, 5s);
    ASSERT_TRUE(ended) << "SIGTERM did not end the app";
    EXPECT_LT(ended->took, 1s);
    EXPECT_TRUE(WIFEXITED(ended->status) && WEXITSTATUS(ended->status) == 0) << ended->status;
    RecordProperty("sigterm_ms", std::to_string(ended->took.count()));
    EXPECT_EQ(session.app_log().find("The event loop did not end"), std::string::npos) << "the UI thread was stuck";
}

// Quitting while the camera tile's OpenGL effect is first made on its worker (the demo mounts
// the tile at once) waits for no worker: SIGTERM as the demo opens, and the menu's
// "Salir de WEZ Pet" at once after, each end the app cleanly within two seconds.
TEST_F(MascotOnTheDesktop, QuitDuringTheEffectsFirstMakingEndsTheAppAtOnce) {
    session.stop_app();
    session.add_environment("MESA_SHADER_CACHE_DISABLE=true");
    ASSERT_TRUE(session.launch_app({"--demo-alert=buy"}));
    ASSERT_TRUE(eventually([&] { return session.app_log().find("Opened alert demo") != std::string::npos; }));
    const bool made_first = session.app_log().find("hand OpenGL device") != std::string::npos;
    const auto signalled = session.signal_app(SIGTERM, 5s);
    ASSERT_TRUE(signalled) << "SIGTERM did not end the app";
    EXPECT_LT(signalled->took, 2s);
    EXPECT_TRUE(WIFEXITED(signalled->status) && WEXITSTATUS(signalled->status) == 0) << signalled->status;
    RecordProperty("sigterm_ms", std::to_string(signalled->took.count()));
    RecordProperty("effect_made_before_sigterm", made_first ? "yes" : "no");

    std::filesystem::remove(session.home() / "wez-pet.log");
    ASSERT_TRUE(session.start_app({"--demo-alert=buy"}));
    click_mascot(2);
    ASSERT_TRUE(eventually([&] { return session.visible_windows_of_app() > 1; })) << "the menu did not pop up";
    const bool made_before = session.app_log().find("hand OpenGL device") != std::string::npos;
    session.xdotool("key Up Return"); // the menu's last row
    const auto ended = session.wait_for_app_end(5s);
    ASSERT_TRUE(ended) << "the app did not end";
    EXPECT_LT(ended->took, 2s);
    EXPECT_TRUE(WIFEXITED(ended->status) && WEXITSTATUS(ended->status) == 0) << ended->status;
    RecordProperty("quit_ms", std::to_string(ended->took.count()));
    RecordProperty("effect_made_before_quit", made_before ? "yes" : "no");
}

TEST_F(MascotOnTheDesktop, DemoSwitchShowsThePopupBesideTheMascot) {
    session.stop_app();
    ASSERT_TRUE(session.start_app({"--demo-alert=buy"}));
    // Near the bottom of the screen the popup opens above the sprite, as high as its first step.
    const Rect shown{compact_x, home_y - 182 - 12, 352, 182 + 96};
    EXPECT_TRUE(eventually([&] { return window() == shown; })) << text(window());
    // The popup's opaque card between the price and the camera tile, and the mascot below it.
    EXPECT_TRUE(eventually([&] { return session.pixel(session.app_window(), 225, 100) == 0xFFFFFF; }));
    const int sprite_top = 182 + 12;
    bool body = false;
    for (int x = home_x - compact_x; x < home_x - compact_x + 84 && !body; ++x)
        body = session.pixel(session.app_window(), x, sprite_top + 64) == mascot::purple;
    EXPECT_TRUE(body) << "the mascot beside the popup";
    const char* build = std::getenv("WEZ_BINARY_DIR");
    const auto folder = (build ? std::filesystem::path(build) : std::filesystem::current_path()) / "shots";
    std::filesystem::create_directories(folder);
    const std::string command = "import -display " + session.display_name() + " -window root '" +
                                (folder / "demo-window-light.png").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// What the screen shows around the app: each pixel is the desktop beneath, a colour of the
// mascot's art, or part of the card; the app's window adds nothing else, black above all.
struct Seen {
    int foreign = 0; // pixels that are none of the three
    std::string first_foreign;
    Rect mascot;          // the bounding box of the mascot's colours off the card
    int card_painted = 0; // pixels of the card that are not the desktop
    bool corners_cut = true;
};

bool mascot_colour(unsigned long pixel) {
    for (unsigned long c :
         {mascot::ink, mascot::purple, mascot::white, mascot::lavender, mascot::mint, mascot::orange, mascot::coral})
        if (pixel == c) return true;
    return false;
}

Seen look_at(const x_session::Session& session, std::optional<Rect> card) {
    const auto pixels = session.screen();
    Seen seen;
    int left = screen_width, top = screen_height, right = -1, bottom = -1;
    const auto on_card = [&](int x, int y) {
        return card && x >= card->x && x < card->x + card->width && y >= card->y && y < card->y + card->height;
    };
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const unsigned long pixel = pixels[std::size_t(y) * screen_width + std::size_t(x)];
            const bool desktop = pixel == x_session::Session::desktop_at(x, y);
            if (on_card(x, y)) {
                seen.card_painted += !desktop;
            } else if (mascot_colour(pixel)) {
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                bottom = std::max(bottom, y);
            } else if (!desktop && seen.foreign++ == 0) {
                char at[64];
                std::snprintf(at, sizeof at, "%06lx at %d,%d", pixel, x, y);
                seen.first_foreign = at;
            }
        }
    if (right >= 0) seen.mascot = {left, top, right - left + 1, bottom - top + 1};
    if (card) {
        const Rect& c = *card;
        for (auto [x, y] : {std::pair{c.x, c.y},
                            {c.x + c.width - 1, c.y},
                            {c.x, c.y + c.height - 1},
                            {c.x + c.width - 1, c.y + c.height - 1}})
            seen.corners_cut = seen.corners_cut && pixels[std::size_t(y) * screen_width + std::size_t(x)] ==
                                                       x_session::Session::desktop_at(x, y);
    }
    return seen;
}

// Who draws the screen: the X server alone, or a compositing manager: xcompmgr plain, xcompmgr
// with the client-side shadows of a common autostart line, or picom with its sample
// configuration (shadows, fading, and 80 % opacity for windows without the focus).
enum class Compositor : std::uint8_t { XServerAlone, Xcompmgr, XcompmgrShadows, PicomSample };

// Debian's picom sample configuration, but for vsync, which Xvfb offers picom's xrender
// backend no way to do.
constexpr const char* picom_sample = R"(shadow = true;
shadow-radius = 7;
shadow-offset-x = -7;
shadow-offset-y = -7;
shadow-exclude = [
  "name = 'Notification'",
  "class_g = 'Conky'",
  "class_g ?= 'Notify-osd'",
  "class_g = 'Cairo-clock'",
  "_GTK_FRAME_EXTENTS@:c"
];
fading = true;
fade-in-step = 0.03;
fade-out-step = 0.03;
inactive-opacity = 0.8;
frame-opacity = 0.7;
inactive-opacity-override = false;
focus-exclude = [ "class_g = 'Cairo-clock'" ];
corner-radius = 0
rounded-corners-exclude = [ "window_type = 'dock'", "window_type = 'desktop'" ];
blur-kern = "3x3box";
blur-background-exclude = [ "window_type = 'dock'", "window_type = 'desktop'", "_GTK_FRAME_EXTENTS@:c" ];
backend = "xrender";
vsync = false;
mark-wmwin-focused = true;
mark-ovredir-focused = true;
detect-rounded-corners = true;
detect-client-opacity = true;
detect-transient = true;
use-damage = true;
log-level = "warn";
wintypes:
{
  tooltip = { fade = true; shadow = true; opacity = 0.75; focus = true; full-shadow = false; };
  dock = { shadow = false; clip-shadow-above = true; }
  dnd = { shadow = false; }
  popup_menu = { opacity = 0.8; }
  dropdown_menu = { opacity = 0.8; }
};
)";

// A desktop drawn by one of those, with animations on, where the mascot breathes and blinks, or
// turned off, where it holds still.
struct Desktop {
    Compositor compositor;
    bool animations_off;
};
std::string compositor_name(Compositor c) {
    switch (c) {
    case Compositor::XServerAlone: return "WithoutACompositingManager";
    case Compositor::Xcompmgr: return "WithXcompmgr";
    case Compositor::XcompmgrShadows: return "WithXcompmgrShadows";
    case Compositor::PicomSample: return "WithPicomsSampleConfiguration";
    }
    return {};
}
void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << compositor_name(desktop.compositor) << (desktop.animations_off ? " with animations off" : "");
}

// The app drawn over a patterned desktop.
class DrawnOverTheDesktop : public MascotOnTheDesktop, public testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        ASSERT_FALSE(session.display_name().empty()) << "Xvfb did not start";
        session.paint_desktop();
        if (composited()) {
            ASSERT_TRUE(start_compositor()) << compositor_name(GetParam().compositor) << ": no compositing manager";
        }
        if (GetParam().animations_off) {
            ASSERT_NO_FATAL_FAILURE(prepare_repeatable_pictures());
        }
        MascotOnTheDesktop::SetUp();
    }
    bool composited() const { return GetParam().compositor != Compositor::XServerAlone; }
    bool start_compositor() {
        switch (GetParam().compositor) {
        case Compositor::XServerAlone: return false;
        case Compositor::Xcompmgr: return session.start_compositor();
        case Compositor::XcompmgrShadows: return session.start_compositor({"xcompmgr", "-c"});
        case Compositor::PicomSample:
            session.write_home_file("picom.conf", picom_sample);
            return session.start_compositor({"picom", "--config", (session.home() / "picom.conf").string()});
        }
        return false;
    }
    std::string name(const std::string& state) const {
        return "mascot-" + state + (composited() ? "-composited" : "-uncomposited") + "-light.png";
    }
    // The card fills the window but for the mascot's 96-point band above or below it.
    std::optional<Rect> card(bool below_the_mascot) const {
        const Rect w = window();
        return Rect{w.x, below_the_mascot ? w.y + 96 : w.y, w.width, w.height - 96};
    }
    // The screen shows only the desktop, the mascot and the card, and still does a moment later,
    // since the mascot breathes and blinks. The pictures are taken where it holds still: only
    // there do two runs save the same.
    Seen expect_drawn_cleanly(const std::string& state, std::optional<Rect> card = std::nullopt,
                              std::chrono::milliseconds quiet = held) {
        SCOPED_TRACE(state);
        Seen seen;
        const auto clean = [&] {
            seen = look_at(session, card);
            return seen.foreign == 0 && seen.mascot.width > 30 && seen.mascot.width <= 84 && seen.mascot.height <= 84 &&
                   seen.corners_cut && (!card || seen.card_painted > card->width * card->height * 9 / 10);
        };
        EXPECT_TRUE(eventually(clean)) << seen.foreign << " foreign pixels, the first " << seen.first_foreign
                                       << "; mascot " << text(seen.mascot) << "; card painted " << seen.card_painted
                                       << ", corners cut " << seen.corners_cut;
        if (GetParam().animations_off) {
            EXPECT_TRUE(session.holds_still(DefaultRootWindow(session.display()), quiet))
                << "the screen never held still";
            session.save_screen(name(state));
        }
        session.settle(400ms);
        EXPECT_TRUE(clean()) << seen.foreign << " foreign pixels a moment later, the first " << seen.first_foreign;
        const Rect w = window();
        EXPECT_GE(seen.mascot.x, w.x);
        EXPECT_LE(seen.mascot.x + seen.mascot.width, w.x + w.width);
        return seen;
    }
    bool bounding_shaped() const {
        int shaped = 0, clip = 0, x, y, cx, cy;
        unsigned w, h, cw, ch;
        XShapeQueryExtents(session.display(), session.app_window(), &shaped, &x, &y, &w, &h, &clip, &cx, &cy, &cw, &ch);
        return shaped != 0;
    }
};

TEST_P(DrawnOverTheDesktop, AtRestWithThePanelOpenAfterADragAndDocked) {
    ASSERT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y, 352, 486}; })) << text(window());
    session.xdotool("mousemove 10 10");
    expect_drawn_cleanly("rest");
    // Only without a compositing manager is the window cut to what it draws.
    EXPECT_EQ(bounding_shaped(), !composited());

    click_mascot();
    ASSERT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y - 402, 352, 486}; })) << text(window());
    session.xdotool("mousemove 10 10");
    expect_drawn_cleanly("panel", card(false), past_a_reaction);
    click_mascot();
    ASSERT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y, 352, 486}; })) << text(window());

    drag(home_x + 42, home_y + 60, home_x + 42 - 600, home_y + 60 - 330);
    ASSERT_TRUE(eventually([&] {
        return window() == Rect{home_x - 600 - 134, home_y - 330, 352, 486};
    })) << text(window());
    session.xdotool("mousemove 10 10");
    expect_drawn_cleanly("dragged");

    const auto [first, last] = mask_columns(mascot::hit_test::EDGE());
    drag(home_x - 600 + 42, home_y - 330 + 60, 5 + 42, home_y - 300);
    ASSERT_TRUE(eventually([&] {
        return files::read(position_file()).value_or("").find(R"("dock":"Left")") != std::string::npos;
    })) << files::read(position_file()).value_or("none");
    session.xdotool("mousemove 640 100"); // away: the mascot slides in, half hidden
    ASSERT_TRUE(eventually([&] { return input().x + input().width == -42 + last + 1; })) << text(input());
    const Seen docked = expect_drawn_cleanly("docked");
    EXPECT_LE(docked.mascot.x + docked.mascot.width, 42); // half of it behind the edge
}

// A compositing manager that starts or ends while the app runs: the window follows.
TEST_P(DrawnOverTheDesktop, FollowsACompositingManagerThatComesAndGoes) {
    ASSERT_TRUE(eventually([&] { return window() == Rect{compact_x, home_y, 352, 486}; })) << text(window());
    session.xdotool("mousemove 10 10");
    if (composited()) {
        session.stop_compositor();
    } else {
        ASSERT_TRUE(session.start_compositor());
    }
    EXPECT_TRUE(eventually([&] { return bounding_shaped() == composited(); }));
    expect_drawn_cleanly("switched");
    if (composited()) {
        ASSERT_TRUE(start_compositor());
    } else {
        session.stop_compositor();
    }
    EXPECT_TRUE(eventually([&] { return bounding_shaped() == !composited(); }));
    expect_drawn_cleanly("switched-back");
}

// The "Te escucho…" pill, shown while the hot key is held, over the desktop under picom's sample
// configuration, which casts shadows: none falls round the pill, as none falls round the mascot.
class PillOverTheDesktop : public x_session::DesktopFixture {
protected:
    std::optional<PrivateSound> sound;
    void SetUp() override {
        DesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        session.paint_desktop();
        session.write_home_file("picom.conf", picom_sample);
        ASSERT_TRUE(session.start_compositor({"picom", "--config", (session.home() / "picom.conf").string()}))
            << "picom did not start";
        const auto folder = session.home() / "sound";
        std::filesystem::create_directories(folder);
        sound.emplace(folder);
        ASSERT_TRUE(sound->ready()) << "no sound server of our own";
        session.add_environment(std::string("PULSE_SERVER=") + std::getenv("PULSE_SERVER"));
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
    }
    void TearDown() override {
        session.xdotool("keyup ctrl+alt+space");
        DesktopFixture::TearDown();
        session.stop_app(); // before its sound server goes
        sound.reset();
    }
};

TEST_F(PillOverTheDesktop, CastsNoShadow) {
    session.xdotool("mousemove 10 10");
    session.xdotool("keydown ctrl+alt+space");
    Window pill = 0;
    ASSERT_TRUE(eventually([&] { return (pill = session.named_window("Te escucho…")) != 0; })) << "no pill";
    const Rect p = session.geometry(pill);
    // A ring of 12 pixels round the pill's window and its corners beyond the rounded outline show
    // the desktop as it is, while the middle of the pill shows as the pill paints it, faded in.
    constexpr int ring = 12, corner = 4;
    int shaded = 0, most = 0;
    std::string first;
    const auto clean = [&] {
        const auto pixels = session.screen();
        shaded = 0;
        for (int y = std::max(p.y - ring, 0); y < std::min(p.y + p.height + ring, screen_height); ++y)
            for (int x = std::max(p.x - ring, 0); x < std::min(p.x + p.width + ring, screen_width); ++x) {
                const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
                const bool in_a_corner = inside && (x < p.x + corner || x >= p.x + p.width - corner) &&
                                         (y < p.y + corner || y >= p.y + p.height - corner);
                const unsigned long pixel = pixels[std::size_t(y) * screen_width + std::size_t(x)];
                if ((inside && !in_a_corner) || pixel == x_session::Session::desktop_at(x, y)) continue;
                if (shaded++ == 0 && most == 0) first = std::to_string(x) + "," + std::to_string(y);
            }
        most = std::max(most, shaded);
        const std::size_t middle = std::size_t(p.y + p.height / 2) * screen_width + std::size_t(p.x + p.width / 2);
        return shaded == 0 && pixels[middle] == session.pixel(pill, p.width / 2, p.height / 2);
    };
    EXPECT_TRUE(eventually(clean)) << "up to " << most << " pixels round the pill were not the desktop, the first at "
                                   << first;
    session.save_screen("pill-picom-light.png");
}

INSTANTIATE_TEST_SUITE_P(Desktops, DrawnOverTheDesktop,
                         testing::Values(Desktop{Compositor::XServerAlone, false}, Desktop{Compositor::Xcompmgr, false},
                                         Desktop{Compositor::XServerAlone, true}, Desktop{Compositor::Xcompmgr, true},
                                         Desktop{Compositor::XcompmgrShadows, false},
                                         Desktop{Compositor::PicomSample, false}),
                         [](const testing::TestParamInfo<Desktop>& info) {
                             return compositor_name(info.param.compositor) +
                                    (info.param.animations_off ? "AndAnimationsOff" : "");
                         });

} // namespace

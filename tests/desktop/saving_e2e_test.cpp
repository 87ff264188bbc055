// The app saving its files on storage that takes seconds (tests/desktop/slow_storage.cpp, in
// the app's LD_PRELOAD, holds every fsync and rename of its folders) or that refuses them (a
// file where the configuration folder goes), driven by real clicks and keys and ended by
// SIGTERM: the panel keeps answering, the disk ends with what was shown, and an end that could
// not keep a change says so with its status and names the file.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include "platform/files/files.h"
#include "platform/json/json.h"
#include "src/book.h"
#include "src/desktop/position.h"
#include "src/mac_menu.h"
// Xlib's macros last: they would clash with names above.
#include "tests/desktop/app_fixture.h"
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Point = std::pair<int, int>;

std::string text_of(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path binary_dir() {
    const char* build = std::getenv("WEZ_BINARY_DIR");
    return build ? fs::path(build) : fs::current_path();
}

// The keys that choose the row with that title in the mascot's menu as it opens: Down over the
// rows that can be chosen (a submenu is one row), then Right into a submenu and Down within it.
std::string menu_keys(std::string_view title) {
    const auto rows = tray::menu_rows(tray::State{});
    std::string downs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const bool submenu = row.group != 0 && !row.action;
        if ((row.group != 0 && !submenu) || (!row.action && !submenu)) continue;
        downs += " Down";
        if (row.title == title) return "key --delay 80" + downs + " Return";
        if (!submenu) continue;
        std::string inside;
        for (std::size_t j = i + 1; j < rows.size() && rows[j].group == row.group; ++j, inside += " Down")
            if (rows[j].title == title) return "key --delay 80" + downs + " Right" + inside + " Return";
    }
    return {};
}

// The app on a desktop with its own session and accessibility buses, so that the screen reader
// (tests/desktop/screen_reader.py) finds the panel's controls by their names.
class Saving : public x_session::DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(session.start_session_bus().empty()) << "the session bus did not start";
        session.add_environment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        ASSERT_NE(session.spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}), 0);
    }

    fs::path folder() const { return session.home() / "config/wez/desktop-pet"; }
    fs::path book_file() const { return folder() / "watchlist.json"; }
    fs::path position_file() const { return folder() / "position.json"; }

    void expect(const std::vector<std::string>& steps) {
        const auto answer = session.screen_reader(steps);
        ASSERT_EQ(answer.status, 0) << answer.output;
    }
    Point centre(const std::string& name) {
        const auto found = session.centre_of(name);
        EXPECT_TRUE(found) << found.error();
        return found.value_or(Point{});
    }
    void click_at(Point at) const {
        session.xdotool("mousemove " + std::to_string(at.first) + " " + std::to_string(at.second) + " click 1");
    }
    // Picks the row with that title from the menu a right click on the mascot opens.
    void choose_from_menu(std::string_view title) {
        const auto keys = menu_keys(title);
        ASSERT_FALSE(keys.empty()) << title << " is no row of the menu";
        const auto mascot = centre("Lumo");
        session.xdotool("mousemove " + std::to_string(mascot.first) + " " + std::to_string(mascot.second));
        session.settle(300ms); // a poll sees the pointer on the mascot first
        const int windows = session.visible_windows_of_app();
        session.xdotool("click 3");
        ASSERT_TRUE(eventually([&] { return session.visible_windows_of_app() > windows; })) << "no menu opened";
        session.xdotool(keys);
        ASSERT_TRUE(eventually([&] { return session.visible_windows_of_app() <= windows; })) << "the menu stayed";
    }
    std::optional<book::Book> book_on_disk() const {
        auto read = json::read<book::Book>(files::read(book_file()).value_or(""));
        return read ? std::optional(*read) : std::nullopt;
    }
    // Ends the app with SIGTERM: its exit status, or -1 when it did not end by itself in time.
    int terminate() {
        const auto ended = session.signal_app(SIGTERM, 20s);
        if (!ended || !WIFEXITED(ended->status)) return -1;
        return WEXITSTATUS(ended->status);
    }
};

// Every fsync and rename in the app's folders takes two seconds.
class SlowStorage : public Saving {
protected:
    fs::path log;

    void SetUp() override {
        Saving::SetUp();
        if (HasFatalFailure()) return;
        log = session.home() / "slow-storage.log";
        session.add_environment("LD_PRELOAD=" + (binary_dir() / "tests/libwez_slow_storage.so").string());
        session.add_environment("WEZ_SLOW_STORAGE_FOLDERS=" + folder().string() + ":" +
                                (session.home() / "cache/wez/desktop-pet").string());
        session.add_environment("WEZ_SLOW_STORAGE_MS=2000");
        session.add_environment("WEZ_SLOW_STORAGE_LOG=" + log.string());
        ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
        ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo", "shows:Mostrar precios en USD"}));
    }

    // What the screen shows in the rectangle of that size around the point, 0xRRGGBB row by row.
    std::vector<unsigned long> picture(Point around, int width, int height) const {
        Display* d = session.display();
        XImage* image = XGetImage(d, DefaultRootWindow(d), around.first - width / 2, around.second - height / 2,
                                  unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        if (!image) return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }
    std::vector<std::string> calls_on_the_main_thread() const {
        std::vector<std::string> found;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.contains(" main ")) found.push_back(line);
        return found;
    }
};

// Three changes of the currency 300 ms apart, each a save of the book that the storage holds for
// four seconds, and then a click on another tab: the tab's page shows at once, no flush or
// rename runs on the UI thread, and the disk ends with the last change.
TEST_F(SlowStorage, SavingClicksLeaveThePanelAnsweringAndTheDiskEndsWithTheLastOne) {
    const Point usd = centre("Mostrar precios en USD"), ars = centre("Mostrar precios en ARS");
    const Point tab = centre("Alertas");
    for (const Point& at : {usd, ars, usd}) {
        click_at(at);
        std::this_thread::sleep_for(300ms);
    }
    session.xdotool("mousemove " + std::to_string(tab.first) + " " + std::to_string(tab.second));
    const auto shown = picture(usd, 80, 24); // the currency choice, which the alerts page does not have
    const auto clicked = std::chrono::steady_clock::now();
    session.xdotool("mousedown 1 mouseup 1"); // xdotool's own click waits 100 ms between the two
    std::chrono::milliseconds took{-1};
    while (std::chrono::steady_clock::now() - clicked < 10s && took.count() < 0)
        if (picture(usd, 80, 24) != shown)
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
    RecordProperty("tab_click_ms", std::to_string(took.count()));
    std::printf("the tab's page showed %lld ms after the click\n", static_cast<long long>(took.count()));
    EXPECT_GE(took.count(), 0) << "the tab's page never showed";
    EXPECT_LT(took, 100ms);
    ASSERT_NO_FATAL_FAILURE(expect({"shows:Mis alertas"}));
    EXPECT_TRUE(session.save_app_shot("alerts-while_saves_wait_on_slow_storage-light.png"));

    bool last = false;
    for (auto until = std::chrono::steady_clock::now() + 60s; !last && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
        const auto saved = book_on_disk();
        last = saved && saved->usd;
    }
    EXPECT_TRUE(last) << "the book on disk is " << text_of(book_file());
    EXPECT_TRUE(text_of(log).contains("rename other " + folder().string())) << text_of(log);
    EXPECT_EQ(calls_on_the_main_thread(), std::vector<std::string>{});
}

// A save the storage still holds as SIGTERM comes is counted: the app waits two seconds for it,
// then ends with status 1 and names the file.
TEST_F(SlowStorage, ASaveStillOnItsWayAtSigtermIsNamedAndEndsWithStatusOne) {
    ASSERT_NO_FATAL_FAILURE(expect({"press:Mostrar precios en USD"}));
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(terminate(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 8s);
    const auto printed = session.app_log();
    EXPECT_TRUE(printed.contains("The storage did not take these saves before the end: ")) << printed;
    EXPECT_TRUE(printed.contains(book_file().string())) << printed;
}

// One change of each kind of setting the app keeps, and where it keeps it.
struct SettingCase {
    std::string_view name;
    bool in_menu;                      // chosen from the mascot's menu, else pressed in the panel
    std::vector<std::string> controls; // what is pressed or chosen, in order
    bool in_position;                  // kept in position.json, else in watchlist.json
    std::string_view kept;             // what the file holds once the change is on disk
};
const SettingCase setting_cases[] = {
    {"currency", false, {"Mostrar precios en USD"}, false, R"("usd":true)"},
    {"period", false, {"Var. 24 h", "7 días"}, false, R"("range":"Week")"},
    {"theme", true, {"Oscuro"}, false, R"("theme":"dark")"},
    {"dock", true, {"Asomar por la izquierda"}, true, R"("dock":"Left")"},
};

// A configuration folder that cannot be written (a file stands where it goes): a setting changed
// there is not on disk when SIGTERM comes, and the app ends with status 1 naming its file. When
// the folder can be written again before SIGTERM, the change is on disk and the status is 0.
TEST_F(Saving, ASettingNotOnDiskAtSigtermIsNamedAndEndsWithStatusOne) {
    for (const auto& c : setting_cases) {
        for (const bool writable_again : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (writable_again ? ", folder writable again" : ", folder unwritable"));
            fs::remove_all(folder());
            fs::create_directories(folder().parent_path());
            std::ofstream(folder()) << "not a folder";
            fs::remove(session.home() / "wez-pet.log");
            ASSERT_TRUE(session.start_app()) << "the mascot window did not appear";
            if (c.in_menu) {
                ASSERT_NO_FATAL_FAILURE(choose_from_menu(c.controls.front()));
            } else {
                ASSERT_NO_FATAL_FAILURE(expect({"press:Lumo"}));
                for (const auto& control : c.controls) ASSERT_NO_FATAL_FAILURE(expect({"press:" + control}));
            }
            const auto file = c.in_position ? position_file() : book_file();
            if (!c.in_menu) {
                ASSERT_NO_FATAL_FAILURE(expect({"shows:No pude guardar los cambios."}));
                if (c.name == "currency" && !writable_again) {
                    EXPECT_TRUE(session.save_app_shot("watchlist-setting_not_saved-light.png"));
                }
            }
            if (writable_again) fs::remove(folder());
            const int status = terminate();
            const auto printed = session.app_log();
            if (writable_again) {
                EXPECT_EQ(status, 0) << printed;
                EXPECT_TRUE(text_of(file).contains(c.kept)) << text_of(file);
            } else {
                EXPECT_EQ(status, 1) << printed;
                EXPECT_TRUE(printed.contains("The storage did not take these saves before the end: ")) << printed;
                EXPECT_TRUE(printed.contains(file.string())) << printed;
                EXPECT_FALSE(printed.contains((c.in_position ? book_file() : position_file()).string())) << printed;
            }
        }
    }
}

} // namespace

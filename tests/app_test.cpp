// The application binary under an X server of the test's own: its window, the single-instance lock, the
// command line, and what its manual page says of its exit status and credentials.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include "platform/json/json.h"
#include "platform/files/files.h"
#include "src/book.h"
#include "src/desktop/position.h"
#include "src/history.h"
#include "src/prices.h"
#include "tests/server_children.h"
#include "tests/temporary_folders.h"
#include "tests/desktop/x_session.h" // Xlib after GoogleTest, whose names its macros would take

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::filesystem::path app_path() {
    // Tests run in the build folder.
    const char* binary = std::getenv("WEZ_BINARY_DIR");
    auto folder = binary ? std::filesystem::path(binary) : std::filesystem::current_path();
    return folder / "WEZ Pet.app/Contents/MacOS/wez-pet";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test starts the app on an X server of its own: the one the whole run shares is busy with
// the other tests side by side, and a start that could not open it ended as a refused lock would.
struct App : testing::Test {
    std::filesystem::path home;
    std::optional<x_session::Session> x;

    void SetUp() override {
        x.emplace(1280, 800, std::vector<std::string>{});
        ASSERT_FALSE(x->display_name().empty()) << "Xvfb did not start";
        home = temporary_folders::make("wez-app");
    }
    void TearDown() override {
        if (!home.empty()) std::filesystem::remove_all(home);
    }

    // Starts the app with its own HOME and the test's environment, where `changed` sets
    // ("NAME=value") or removes ("NAME") variables; stderr goes to `log`.
    pid_t launch(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                 const std::vector<std::string>& changed = {}) {
        std::vector<std::string> replaced{"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY", "XAUTHORITY"};
        const bool own_display = std::ranges::none_of(changed, [](const auto& c) { return c.starts_with("DISPLAY"); });
        for (const auto& change : changed) replaced.push_back(change.substr(0, change.find('=')));
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            if (std::ranges::any_of(replaced, [&](const auto& name) { return entry.starts_with(name + "="); }))
                continue;
            env_strings.emplace_back(entry);
        }
        for (const auto& change : changed)
            if (change.contains('=')) env_strings.push_back(change);
        env_strings.push_back("HOME=" + home.string());
        if (own_display) env_strings.push_back("DISPLAY=" + x->display_name());
        std::vector<char*> env;
        for (auto& s : env_strings) env.push_back(s.data());
        env.push_back(nullptr);
        auto program = app_path().string();
        std::vector<std::string> argument_strings{program};
        argument_strings.insert(argument_strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& s : argument_strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Whether the process has mapped a window named "WEZ Pet" within 30 seconds, which a loaded
    // machine may need.
    bool shows_window(pid_t pid) const {
        auto command = "DISPLAY=" + x->display_name() + " xdotool search --all --onlyvisible --pid " +
                       std::to_string(pid) + " --name 'WEZ Pet' 2>/dev/null";
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(100ms)) {
            std::FILE* out = ::popen(command.c_str(), "r");
            char line[64] = {};
            bool found = out && std::fgets(line, sizeof line, out) != nullptr;
            if (out) ::pclose(out);
            if (found) return true;
        }
        return false;
    }

    // The exit status, or -1 when the process still ran after `limit`.
    static int exit_status(pid_t pid, std::chrono::milliseconds limit) {
        for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(20ms)) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return -1;
    }

    static void end(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST_F(App, SecondStartIsRefusedWhileTheFirstRunsAndAllowedAfterItDies) {
    auto first = launch({}, home / "first.log");
    ASSERT_TRUE(shows_window(first));

    auto second = launch({}, home / "second.log");
    EXPECT_EQ(exit_status(second, 30s), 0);
    EXPECT_NE(read_file(home / "second.log").find("WEZ Pet is already running\n"), std::string::npos);
    EXPECT_EQ(exit_status(first, 200ms), -1) << "the first instance keeps running";

    end(first); // a crash leaves no chance to clean up; the lock goes with the process
    EXPECT_TRUE(std::filesystem::exists(home / ".cache/wez/desktop-pet/instance.lock"));
    auto third = launch({}, home / "third.log");
    EXPECT_TRUE(shows_window(third));
    EXPECT_EQ(exit_status(third, 200ms), -1);
    end(third);
}

TEST_F(App, ALockThatCannotBeSetUpEndsWithStatusOne) {
    std::ofstream(home / ".cache") << "a file where the cache folder should be";
    auto pid = launch({}, home / "blocked.log");
    EXPECT_EQ(exit_status(pid, 30s), 1);
    EXPECT_NE(read_file(home / "blocked.log").find("Could not create"), std::string::npos);
}

// Files of the app that someone replaced by something else than a regular file.
struct OddFile {
    const char* name;
    void (*make)(const std::filesystem::path&);
};
const OddFile odd_files[] = {
    {"FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"folder", [](const auto& path) { std::filesystem::create_directories(path / "inside"); }},
    {"device", [](const auto& path) { std::filesystem::create_symlink("/dev/null", path); }},
};

TEST_F(App, AnOddLockFileIsRefusedAtOnceWithStatusOne) {
    for (const auto& odd : odd_files) {
        SCOPED_TRACE(odd.name);
        auto lock = home / odd.name / ".cache/wez/desktop-pet/instance.lock";
        std::filesystem::create_directories(lock.parent_path());
        odd.make(lock);
        auto saved_home = home;
        home = home / odd.name;
        auto pid = launch({}, home / "refused.log");
        home = saved_home;
        EXPECT_EQ(exit_status(pid, 30s), 1);
        EXPECT_NE(read_file(home / odd.name / "refused.log").find("Could not open " + lock.string() + ": "),
                  std::string::npos);
    }
}

// The app starts as usual beside odd files at its book and position, keeps an odd book aside
// as it keeps any unreadable one, and saves the book once the broker's list brings the market
// instruments.
TEST_F(App, StartsBesideAnOddBookAndPositionAndSavesTheBook) {
    for (const auto& odd : odd_files) {
        SCOPED_TRACE(odd.name);
        auto saved_home = home;
        home = home / odd.name;
        auto config = home / ".config/wez";
        std::filesystem::create_directories(config / "desktop-pet");
        std::filesystem::create_directories(config / "nubo-mcp");
        std::ofstream(config / "nubo-mcp/pet.env") << "WEZ_API_KEY=test-key\n";
        auto book = config / "desktop-pet/watchlist.json";
        odd.make(book);
        odd.make(config / "desktop-pet/position.json");

        auto pid = launch({}, home / "odd.log");
        home = saved_home;
        ASSERT_TRUE(shows_window(pid));
        bool saved = false;
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             !saved && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
            auto status = std::filesystem::symlink_status(book);
            saved = std::filesystem::is_regular_file(status) && json::read<book::Book>(read_file(book)).has_value();
        }
        end(pid);
        EXPECT_TRUE(saved) << read_file(home / odd.name / "odd.log");
        EXPECT_EQ(std::filesystem::is_directory(std::filesystem::path(book) += ".unreadable"),
                  std::string_view(odd.name) == "folder");
    }
}

// A Wayland desktop: with XWayland (DISPLAY set) the app asks for Qt's X11 platform, where Qt
// alone would try its Wayland one first (here it says the plugin is missing); without
// XWayland it says it needs X11 and ends; a platform the user chose is kept.
TEST_F(App, OnWaylandTheAppRunsOnXWaylandOrSaysItNeedsX11) {
    const std::vector<std::string> wayland{"WAYLAND_DISPLAY=wayland-wez-test", "XDG_SESSION_TYPE=wayland"};
    const std::string tried_wayland = "platform plugin \"wayland\"";
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), wayland.begin(), wayland.end());
        return more;
    };

    auto on_xwayland = launch({}, home / "xwayland.log", with({"QT_QPA_PLATFORM"}));
    EXPECT_TRUE(shows_window(on_xwayland));
    end(on_xwayland);
    EXPECT_FALSE(read_file(home / "xwayland.log").contains(tried_wayland)) << read_file(home / "xwayland.log");

    auto wayland_only = launch({}, home / "wayland.log", with({"QT_QPA_PLATFORM", "DISPLAY"}));
    EXPECT_EQ(exit_status(wayland_only, 30s), 1);
    EXPECT_EQ(read_file(home / "wayland.log"),
              "WEZ Pet needs X11: start it in an X11 session or under XWayland (DISPLAY is not set)\n");

    auto chosen = launch({}, home / "chosen.log", with({"QT_QPA_PLATFORM=wayland;xcb"}));
    EXPECT_TRUE(shows_window(chosen));
    end(chosen);
    EXPECT_TRUE(read_file(home / "chosen.log").contains(tried_wayland)) << read_file(home / "chosen.log");
}

// Temporaries of saves cut short by a crash: the next start removes those of processes that
// have ended, beside each of the app's files, and leaves the rest.
TEST_F(App, StartRemovesTemporariesThatEndedProcessesLeft) {
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const auto stale = [&](const char* folder, const char* stem) {
        return home / folder / "wez/desktop-pet" / (std::string(stem) + "." + std::to_string(ended) + ".tmp");
    };
    const std::vector<std::filesystem::path> removed{stale(".config", "watchlist"), stale(".config", "position"),
                                                     stale(".cache", "history"), stale(".cache", "coingecko")};
    const auto kept = home / ".config/wez/desktop-pet" / ("notes." + std::to_string(ended) + ".tmp");
    for (const auto& file : removed) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "cut short";
    }
    std::ofstream(kept) << "not the app's";

    auto pid = launch({}, home / "start.log");
    ASSERT_TRUE(shows_window(pid));
    end(pid);
    for (const auto& file : removed) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(kept));
}

void give_key_file(const std::filesystem::path& home) {
    auto key = home / ".config/wez/nubo-mcp/pet.env";
    std::filesystem::create_directories(key.parent_path());
    std::ofstream(key) << "WEZ_API_KEY=test-key\n";
}

// Whether each file the app keeps is missing or whole and readable as what it holds.
void expect_whole_files(const std::filesystem::path& home) {
    const auto config = home / ".config/wez/desktop-pet", cache = home / ".cache/wez/desktop-pet";
    auto check = [](const std::filesystem::path& file, auto readable) {
        if (!std::filesystem::exists(file)) return;
        auto text = files::read(file);
        ASSERT_TRUE(text) << text.error();
        EXPECT_TRUE(readable(*text)) << file << " is torn: " << *text;
    };
    check(config / "watchlist.json", [](const std::string& text) { return json::read<book::Book>(text).has_value(); });
    check(config / "position.json",
          [](const std::string& text) { return desktop::position::Home::parse(text).has_value(); });
    check(cache / "history.json", [](const std::string& text) {
        return json::read<std::map<std::string, std::vector<history::Sample>>>(text).has_value();
    });
    check(cache / "coingecko.json",
          [](const std::string& text) { return json::read<std::vector<prices::MarketQuote>>(text).has_value(); });
}

// A logout (SIGTERM) or Ctrl-C (SIGINT) ends the app as quitting does: with status 0, after
// its server was closed, instead of by the signal; the signal comes while the saves of the
// first round may still be on their way, and every file is whole afterwards.
TEST_F(App, TerminationSignalsEndTheAppCleanly) {
    give_key_file(home);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal));
        // A first-start book: the first round brings the market instruments into it.
        const auto book = home / ".config/wez/desktop-pet/watchlist.json";
        ASSERT_TRUE(files::write(book, R"({"keys":["BTC","ETH","USDC"]})", files::private_mode));
        auto pid = launch({}, home / "signal.log");
        ASSERT_TRUE(shows_window(pid));
        auto round_saved = [&] {
            auto saved = json::read<book::Book>(files::read(book).value_or(""));
            return saved && saved->market_defaults_added;
        };
        for (auto until = std::chrono::steady_clock::now() + 30s;
             !round_saved() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {}
        ASSERT_TRUE(round_saved()) << "the first round was not saved";
        std::vector<int> children;
        for (auto until = std::chrono::steady_clock::now() + 30s;
             children.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms))
            children = servers(pid);
        ASSERT_FALSE(children.empty()) << "the watcher started no server";
        ::kill(pid, signal);
        EXPECT_EQ(exit_status(pid, 30s), 0) << read_file(home / "signal.log");
        expect_whole_files(home);
        for (const auto& folder : {home / ".config/wez/desktop-pet", home / ".cache/wez/desktop-pet"})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                EXPECT_NE(entry.path().extension(), ".tmp") << entry.path() << " was left by a save cut short";
        for (int child : children)
            EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child))) << "the server outlived the app";
    }
}

bool defaults_saved(const std::filesystem::path& book) {
    auto kept = json::read<book::Book>(files::read(book).value_or(""));
    return kept && kept->market_defaults_added;
}

// Killed at random moments while it starts and takes its first round in, a hundred times: the
// files are whole after every kill, and a start removes what the killed saves left behind.
TEST_F(App, KilledAtRandomMomentsLeavesEveryFileWhole) {
    give_key_file(home);
    const auto book = home / ".config/wez/desktop-pet/watchlist.json";
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> alive_ms(50, 2500);
    int saved = 0; // starts killed after their first round was saved
    for (int start = 0; start < 100; ++start) {
        SCOPED_TRACE(start);
        // A first-start book again, so that every start saves the market instruments into it.
        ASSERT_TRUE(files::write(book, R"({"keys":["BTC","ETH","USDC"]})", files::private_mode));
        auto pid = launch({}, home / "killed.log");
        // Every tenth start lives until its first round is saved, however long a loaded machine
        // takes, and dies a moment later, during the saves that follow.
        if (start % 10 == 9) {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!defaults_saved(book) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(alive_ms(random)));
        end(pid);
        expect_whole_files(home);
        if (HasFailure()) return;
        if (defaults_saved(book)) ++saved;
    }
    std::printf("%d of 100 starts were killed after saving their first round\n", saved);
    EXPECT_GT(saved, 0) << "no start lived long enough to save a round";
    auto pid = launch({}, home / "last.log");
    ASSERT_TRUE(shows_window(pid));
    end(pid);
    for (const auto& folder : {home / ".config/wez/desktop-pet", home / ".cache/wez/desktop-pet"})
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_FALSE(entry.path().extension() == ".tmp" &&
                         !entry.path().filename().string().contains(std::to_string(pid)))
                << entry.path() << " was left by a killed start";
}

TEST_F(App, DemoSwitchOpensTheDemoOnlyForItsTwoSpellings) {
    struct Case {
        std::string argument;
        bool opens;
    };
    for (const auto& c : {Case{"--demo-alert=buy", true}, Case{"--demo-alert=sell", true},
                          Case{"--demo-alert=BUY", false}, Case{"--demo-alert", false}}) {
        SCOPED_TRACE(c.argument);
        auto log = home / "demo.log";
        auto pid = launch({c.argument}, log);
        ASSERT_TRUE(shows_window(pid));
        // The first tick carries the switch out, which a loaded machine may hold back for many
        // seconds; a refused spelling is given a second.
        bool opened = false;
        for (auto deadline = std::chrono::steady_clock::now() + (c.opens ? 20s : 1s);
             !opened && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
            opened = read_file(log).find("Opened alert demo") != std::string::npos;
        end(pid);
        EXPECT_EQ(opened, c.opens);
    }
}

// The lines of a manual page's section, from its heading to the next.
std::vector<std::string> section(const std::string& page, const std::string& title) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH ")) inside = line == ".SH " + title;
        else if (inside) lines.push_back(line);
    }
    return lines;
}

// The terms of a section's first list (the line after each .TP, without its font request and
// with roff's hyphens as hyphens), up to the paragraph after it.
std::vector<std::string> terms(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    bool listing = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == ".PP" && listing) break;
        if (lines[i] != ".TP" || i + 1 == lines.size()) continue;
        listing = true;
        std::string term = lines[i + 1].substr(lines[i + 1].find(' ') + 1);
        for (std::size_t at; (at = term.find("\\-")) != std::string::npos;) term.replace(at, 2, "-");
        found.push_back(term);
    }
    return found;
}

// The English page and the Spanish one, each with the titles of its environment and exit
// status sections.
struct ManualPage {
    const char* file;
    const char* environment;
    const char* exit_status;
};
constexpr ManualPage manual_pages[] = {{"wez-pet.1", "ENVIRONMENT", "EXIT STATUS"},
                                       {"wez-pet.es.1", "ENTORNO", "ESTADO DE SALIDA"}};

std::string manual_page(const ManualPage& page) {
    const char* source = std::getenv("WEZ_SOURCE_DIR");
    return read_file(std::filesystem::path(source ? source : ".") / "packaging" / page.file);
}

// A display number no X server serves.
std::string unserved_display() {
    int number = 900;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    return ":" + std::to_string(number);
}

// What the command line and the desktop make of a start that must end at once, with the status
// the manual pages give, starting nothing that stays: no socket for a second start.
TEST_F(App, EndsWithTheStatusTheManualPageGives) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments, environment;
        int status;
        std::string says; // the start of standard error
    };
    const std::vector<std::string> no_display{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const std::vector<Case> cases{
        {"help", {"--help"}, {}, 0, ""},
        {"short help", {"-h"}, {}, 0, ""},
        {"version", {"--version"}, {}, 0, ""},
        {"unknown option", {"--bogus"}, {}, 2, "Opción desconocida: --bogus\nUso: wez-pet"},
        {"lone dash", {"-"}, {}, 2, "Opción desconocida: -\nUso: wez-pet"},
        {"no display", {}, no_display, 1, "WEZ Pet needs X11: start it in an X11 session or under XWayland"},
        {"a display that does not open",
         {},
         {"DISPLAY=" + unserved_display(), "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"},
         1,
         "WEZ Pet needs X11: cannot open the X display " + unserved_display()},
        {"X11 chosen without a display", {}, {"DISPLAY", "QT_QPA_PLATFORM=xcb"}, 1, "WEZ Pet needs X11"},
    };
    std::set<std::string> statuses;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pid = launch(c.arguments, home / "ended.log", c.environment);
        EXPECT_EQ(exit_status(pid, 30s), c.status);
        EXPECT_TRUE(read_file(home / "ended.log").starts_with(c.says)) << read_file(home / "ended.log");
        EXPECT_FALSE(std::filesystem::exists(home / ".cache/wez/desktop-pet/instance.sock"));
        statuses.insert(std::to_string(c.status));
    }
    for (const auto& page : manual_pages) {
        SCOPED_TRACE(page.file);
        const auto documented = terms(section(manual_page(page), page.exit_status));
        EXPECT_EQ(std::set<std::string>(documented.begin(), documented.end()), statuses);
    }
}

// Every credential source the manual pages list, from the last to the first, is added to those
// after it: the server the app starts is handed the one that comes first in the pages' order.
TEST_F(App, HandsTheServerTheFirstCredentialTheManualPageLists) {
    const auto order = terms(section(manual_page(manual_pages[0]), manual_pages[0].environment));
    ASSERT_EQ(order, terms(section(manual_page(manual_pages[1]), manual_pages[1].environment)))
        << "the pages list the credentials in other orders";
    const auto elsewhere = home / "elsewhere.env", token_file = home / "token";
    ASSERT_TRUE(files::write(elsewhere, "WEZ_API_KEY=from-elsewhere\n", files::private_mode));
    ASSERT_TRUE(files::write(token_file, "token-from-file\n", files::private_mode));
    const auto pet_env = home / ".config/wez/nubo-mcp/pet.env";
    // Each source as the app's environment sets it, and what the server is handed for it.
    const std::map<std::string, std::pair<std::string, std::string>> sources{
        {"WEZ_MCP_HTTP_KEY_FILE",
         {"WEZ_MCP_HTTP_KEY_FILE=" + elsewhere.string(), "WEZ_MCP_HTTP_KEY_FILE=" + elsewhere.string()}},
        {"WEZ_API_ACCESS_TOKEN_FILE",
         {"WEZ_API_ACCESS_TOKEN_FILE=" + token_file.string(), "WEZ_API_ACCESS_TOKEN=token-from-file"}},
        {"WEZ_API_ACCESS_TOKEN",
         {"WEZ_API_ACCESS_TOKEN=token-from-environment", "WEZ_API_ACCESS_TOKEN=token-from-environment"}},
        {"~/.config/wez/nubo-mcp/pet.env", {"", "WEZ_MCP_HTTP_KEY_FILE=" + pet_env.string()}},
    };
    ASSERT_EQ(order.size(), sources.size()) << "the pages list other credentials";
    // The credential variables the server was started with.
    const auto handed = [](int server) {
        std::vector<std::string> credentials;
        std::istringstream entries(proc_text("/proc/" + std::to_string(server) + "/environ"));
        for (std::string entry; std::getline(entries, entry, '\0');)
            if (entry.starts_with("WEZ_")) credentials.push_back(entry);
        return credentials;
    };
    const auto server_of = [](pid_t app) {
        std::vector<int> found;
        for (auto until = std::chrono::steady_clock::now() + 30s;
             found.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms))
            found = servers(app);
        return found.empty() ? 0 : found.front();
    };
    for (std::size_t first = order.size(); first-- > 0;) {
        SCOPED_TRACE(order[first]);
        ASSERT_TRUE(sources.contains(order[first])) << "the pages list an unknown credential";
        std::vector<std::string> environment{"WEZ_MCP_HTTP_KEY_FILE", "WEZ_API_ACCESS_TOKEN_FILE",
                                             "WEZ_API_ACCESS_TOKEN"};
        std::filesystem::remove(pet_env);
        for (std::size_t later = first; later < order.size(); ++later) {
            const std::string& set = sources.at(order[later]).first;
            if (set.empty()) {
                ASSERT_TRUE(files::write(pet_env, "WEZ_API_KEY=from-pet-env\n", files::private_mode));
            } else {
                environment.push_back(set);
            }
        }
        auto pid = launch({}, home / "credential.log", environment);
        const int server = server_of(pid);
        ASSERT_NE(server, 0) << "no server started";
        EXPECT_EQ(handed(server), std::vector<std::string>{sources.at(order[first]).second});
        end(pid);
    }
    // A token set to nothing still comes before pet.env: the server is handed no credential.
    auto pid = launch({}, home / "credential.log",
                      {"WEZ_MCP_HTTP_KEY_FILE", "WEZ_API_ACCESS_TOKEN_FILE", "WEZ_API_ACCESS_TOKEN="});
    const int server = server_of(pid);
    ASSERT_NE(server, 0) << "no server started";
    EXPECT_EQ(handed(server), std::vector<std::string>{});
    end(pid);
}

} // namespace

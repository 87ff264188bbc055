/*
 * Checks where the private server's script and node are found, which environment the server
 * receives, how a key file is chosen and how a tool call's answer or failure comes back. The
 * connection tests start a real child process and talk to it inside runtime::run, then compare
 * results after the run has ended. An Environment object clears the variables involved before a
 * test or case sets its own, so the machine's settings cannot leak in. The key file also carries
 * the test mode that makes the server hang, fail or exit, because little else is passed to it.
 */
#include "src/private_mcp.h"
#include "tests/temporary_folders.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <gtest/gtest.h>
#include "tests/platform/market_server.h"

using namespace std::chrono_literals;
using private_mcp::Key;
using runtime::Task;

namespace {

// The variables this module reads, set for one test and restored afterwards.
class Environment {
public:
    // Clears the variables as well as saving them, so a test starts without HOME and PATH and must
    // set what it needs. Values are copied first, because the pointer from getenv may not survive
    // unsetenv.
    Environment() {
        for (const char* name : names) {
            if (const char* value = std::getenv(name)) m_saved[name] = value;
            ::unsetenv(name);
        }
    }
    // A variable that was not set before is removed again instead of being left empty; the two
    // differ, as the PATH cases below show.
    ~Environment() {
        for (const char* name : names) {
            if (auto saved = m_saved.find(name); saved != m_saved.end()) ::setenv(name, saved->second.c_str(), 1);
            else ::unsetenv(name);
        }
    }
    // Restoring covers the names listed below and no others, so a variable missing from that list
    // would leak into later tests.
    void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    static constexpr const char* names[] = {"WEZ_MCP_FAVORITES_KEY_FILE", "WEZ_MCP_PURCHASES_KEY_FILE",
                                            "WEZ_MCP_HTTP_KEY_FILE", "HOME", "PATH"};
    // A name without an entry was unset when the object was made.
    std::map<std::string, std::string> m_saved;
};

std::filesystem::path fresh_folder() { return temporary_folders::make("wez-private-mcp"); }

// Extra lines go after the key; tests use them to hand the server its WEZ_TEST_MODE. The stream
// closes at the end of the statement, so the file is complete before a server reads it.
void write_key(const std::filesystem::path& file, const std::string& extra = "") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "WEZ_API_KEY=test-key\n" << extra;
}

// Takes the same route as the program, from an executable's path to the script, so the tests start
// the server from a bundle layout.
std::filesystem::path script() { return private_mcp::server_path_from(market_server::contents() / "MacOS/wez-pet"); }

// What connect gives: the server's environment as it started, or the message.
std::expected<std::map<std::string, std::string>, std::string> connect_and_read_environment(Key key) {
    // Results leave the coroutine through a variable, because the ASSERT macros contain a plain
    // return, which a coroutine does not allow. The starting text shows up if the body never got
    // as far as setting it.
    std::expected<std::map<std::string, std::string>, std::string> outcome = std::unexpected("not run");
    runtime::run([&]() -> Task<void> {
        auto session = co_await private_mcp::connect(script(), key);
        if (!session) {
            outcome = std::unexpected(session.error());
            co_return;
        }
        // Must come before close, as the environment can be read only while the process is alive.
        outcome = market_server::environment_of(session->process_id_for_testing());
        co_await session->close();
    });
    return outcome;
}

// The members have the names of the JSON keys and stay strings, since these tests care about
// whether the record is read, not about its numbers.
struct Mep {
    std::string sellPrice;
    std::string updatedAt;
};
// Found through the namespace of the type inside the tag, so it has to stay in the same namespace
// as the struct. Both fields are required, and a record lacking one is an error.
constexpr auto json_schema(json::Tag<Mep>) {
    return json::object(json::required("sellPrice", &Mep::sellPrice), json::required("updatedAt", &Mep::updatedAt));
}

struct Source {
    std::string source;
};
constexpr auto json_schema(json::Tag<Source>) { return json::object(json::required("source", &Source::source)); }

// The message the caller hands to request, which must come back unchanged on failure.
constexpr std::string_view refused = "No pude leer la cotización.";

} // namespace

// Works on the text of the path alone, so none of these folders need to exist. A bundle's MacOS
// folder leads to Resources and a bin folder to lib/wez-pet, with the .. left in place and a space
// in the name kept.
TEST(PrivateMcpPaths, ServerLiesInTheBundleOrTheInstalledTreeWithTheDotsKept) {
    EXPECT_EQ(private_mcp::server_path_from("/Apps/WEZ Pet.app/Contents/MacOS/wez-pet"),
              "/Apps/WEZ Pet.app/Contents/MacOS/../Resources/market.mjs");
    EXPECT_EQ(private_mcp::server_path_from("/usr/bin/wez-pet"), "/usr/bin/../lib/wez-pet/market.mjs");
    EXPECT_EQ(private_mcp::server_path_from("/opt/pet/bin/wez-pet"), "/opt/pet/bin/../lib/wez-pet/market.mjs");
}

// The node beside the executable wins; without one the first on PATH, and with neither the one
// beside, whose start then fails.
TEST(PrivateMcpPaths, NodeBesideTheExecutableElseTheFirstOnPath) {
    const auto root = fresh_folder();
    const auto program = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    program(root / "bundle/Contents/MacOS/node");
    // The path to node passes through this folder and back out by .., which the system can follow
    // only if the folder exists. Without it the node beside the executable would not be found. The
    // same holds for lib/wez-pet below.
    std::filesystem::create_directories(root / "bundle/Contents/Resources");
    program(root / "installed/bin/node");
    std::filesystem::create_directories(root / "installed/lib/wez-pet");
    std::filesystem::create_directories(root / "bare/bin");
    std::filesystem::create_directories(root / "bare/lib/wez-pet");
    program(root / "first/node");
    program(root / "second/node");
    std::ofstream(root / "plain/node") << "not runnable\n";
    const std::string path =
        (root / "plain").string() + ":" + (root / "first").string() + ":" + (root / "second").string();
    struct Case {
        std::string_view name;
        std::filesystem::path executable;
        std::filesystem::path program;
    };
    // The expected programs are the script's folder followed by the way back to the executable's
    // folder, so they are compared as text with the dots kept. In the last case both first and
    // second offer a node, and the earlier one on PATH is taken.
    const Case cases[] = {
        {"bundle", root / "bundle/Contents/MacOS/wez-pet", root / "bundle/Contents/MacOS/../Resources/../MacOS/node"},
        {"installed", root / "installed/bin/wez-pet", root / "installed/bin/../lib/wez-pet/../../bin/node"},
        {"none beside", root / "bare/bin/wez-pet", root / "first/node"},
    };
    Environment environment;
    environment.set("PATH", path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = private_mcp::server_path_from(c.executable);
        auto command = private_mcp::command(script);
        EXPECT_EQ(command.program, c.program.string());
        // The script is the single argument, with no options for node.
        EXPECT_EQ(command.arguments, std::vector<std::string>{script.string()});
    }
    environment.set("PATH", (root / "plain").string());
    EXPECT_EQ(private_mcp::command(private_mcp::server_path_from(root / "bare/bin/wez-pet")).program,
              (root / "bare/bin/../lib/wez-pet/../../bin/node").string());
    std::filesystem::remove_all(root);
}

TEST(PrivateMcpPaths, ServerPathFollowsTheRunningExecutable) {
    auto script = private_mcp::server_path();
    ASSERT_TRUE(script.has_value()) << script.error();
    // Reads the running program's path from the system, as the expected value has to follow
    // wherever the tests were built. From a folder such as /usr/bin the result would be the
    // lib/wez-pet path and this would fail.
    EXPECT_EQ(*script, std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../Resources/market.mjs");
}

TEST(PrivateMcpCommand, EnvironmentHoldsOnlyPath) {
    struct Case {
        std::string_view name;
        std::optional<std::string> path; // nullopt: PATH unset
        std::string expected;
    };
    // An empty PATH is passed on as empty; just an unset one is replaced by /usr/bin:/bin.
    const Case cases[] = {
        {"set", "/opt/bin:/usr/bin", "/opt/bin:/usr/bin"},
        {"empty", "", ""},
        {"unset", std::nullopt, "/usr/bin:/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        // Set so that the exact comparison below proves that HOME is not passed on.
        environment.set("HOME", "/home/someone");
        // Nothing to do for the unset case, since Environment has already removed PATH.
        if (c.path) environment.set("PATH", *c.path);
        auto command = private_mcp::command(script());
        EXPECT_EQ(command.environment, (std::map<std::string, std::string>{{"PATH", c.expected}}));
    }
}

// The server learns of the key file through the variable of its kind, even when the path was
// worked out from another variable or from HOME.
TEST(PrivateMcpConnect, ServerGetsPathAndTheKindsVariableWhereverTheFileWasFound) {
    auto keys = fresh_folder();
    write_key(keys / "purchases.env");
    write_key(keys / "favorites.env");
    std::filesystem::create_symlink(keys / "favorites.env", keys / "linked.env");
    auto home = fresh_folder();
    write_key(home / ".config/wez/nubo-mcp/favorites.env");

    struct Case {
        std::string_view name;
        Key key;
        std::map<std::string, std::string> variables;
        std::string expected_file;
    };
    // The watcher's pet.env is never created: only its folder counts, and purchases.env is looked
    // for there. The link is handed over as given, not resolved to favorites.env. With HOME alone,
    // the file under .config/wez/nubo-mcp is used.
    const Case cases[] = {
        {"beside the watcher's key file",
         Key::Purchases,
         {{"WEZ_MCP_HTTP_KEY_FILE", (keys / "pet.env").string()}, {"HOME", home.string()}},
         (keys / "purchases.env").string()},
        {"own variable, through a link",
         Key::Favorites,
         {{"WEZ_MCP_FAVORITES_KEY_FILE", (keys / "linked.env").string()}},
         (keys / "linked.env").string()},
        {"default folder",
         Key::Favorites,
         {{"HOME", home.string()}},
         (home / ".config/wez/nubo-mcp/favorites.env").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        environment.set("PATH", "/usr/bin:/bin");
        for (const auto& [name, value] : c.variables) environment.set(name.c_str(), value);
        auto got = connect_and_read_environment(c.key);
        ASSERT_TRUE(got.has_value()) << got.error();
        const char* variable = c.key == Key::Purchases ? "WEZ_MCP_PURCHASES_KEY_FILE" : "WEZ_MCP_FAVORITES_KEY_FILE";
        // Compares the whole environment, so HOME or the watcher's own variable reaching the
        // server would fail the case.
        EXPECT_EQ(*got, (std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {variable, c.expected_file}}));
    }
}

TEST(PrivateMcpConnect, AnUnusableKeyFileGivesTheKindsMessage) {
    auto keys = fresh_folder();
    auto home = fresh_folder();
    // Usable files in the default folder would let connect succeed if it fell back to them, which
    // is exactly what the cases with HOME must rule out.
    write_key(home / ".config/wez/nubo-mcp/favorites.env");
    write_key(home / ".config/wez/nubo-mcp/purchases.env");
    std::filesystem::create_symlink(keys / "gone.env", keys / "dangling.env");
    const std::string favorites = "Falta configurar el acceso a favoritos de WEZ.";
    const std::string purchases = "Falta el permiso de compras de WEZ.";

    struct Case {
        std::string_view name;
        Key key;
        std::map<std::string, std::string> variables;
        std::string expected;
    };
    // A source that is set but unusable ends the search: a relative path, a dangling link or a
    // missing neighbour gives the message although HOME offers a good file. The last two cases
    // have no variable at all, HOME included, because Environment removed it.
    const Case cases[] = {
        {"relative, though the default file exists",
         Key::Favorites,
         {{"WEZ_MCP_FAVORITES_KEY_FILE", "favorites.env"}, {"HOME", home.string()}},
         favorites},
        {"a folder", Key::Favorites, {{"WEZ_MCP_FAVORITES_KEY_FILE", keys.string()}}, favorites},
        {"a dangling link",
         Key::Purchases,
         {{"WEZ_MCP_PURCHASES_KEY_FILE", (keys / "dangling.env").string()}, {"HOME", home.string()}},
         purchases},
        {"missing beside the watcher's key file",
         Key::Purchases,
         {{"WEZ_MCP_HTTP_KEY_FILE", (keys / "pet.env").string()}, {"HOME", home.string()}},
         purchases},
        {"no source at all", Key::Favorites, {}, favorites},
        {"no source at all", Key::Purchases, {}, purchases},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        for (const auto& [name, value] : c.variables) environment.set(name.c_str(), value);
        auto got = connect_and_read_environment(c.key);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.expected);
    }
}

TEST(PrivateMcpConnect, AServerThatCannotStartOrNeverAnswersIsUnreachable) {
    auto keys = fresh_folder();
    // The key file itself is usable, so the failures below come from the server and not from the
    // key. The mode makes the server stay silent on the very first request.
    write_key(keys / "favorites.env", "WEZ_TEST_MODE=hang:initialize\n");
    Environment environment;
    environment.set("WEZ_MCP_FAVORITES_KEY_FILE", (keys / "favorites.env").string());
    std::expected<mcp::Session, std::string> missing = std::unexpected(""), hung = std::unexpected("");
    // Nothing was put under this folder, so the script that this path leads to does not exist.
    auto elsewhere = private_mcp::server_path_from(keys / "MacOS/wez-pet");
    runtime::run([&]() -> Task<void> {
        missing = co_await private_mcp::connect(elsewhere, Key::Favorites);
        // The short limit ends the wait for a server that never answers after 300 ms.
        hung = co_await private_mcp::connect(script(), Key::Favorites, 300ms);
    });
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No pude conectar con WEZ.");
    ASSERT_FALSE(hung.has_value());
    EXPECT_EQ(hung.error(), "No pude conectar con WEZ.");
}

// Whatever goes wrong during a call, the caller gets its own message and no detail of the cause,
// from bad arguments to a server that exits.
TEST(PrivateMcpRequest, ReadsTheRecordOrGivesTheCallersMessage) {
    struct Case {
        std::string_view name;
        std::string mode; // the key file's test mode for the tool, if any
        std::string arguments;
        bool succeeds;
    };
    const Case cases[] = {
        {"answered", "", "{}", true},
        {"arguments not an object", "", "[]", false},
        {"error flag with readable content", "fail", "{}", false},
        {"unreadable record", "malformed", "{}", false},
        {"no reply within the limit", "hang", "{}", false},
        {"server gone during the call", "exit", "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto keys = fresh_folder();
        // The mode names the tool, so the handshake still succeeds and the trouble starts with the
        // call itself.
        write_key(keys / "favorites.env", c.mode.empty() ? "" : "WEZ_TEST_MODE=" + c.mode + ":get_mep_reference\n");
        Environment environment;
        environment.set("WEZ_MCP_FAVORITES_KEY_FILE", (keys / "favorites.env").string());
        std::expected<Mep, std::string> got = std::unexpected("not run");
        auto arguments = json::Value::parse(c.arguments);
        runtime::run([&]() -> Task<void> {
            auto session = co_await private_mcp::connect(script(), Key::Favorites);
            // If connecting fails, the result stays "not run", which matches neither outcome, so
            // the case fails instead of passing as a refused call.
            if (!session) co_return;
            // Shortened just for the case that must run into the limit; the others keep the real
            // one, so a slow machine does not turn an answer into a failure.
            auto limit = c.mode == "hang" ? runtime::Clock::duration(500ms) : private_mcp::call_limit;
            got = co_await private_mcp::request<Mep>(*session, "get_mep_reference", arguments, refused, limit);
            co_await session->close();
        });
        if (c.succeeds) {
            ASSERT_TRUE(got.has_value()) << got.error();
            // The price itself is the test server's affair; here it is enough that the record was
            // read and filled.
            EXPECT_FALSE(got->sellPrice.empty());
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), refused);
        }
    }
}

TEST(PrivateMcpRequest, PrefersStructuredContentToTheTextBlock) {
    std::expected<Source, std::string> got = std::unexpected("not run");
    // WEZ_MCP_PEER has to be set by whoever runs the tests, as it gives the peer's script. The
    // session is opened directly rather than through connect, so no key file is involved.
    runtime::Command peer{market_server::node(), {std::getenv("WEZ_MCP_PEER"), "both"}, {{"PATH", "/usr/bin:/bin"}}};
    runtime::run([&]() -> Task<void> {
        auto session = co_await mcp::Session::open(peer, private_mcp::handshake_limit);
        if (!session) co_return;
        got = co_await private_mcp::request<Source>(*session, "anything", json::Value::object(), refused);
        co_await session->close();
    });
    ASSERT_TRUE(got.has_value()) << got.error();
    // Both forms of content name their source, so this value tells which of the two was read.
    EXPECT_EQ(got->source, "structured");
}

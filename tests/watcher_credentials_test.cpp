/*
 * Checks which credential watcher::credentials() picks from the environment and the home folder.
 * The order is the key-file variable, the token-file variable, the token variable, then pet.env
 * under HOME. The result has two layers: an error when the token file is unacceptable, otherwise
 * an optional that is empty when no source gives a credential. The environment belongs to the
 * whole process, so the fixture clears its variables before and after each test.
 */
#include "src/watcher_credentials.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include "tests/own_home.h"

namespace {

namespace fs = std::filesystem;
using watcher::Credentials;

constexpr const char* variables[] = {"WEZ_MCP_HTTP_KEY_FILE", "WEZ_API_ACCESS_TOKEN_FILE", "WEZ_API_ACCESS_TOKEN",
                                     "HOME"};

// A temporary HOME and nothing else of the four variables set.
struct CredentialLookup : testing::Test {
    fs::path home;
    void SetUp() override {
        // HOME is in the list too, so the clearing has to come before own_home(), or the lookup
        // would lose the temporary home.
        for (const char* name : variables) ::unsetenv(name);
        home = own_home("wez-credentials");
    }
    void TearDown() override {
        for (const char* name : variables) ::unsetenv(name);
        remove_home(home);
    }
    fs::path write(const fs::path& path, const std::string& content, fs::perms mode) {
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of this statement, before the mode is set. The
        // other way round, an ordinary user could not open an owner-read file to fill it.
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, mode);
        return path;
    }
    fs::path default_key_file() {
        return write(home / ".config/wez/nubo-mcp/pet.env", "KEY=1\n", fs::perms::owner_read);
    }
};

constexpr auto private_file = fs::perms::owner_read | fs::perms::owner_write;

Credentials token(std::string text) { return Credentials{Credentials::Token{std::move(text)}}; }
Credentials key_file(fs::path path) { return Credentials{Credentials::KeyFile{std::move(path)}}; }

TEST_F(CredentialLookup, KeyFileVariableWinsUntestedOverEverySource) {
    default_key_file();
    ::setenv("WEZ_API_ACCESS_TOKEN_FILE", "/nowhere/token", 1);
    ::setenv("WEZ_API_ACCESS_TOKEN", "abc", 1);
    ::setenv("WEZ_MCP_HTTP_KEY_FILE", "relative/../missing.env", 1);
    // The token file named above does not exist, so trying it would give an error. The key-file
    // path comes back as given, though it is relative and nothing is there.
    auto found = watcher::credentials();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(**found, key_file("relative/../missing.env"));
}

struct TokenFileCase {
    const char* name;
    std::string content;
    fs::perms mode;
    std::optional<std::string> token; // nullopt: the token-file message
};

TEST_F(CredentialLookup, TokenFileMustBePrivateSmallAndOnePrintableWord) {
    // 16384 bytes are accepted and 16385 refused. White space is trimmed at both ends, including
    // U+00A0 and U+3000; an inner space or a non-ASCII letter in what remains refuses the file,
    // and so does read access for others or write access for the group.
    const TokenFileCase cases[] = {
        {"trailing newline trimmed", "s3cr3t-token\n", private_file, "s3cr3t-token"},
        {"unicode spaces trimmed", "\u00a0\t tok\u3000\r\n", private_file, "tok"},
        {"owner read only", "tok", fs::perms::owner_read, "tok"},
        {"exactly the limit", std::string(16384, 'a'), private_file, std::string(16384, 'a')},
        {"readable by others", "tok", private_file | fs::perms::others_read, std::nullopt},
        {"writable by group", "tok", private_file | fs::perms::group_write, std::nullopt},
        {"one byte too big", std::string(16385, 'a'), private_file, std::nullopt},
        {"only white space", " \n\t ", private_file, std::nullopt},
        {"empty", "", private_file, std::nullopt},
        {"inner space", "tok en", private_file, std::nullopt},
        {"non-ASCII letter", "tokén", private_file, std::nullopt},
        {"invalid UTF-8", "tok\xff", private_file, std::nullopt},
    };
    ::setenv("WEZ_API_ACCESS_TOKEN", "from-the-environment", 1);
    // A usable token is in the environment throughout, so falling back to it after a refused file
    // would show up as a success.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = write(home / "token", c.content, c.mode);
        ::setenv("WEZ_API_ACCESS_TOKEN_FILE", path.c_str(), 1);
        auto found = watcher::credentials();
        if (c.token) {
            // error() may be read only when found holds no value, hence the choice of message.
            ASSERT_TRUE(found && *found) << (found ? "no credential" : found.error());
            EXPECT_EQ(**found, token(*c.token));
        } else {
            ASSERT_FALSE(found) << "the environment token must not be consulted";
            EXPECT_EQ(found.error(), "Revisá el archivo del token");
        }
        // The cases share one path. Left in place, the owner-read file would keep an ordinary user
        // from writing the next case's content.
        fs::remove(path);
    }
}

TEST_F(CredentialLookup, TokenFileThatIsNoRegularFileIsRefused) {
    fs::create_directories(home / "folder");
    auto target = write(home / "real", "tok", private_file);
    fs::create_symlink(target, home / "link");
    // A missing file and a folder give the same message as a bad token; the link is judged by the
    // file it leads to.
    for (const char* name : {"missing", "folder", "link"}) {
        SCOPED_TRACE(name);
        ::setenv("WEZ_API_ACCESS_TOKEN_FILE", (home / name).c_str(), 1);
        auto found = watcher::credentials();
        if (std::string_view(name) == "link") {
            ASSERT_TRUE(found && *found) << "a link to a private file is followed";
            EXPECT_EQ(**found, token("tok"));
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), "Revisá el archivo del token");
        }
    }
}

TEST_F(CredentialLookup, DefaultKeyFileOnlyWithoutEnvironmentToken) {
    auto path = default_key_file();
    auto found = watcher::credentials();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(**found, key_file(path));

    ::setenv("WEZ_API_ACCESS_TOKEN", "tok en as given ", 1);
    // pet.env is still there, so this shows the environment token going before it. The token
    // file's rules do not apply: inner and trailing spaces are kept.
    found = watcher::credentials();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(**found, token("tok en as given ")) << "taken unaltered, not trimmed";
}

TEST_F(CredentialLookup, NothingUsableIsNoCredential) {
    auto found = watcher::credentials();
    // Having no credential is a success with an empty optional, not an error.
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found) << "no variable, no pet.env";

    // Makes pet.env itself a folder, so a mere existence check would wrongly accept it.
    fs::create_directories(home / ".config/wez/nubo-mcp/pet.env");
    ::setenv("WEZ_API_ACCESS_TOKEN", "", 1);
    found = watcher::credentials();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found) << "a folder named pet.env and an empty token";

    ::unsetenv("HOME");
    ::setenv("WEZ_API_ACCESS_TOKEN", "\xc3", 1);
    // 0xC3 alone is an incomplete UTF-8 sequence, and without HOME there is no default file to
    // find.
    found = watcher::credentials();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found) << "a token that is not UTF-8";
}

TEST(CredentialEquality, KeyFilesCompareByPathComponents) {
    // std::filesystem compares paths element by element, so a doubled separator makes no
    // difference. A key file and a token stay unequal even with the same text.
    EXPECT_EQ(key_file("/keys//pet.env"), key_file("/keys/pet.env"));
    EXPECT_NE(key_file("/keys/pet.env"), key_file("/keys/other.env"));
    EXPECT_NE(key_file("/keys/pet.env"), token("/keys/pet.env"));
}

} // namespace

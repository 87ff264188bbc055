/*
 * Exercises loading and saving a Book as JSON on a real file system. Each test gets a fresh HOME,
 * puts a text, FIFO or folder at the watchlist path or saves a book there, then compares the
 * file's bytes or the book loaded back. A rename defined here, switched by one process-wide flag,
 * lets a test stop a save just before the new file takes its place. Loading never reports a
 * failure in these tests: what it can't read becomes the default book, and the next save moves the
 * unreadable file or folder aside first, though a FIFO is simply replaced.
 */
#include "src/book.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/files/files.h"
#include "platform/files/writer.h"
#include "src/watcher.h"
#include "tests/fifo_guard.h"
#include "tests/own_home.h"

namespace {
// While set, renaming fails as if the process had been stopped between writing the new
// file and putting it in place.
std::atomic<bool> rename_fails{false};
} // namespace

// Stands in for the C library's rename in this test program only.
extern "C" int rename(const char* from, const char* to) {
    // The flag is off outside the interrupted-save test, so other saves and the moves that keep a
    // file aside reach the kernel as usual.
    if (rename_fails) {
        // A caller that looks at errno after the failure finds an ordinary input/output error.
        errno = EIO;
        return -1;
    }
    // The system call is made directly because calling rename by name here would call this same
    // function again without end.
    return static_cast<int>(::syscall(SYS_rename, from, to));
}

namespace {

using book::Book;
using book::Metric;
using book::Rule;
namespace fs = std::filesystem;

// What Book{} saves as, byte for byte. The order of the members matters, since tests compare the
// whole file with this text.
constexpr std::string_view default_text =
    R"({"usd":false,"theme":"system","range":"Source","keys":["BTC","ETH","USDC"],"market_defaults_added":false,)"
    R"("selected":"BTC","alerts":[],"dividends":true})";
// What example_book() saves as; the two must be changed together. The target is a quoted string,
// which keeps its decimals exact.
constexpr std::string_view example_text =
    R"({"usd":false,"theme":"system","range":"Source","keys":["NYSE:SPY:USD:ETF","BTC","ETH","USDC"],)"
    R"("market_defaults_added":true,"selected":"BTC","alerts":[{"key":"NYSE:SPY:USD:ETF","metric":"Price",)"
    R"("usd":false,"public_ars":false,"above":true,"target":"700","reached":false}],"dividends":true})";

// Each test has its own configuration folder in a fresh temporary HOME.
class BookFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = own_home("wez-book");
        ::unsetenv("XDG_CONFIG_HOME"); // the book's folder is then the one under HOME
    }
    void TearDown() override {
        // The flag outlives the fixture, so a test that ended while it was set would make every
        // later save in this process fail.
        rename_fails = false;
        remove_home(m_home); // a book save may still be writing into the home
    }
    fs::path file() const { return m_home / ".config/wez/desktop-pet/watchlist.json"; }
    // The name the first unreadable file is moved to. Later ones get .1, .2 and so on appended to
    // it.
    fs::path aside() const { return m_home / ".config/wez/desktop-pet/watchlist.json.unreadable"; }
    // Reads raw bytes. A file that can't be opened gives an empty string, so comparing with a
    // non-empty text also proves that the file exists.
    static std::string content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Replaces the whole file, creating its folders first because a fresh home has none and the
    // stream would not make them.
    void put(std::string_view text) const {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }

    fs::path m_home;
};

Book example_book() {
    Book book;
    // Goes in front of the default keys, giving NYSE:SPY:USD:ETF, BTC, ETH, USDC. The selection
    // stays on BTC.
    book.keys.insert(book.keys.begin(), "NYSE:SPY:USD:ETF");
    book.market_defaults_added = true;
    book.alerts.push_back(Rule{.key = "NYSE:SPY:USD:ETF", .target = decimal::Decimal(700), .above = true});
    return book;
}

TEST_F(BookFile, SavesByteForByteInTheFileFormat) {
    ASSERT_TRUE(Book{}.save().has_value());
    EXPECT_EQ(content(file()), default_text);
    // Only the owner may read or write the list, which is mode 0600.
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(example_book().save().has_value());
    EXPECT_EQ(content(file()), example_text);
    EXPECT_EQ(Book::load(), example_book());
}

TEST_F(BookFile, TargetsKeepTheScaleTheyWereEnteredWith) {
    Book book;
    // The input 1.500,50 is one thousand five hundred and a half with two decimals. It must be
    // stored as 1500.50, not 1500.5.
    book.alerts = {Rule{.key = "BTC", .target = book::number("1.500,50").value(), .above = false, .reached = true},
                   Rule{.key = "", .target = book::number("-5").value(), .metric = Metric::Portfolio}};
    ASSERT_TRUE(book.save().has_value());
    EXPECT_TRUE(content(file()).contains(
        R"("alerts":[{"key":"BTC","metric":"Price","usd":false,"public_ars":false,"above":false,"target":"1500.50","reached":true},)"
        R"({"key":"","metric":"Portfolio","usd":false,"public_ars":false,"above":true,"target":"-5","reached":false}])"));
    // Compares the text because decimals that differ only in trailing zeros are equal, so
    // comparing values would miss a lost zero.
    EXPECT_EQ(Book::load().alerts[0].target.text(), "1500.50");
}

TEST_F(BookFile, ExtraKeysLoadAndAreDroppedByTheNextSave) {
    // Here version and note are unknown members, while the rule leaves out usd and public_ars and
    // the book leaves out keys, selected and others. Absent members take their defaults, and the
    // target 1e3 is read as 1000 and written back in plain digits.
    put(R"({"version":3,"usd":true,"alerts":[{"key":"BTC","metric":"Volume","above":true,"target":"1e3","reached":false,"note":"x"}],"theme":"dark"})");
    auto book = Book::load();
    EXPECT_TRUE(book.usd);
    EXPECT_EQ(book.theme, tray::Theme::Dark);
    ASSERT_EQ(book.alerts.size(), 1u);
    EXPECT_EQ(book.alerts[0].target, decimal::Decimal(1000));
    EXPECT_FALSE(book.alerts[0].usd);
    EXPECT_FALSE(book.alerts[0].public_ars);
    ASSERT_TRUE(book.save().has_value());
    EXPECT_EQ(
        content(file()),
        R"({"usd":true,"theme":"dark","range":"Source","keys":["BTC","ETH","USDC"],"market_defaults_added":false,)"
        R"("selected":"BTC","alerts":[{"key":"BTC","metric":"Volume","usd":false,"public_ars":false,"above":true,)"
        R"("target":"1000","reached":false}],"dividends":true})");
}

// One bad member discards the whole book. The theme and range cases carry a valid usd of true,
// which would show up in the comparison if the readable members were kept.
TEST_F(BookFile, LoadsTheDefaultBookFromAnythingUnreadable) {
    struct Case {
        std::string_view name;
        std::optional<std::string> text; // nullopt: no file
    };
    const Case cases[] = {
        {"missing file", std::nullopt},
        {"empty file", ""},
        {"an array", "[]"},
        {"cut short", "{"},
        {"metric in lower case",
         R"({"alerts":[{"key":"BTC","metric":"price","above":true,"target":"1","reached":false}]})"},
        {"rule without reached", R"({"alerts":[{"key":"BTC","metric":"Price","above":true,"target":"1"}]})"},
        {"target as a number",
         R"({"alerts":[{"key":"BTC","metric":"Price","above":true,"target":1,"reached":false}]})"},
        {"target that is no decimal",
         R"({"alerts":[{"key":"BTC","metric":"Price","above":true,"target":"1,5","reached":false}]})"},
        {"theme in another case", R"({"theme":"Dark","usd":true})"},
        {"range in lower case", R"({"range":"week","usd":true})"},
        {"repeated key", R"({"usd":true,"usd":true})"},
        {"wrong type", R"({"usd":"true"})"},
        {"content after the object", std::string(default_text) + "x"},
        {"the empty object", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote, so that the case without text really runs without a
        // file. Removing a file that isn't there is no error.
        fs::remove(file());
        if (c.text) put(*c.text);
        EXPECT_EQ(Book::load(), Book{});
    }
    put(std::string(default_text) + " \n\t");
    EXPECT_EQ(Book::load(), Book{}); // trailing white space is fine
}

TEST_F(BookFile, LoadKeepsAValidWatchlistAndSelection) {
    // An empty list is valid JSON but leaves nothing to select, so the default keys take its
    // place.
    put(R"({"keys":[]})");
    auto empty = Book::load();
    EXPECT_EQ(empty.keys, Book{}.keys);
    EXPECT_EQ(empty.selected, "BTC");

    // BTC is selected but not in the list, so the selection moves to the first key.
    put(R"({"keys":["NYSE:SPY:USD:ETF"],"selected":"BTC","range":"Week"})");
    auto other = Book::load();
    EXPECT_EQ(other.selected, "NYSE:SPY:USD:ETF");
    EXPECT_EQ(other.range, history::Range::Week);

    put(R"({"keys":["ETH","BTC","ETH"],"selected":"BTC"})");
    EXPECT_EQ(Book::load().keys, (std::vector<std::string>{"ETH", "BTC", "ETH"})); // duplicates stay
}

TEST_F(BookFile, AnUnreadableFileIsKeptAsideBeforeTheFirstSave) {
    // The metric in lower case makes this unreadable, although its keys alone would have been a
    // usable list.
    const std::string damaged = R"({"keys":["NYSE:SPY:USD:ETF","BTC"],"alerts":[{"key":"BTC","metric":"price"}]})";
    put(damaged);
    // Loading only falls back to defaults. The damaged file is still in place until the save
    // below.
    auto book = Book::load();
    EXPECT_EQ(book, Book{});

    testing::internal::CaptureStderr();
    ASSERT_TRUE(book.save().has_value());
    auto printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(content(aside()), damaged);
    EXPECT_EQ(content(file()), default_text);
    // The user gets a single line about the move, however much was wrong with the file.
    EXPECT_EQ(std::ranges::count(printed, '\n'), 1) << printed;
    EXPECT_TRUE(printed.contains("watchlist.json.unreadable")) << printed;

    // Later saves over a readable book leave the kept copy alone.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(example_book().save().has_value());
    // The file being replaced is now readable, so there is nothing to keep aside and nothing to
    // print.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(content(aside()), damaged);

    // A second unreadable book takes the next free name; neither kept copy is replaced, and
    // the line names the new one.
    for (auto [text, kept] : {std::pair{"{", ".1"}, std::pair{"[]", ".2"}}) {
        // Each round damages the file again, since the save at the end of the previous round left
        // a readable one. The first round finds .unreadable taken and uses .unreadable.1, the
        // second .unreadable.2.
        put(text);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(Book{}.save().has_value());
        printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(printed.ends_with(fmt::format("as {}{} before saving the watchlist\n", aside().string(), kept)))
            << printed;
        // The += operator joins the suffix to the file name, where / would have made it a folder
        // entry.
        EXPECT_EQ(content(fs::path(aside()) += kept), text);
    }
    EXPECT_EQ(content(aside()), damaged);
    EXPECT_EQ(content(file()), default_text);
}

// Opening a FIFO for reading normally waits until some process opens it for writing, so a careless
// load would hang the program.
TEST_F(BookFile, AFifoAtThePathLoadsTheDefaultBookAndIsReplacedBySaving) {
    fs::create_directories(file().parent_path());
    std::ofstream(aside(), std::ios::binary) << "{"; // the user's list, kept aside by an earlier save
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    // The time limit turns a blocked load into a failed test instead of a test program that never
    // ends.
    auto loaded = within(std::chrono::seconds(10), file(), [] { return Book::load(); });
    ASSERT_TRUE(loaded.has_value()) << "loading blocked on the FIFO";
    EXPECT_EQ(*loaded, Book{});

    testing::internal::CaptureStderr();
    ASSERT_TRUE(example_book().save().has_value());
    // A FIFO holds no list to keep, so it is replaced without a message and without taking a name
    // beside the kept copy.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Looks at the type before reading, because content() would block if the FIFO were still
    // there. The same goes for the kept copy below.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_EQ(content(file()), example_text);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(aside()))) << "the FIFO replaced the kept copy";
    EXPECT_EQ(content(aside()), "{");
}

TEST_F(BookFile, AFolderAtThePathLoadsTheDefaultBookAndIsKeptAside) {
    // The inner folder makes the path a folder with something in it, which could not be replaced
    // by renaming a file over it.
    fs::create_directories(file() / "inside");
    EXPECT_EQ(Book::load(), Book{});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(example_book().save().has_value());
    // Ends the capture and drops the text, which this test doesn't check.
    testing::internal::GetCapturedStderr();
    // The folder was moved whole, contents included.
    EXPECT_TRUE(fs::is_directory(aside() / "inside"));
    EXPECT_EQ(content(file()), example_text);
}

// Covers both saves that must not leave a copy: one with no file before it and one over a file
// that loads.
TEST_F(BookFile, ReadableOrMissingFilesAreNotKeptAside) {
    ASSERT_TRUE(Book{}.save().has_value()); // no file yet
    ASSERT_TRUE(example_book().save().has_value());
    EXPECT_FALSE(fs::exists(aside()));
    EXPECT_EQ(content(file()), example_text);
}

TEST_F(BookFile, AnInterruptedSaveLeavesTheOldFile) {
    ASSERT_TRUE(example_book().save().has_value());
    // The save can still write its new file but not move it over the old one, as when the process
    // dies between the two steps.
    rename_fails = true;
    auto saved = Book{}.save();
    // Switched off before the assertions, which may leave the test early.
    rename_fails = false;
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().empty());
    EXPECT_EQ(content(file()), example_text);
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        EXPECT_EQ(entry.path().filename(), "watchlist.json"); // no temporary left behind
    EXPECT_EQ(Book::load(), example_book());
}

// Two children save different books to one path while this process keeps reading it. Each read
// must give one whole book or the other, which holds only if a save replaces the file in a single
// step and the two writers don't share a temporary file.
TEST_F(BookFile, TwoProcessesSavingTheSameBookNeverLeaveATornFile) {
    // Two large books, so that a torn file would be likely to show.
    Book first, second;
    // About 42 KB of keys in the first book and 48 KB in the second. The different lengths also
    // make a mixture of the two fail to parse or compare.
    for (int i = 0; i < 2000; ++i) {
        first.keys.push_back(fmt::format("NYSE:A{:04}:USD:ACC", i));
        second.keys.push_back(fmt::format("BCBA:B{:04}:ARS:CEDEAR", i));
    }
    // Puts a readable file in place before the children start, so the first read below can't find
    // it missing.
    ASSERT_TRUE(first.save().has_value());

    std::vector<pid_t> children;
    for (const Book* book : {&first, &second}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reports through its exit status and leaves with _exit, so it never returns
        // into the test runner or runs the parent's cleanup.
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < 150 && ok; ++i) ok = book->save().has_value();
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    // Here -1 means still running; a child that exits normally gives a status of 0 or more.
    std::vector<int> statuses(children.size(), -1);
    // Polls without waiting, so reading goes on while the children save. A finished child is
    // reaped once and then skipped, as a second waitpid for it would fail.
    auto all_done = [&] {
        for (std::size_t i = 0; i < children.size(); ++i)
            if (statuses[i] == -1 && ::waitpid(children[i], &statuses[i], WNOHANG) != children[i]) statuses[i] = -1;
        return std::ranges::none_of(statuses, [](int status) { return status == -1; });
    };
    int reads = 0;
    do {
        auto text = files::read(file());
        ASSERT_TRUE(text.has_value()) << text.error();
        // Parses the text directly rather than through Book::load(), which would hide a torn file
        // behind the default book.
        auto read = json::read<Book>(*text);
        ASSERT_TRUE(read.has_value()) << "torn after " << reads << " reads: " << read.error();
        EXPECT_TRUE(*read == first || *read == second);
        ++reads;
    } while (!all_done());
    for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // With a single read the children might have finished before anything overlapped.
    EXPECT_GT(reads, 1);
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        EXPECT_EQ(entry.path().filename(), "watchlist.json");
}

// An absolute XDG_CONFIG_HOME wins over HOME, a relative one is ignored, and with neither there is
// no path.
TEST_F(BookFile, PathFollowsTheConfigurationFolder) {
    EXPECT_EQ(Book::path().value(), file());
    ::setenv("XDG_CONFIG_HOME", (m_home / "xdg").c_str(), 1);
    EXPECT_EQ(Book::path().value(), m_home / "xdg/wez/desktop-pet/watchlist.json");
    ASSERT_TRUE(Book{}.save().has_value()); // creates the folders
    EXPECT_TRUE(fs::exists(m_home / "xdg/wez/desktop-pet/watchlist.json"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(Book::path().value(), file());
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(Book::path().error(), "Missing configuration directory");
    // Without a folder loading still gives a usable default book, while saving reports the same
    // error as path().
    EXPECT_EQ(Book::load(), Book{});
    EXPECT_EQ(Book{}.save().error(), "Missing configuration directory");
}

} // namespace

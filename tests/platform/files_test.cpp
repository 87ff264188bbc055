/*
 * Checks how files are placed, read and replaced, working on real folders and processes. Folder
 * lookup is driven through environment variables, which one fixture saves and puts back. The write
 * tests share a second fixture with a fresh folder and a fixed umask; many list that folder
 * afterwards, since a write goes through a temporary sibling named after the process id and
 * renamed over the target. Where a test needs a failing write or rival writers it forks children,
 * which report by exit status because a failed expectation in a child would not reach the parent's
 * result.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fifo_guard.h"
#include "tests/temporary_folders.h"

namespace {

namespace fs = std::filesystem;

// The environment variables the folders come from, restored after each test.
class FilesFolders : public ::testing::Test {
protected:
    // TearDown pairs these names with m_saved by index, so both loops must go through them in the
    // same order.
    static constexpr const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

    void SetUp() override {
        for (auto* name : variables) {
            const char* value = std::getenv(name);
            // Copied into a string because a later setenv may invalidate the pointer from getenv.
            // The optional keeps an unset variable apart from one set to an empty text.
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < std::size(variables); ++i) set(variables[i], m_saved[i]);
    }
    static void set(const char* name, const std::optional<std::string>& value) {
        // The 1 makes setenv overwrite an existing value; without it a second case would keep the
        // first one's folders.
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }

private:
    std::vector<std::optional<std::string>> m_saved;
};

// In the inputs nullopt leaves the variable unset, while "" sets it to an empty text.
struct FolderCase {
    std::string_view name;
    std::optional<std::string> xdg_config, xdg_cache, home;
    std::optional<std::string> config, cache; // nullopt: no folder
};

// An XDG folder counts only when it is absolute: "config" with the home /home/ana gives
// /home/ana/.config/wez/desktop-pet. HOME is judged differently, as a relative "ana" is accepted
// but an empty one counts as missing. The two folders are decided separately, as "one of each"
// shows.
const FolderCase folder_cases[] = {
    {"absolute xdg", "/xdg/config", "/xdg/cache", "/home/ana", "/xdg/config/wez/desktop-pet",
     "/xdg/cache/wez/desktop-pet"},
    {"relative xdg", "config", "cache", "/home/ana", "/home/ana/.config/wez/desktop-pet",
     "/home/ana/.cache/wez/desktop-pet"},
    {"empty xdg", "", "", "/home/ana", "/home/ana/.config/wez/desktop-pet", "/home/ana/.cache/wez/desktop-pet"},
    {"no xdg", std::nullopt, std::nullopt, "/home/ana", "/home/ana/.config/wez/desktop-pet",
     "/home/ana/.cache/wez/desktop-pet"},
    {"one of each", "/xdg/config", "cache", "/home/ana", "/xdg/config/wez/desktop-pet",
     "/home/ana/.cache/wez/desktop-pet"},
    {"absolute xdg without home", "/xdg/config", "/xdg/cache", std::nullopt, "/xdg/config/wez/desktop-pet",
     "/xdg/cache/wez/desktop-pet"},
    {"relative home is taken as it is", std::nullopt, std::nullopt, "ana", "ana/.config/wez/desktop-pet",
     "ana/.cache/wez/desktop-pet"},
    {"relative xdg without home", "config", "cache", std::nullopt, std::nullopt, std::nullopt},
    {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"empty home", std::nullopt, std::nullopt, "", std::nullopt, std::nullopt},
};

TEST_F(FilesFolders, FollowXdgWhenAbsoluteElseHome) {
    for (const auto& c : folder_cases) {
        // All three variables are set anew for each case, so nothing carries over from the case
        // before.
        SCOPED_TRACE(c.name);
        set("XDG_CONFIG_HOME", c.xdg_config);
        set("XDG_CACHE_HOME", c.xdg_cache);
        set("HOME", c.home);
        auto config = files::config_folder();
        auto cache = files::cache_folder();
        if (c.config) {
            // The ASSERT must come before the dereference, as reading the value of a failed result
            // is undefined. A failure here ends the whole test, not just this case, and TearDown
            // still restores the variables.
            ASSERT_TRUE(config) << config.error();
            EXPECT_EQ(*config, fs::path(*c.config));
        } else {
            ASSERT_FALSE(config) << *config;
            EXPECT_EQ(config.error(), "Missing configuration directory");
        }
        if (c.cache) {
            ASSERT_TRUE(cache) << cache.error();
            EXPECT_EQ(*cache, fs::path(*c.cache));
        } else {
            ASSERT_FALSE(cache) << *cache;
            EXPECT_EQ(cache.error(), "Missing cache directory");
        }
    }
}

// A fresh folder on the real file system, with a known umask.
class FilesWrite : public ::testing::Test {
protected:
    // The umask belongs to the whole process and would otherwise depend on who runs the tests. The
    // call returns the previous mask, which TearDown puts back.
    void SetUp() override {
        folder = temporary_folders::make("wez-files");
        m_umask = ::umask(022);
    }
    void TearDown() override {
        ::umask(m_umask);
        fs::remove_all(folder);
    }

    // What the folder holds, sorted: shows whether a temporary sibling was left behind.
    std::vector<std::string> names() const {
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared. Only the top level is listed.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // A failed read is recorded as a test failure and gives "", so an expected empty content
    // cannot pass by way of an error.
    static std::string content(const fs::path& path) {
        auto text = files::read(path);
        EXPECT_TRUE(text) << text.error();
        return text.value_or("");
    }
    // lstat describes a link itself instead of the file it points to. The mask 07777 drops the
    // file type and keeps the permission bits, including setuid, setgid and sticky.
    static unsigned mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    // Must follow the name that files::write gives its temporary file: for watchlist.json and
    // process 42 it is watchlist.42.tmp. If the two drift apart, the tests that plant something at
    // this name no longer get in the way of the write.
    fs::path sibling(pid_t pid) const { return folder / ("watchlist." + std::to_string(pid) + ".tmp"); }

    fs::path folder;

private:
    mode_t m_umask = 0;
};

// The resources folder follows the executable: an installed tree's bin folder, else the
// application folder; the executable folder seen from it leads back.
TEST(FilesResources, InstalledTreeOrApplicationFolder) {
    // The paths are compared with their ".." parts still in them, so the functions must not
    // normalise what they return.
    struct Case {
        std::string_view name;
        fs::path executable, resources, executable_folder;
    };
    const Case cases[] = {
        {"installed", "/usr/bin/wez-pet", "/usr/bin/../lib/wez-pet", "/usr/bin/../lib/wez-pet/../../bin"},
        {"application folder", "/b/WEZ Pet.app/Contents/MacOS/wez-pet", "/b/WEZ Pet.app/Contents/MacOS/../Resources",
         "/b/WEZ Pet.app/Contents/MacOS/../Resources/../MacOS"},
        {"a test's own folder", "/b/tests/pet_test", "/b/tests/../Resources", "/b/tests/../Resources/../MacOS"},
        {"a folder only ending in bin", "/b/sbin/wez-pet", "/b/sbin/../Resources", "/b/sbin/../Resources/../MacOS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resources = files::resources_folder_of(c.executable);
        EXPECT_EQ(resources, c.resources);
        EXPECT_EQ(files::executable_folder_of(resources), c.executable_folder);
    }
    // The running test must get the same answer from its own path, which Linux gives as the target
    // of /proc/self/exe.
    EXPECT_EQ(files::resources_folder(), files::resources_folder_of(fs::read_symlink("/proc/self/exe")));
}

TEST_F(FilesWrite, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
    auto target = folder / "wez/desktop-pet/watchlist.json";
    ASSERT_TRUE(files::write(target, R"({"keys":["BTC"]})", files::private_mode));
    EXPECT_EQ(content(target), R"({"keys":["BTC"]})");
    std::vector<std::string> only_target{"watchlist.json"};
    // Listed by hand because names() looks at the fixture's top folder, where only "wez" would
    // show.
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        listed.push_back(entry.path().filename().string());
    EXPECT_EQ(listed, only_target);
}

TEST_F(FilesWrite, NewFileTakesTheCallersMode) {
    struct Case {
        std::string_view name;
        fs::perms mode;
        unsigned expected; // after the umask 022
    };
    const Case cases[] = {
        {"private", files::private_mode, 0600},
        {"default", files::default_mode, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name makes a new file for each mode, so no mode comes from a file that was
        // there before.
        auto target = folder / (std::string(c.name) + ".json");
        ASSERT_TRUE(files::write(target, "x", c.mode));
        EXPECT_EQ(mode(target), c.expected);
    }
}

TEST_F(FilesWrite, ReplacingAnOpenFileMakesItPrivate) {
    auto target = folder / "history.json";
    ASSERT_TRUE(files::write(target, "old", files::default_mode));
    // Shows that the file really starts out readable by others; otherwise the 0600 after the
    // second write would prove nothing.
    ASSERT_EQ(mode(target), 0644u);
    ASSERT_TRUE(files::write(target, "new", files::private_mode));
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_EQ(content(target), "new");
}

TEST_F(FilesWrite, FailedRenameLeavesTargetAndNoSibling) {
    auto target = folder / "watchlist.json";
    // A file cannot be renamed over a directory, so the failure comes at the last step, when the
    // temporary sibling has already been written and has to be cleared away.
    fs::create_directory(target);
    // The unnamed stream is closed at the end of the statement, so its text is on disk before the
    // write below.
    std::ofstream(target / "keep") << "kept";
    auto result = files::write(target, "new", files::private_mode);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("Could not rename"), std::string::npos) << result.error();
    EXPECT_EQ(content(target / "keep"), "kept");
    EXPECT_EQ(names(), std::vector<std::string>{"watchlist.json"});
}

TEST_F(FilesWrite, FailedWriteLeavesTheOldFileAndNoSibling) {
    auto target = folder / "watchlist.json";
    ASSERT_TRUE(files::write(target, "old", files::private_mode));
    // A child process whose file size limit the new data exceeds: the write itself fails.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process when the limit is passed. Ignored, it lets the
        // write call return an error, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit of 4096 bytes is far below the 100,000 written, and it binds only the child,
        // so the parent's later writes are unaffected.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child leaves by _exit so that it neither runs the parent's exit handlers nor returns
        // into the test runner. Its status tells a wrong success (1) from a failure at another
        // step (2).
        auto result = files::write(target, std::string(100'000, 'x'), files::private_mode);
        ::_exit(result ? 1 : result.error().starts_with("Could not write") ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: another step failed";
    EXPECT_EQ(content(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"watchlist.json"});
}

TEST_F(FilesWrite, StaleSiblingOfAnEarlierProcessIsReplaced) {
    auto target = folder / "watchlist.json";
    // Uses this process's own id, as happens when the system hands an old id out again, so the
    // write finds its temporary name already taken.
    std::ofstream(sibling(::getpid())) << "left by a crash";
    ::chmod(sibling(::getpid()).c_str(), 0644);
    ASSERT_TRUE(files::write(target, "new", files::private_mode));
    EXPECT_EQ(content(target), "new");
    // The leftover was 0644, so 0600 here shows that its mode did not pass to the target.
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"watchlist.json"});
    // And the writes after it keep working.
    ASSERT_TRUE(files::write(target, "newer", files::private_mode));
    EXPECT_EQ(content(target), "newer");
}

// The id of a process that has just ended, so that no running process has it.
pid_t ended_pid() {
    // The child ends at once, and waiting for it reaps it; until then it would remain as a zombie
    // and its id would still be in use.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(FilesWrite, StaleTemporariesOfEndedProcessesAreRemovedAndNothingElse) {
    auto target = folder / "watchlist.json";
    const pid_t ended = ended_pid(), also_ended = ended_pid();
    std::ofstream(target) << "kept";
    // Seven names that must stay: three carry the ids of running processes (this one, its parent
    // and process 1), and the others miss the pattern by a letter in the id, another file's stem,
    // no id at all, or an extra ending.
    for (const auto& kept :
         {sibling(::getpid()), sibling(::getppid()), sibling(1), folder / "watchlist.12x.tmp", folder / "history.4.tmp",
          folder / "watchlist.tmp", folder / ("watchlist." + std::to_string(ended) + ".tmp.bak")})
        std::ofstream(kept) << "kept";
    std::ofstream(sibling(ended)) << "cut short";
    fs::create_directory(sibling(also_ended)); // not a file that write() leaves

    // The captured text is compared whole, so a message about any of the other names would fail
    // the test too.
    testing::internal::CaptureStderr();
    files::remove_stale_temporaries(target);
    auto printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Removed " + sibling(ended).string() + ", left by a save that was cut short\n");
    EXPECT_FALSE(fs::exists(sibling(ended)));
    // Nine are the target, the seven kept names and the directory that carries an ended process's
    // id.
    EXPECT_EQ(names().size(), 9u) << "only the one temporary is gone";
    files::remove_stale_temporaries(folder / "missing/watchlist.json"); // no folder: nothing to do
}

TEST_F(FilesWrite, LinkAtTheSiblingNameIsNeverFollowed) {
    auto target = folder / "watchlist.json";
    std::ofstream(folder / "victim") << "untouched";
    // If the write opened this name through the link, it would overwrite the victim, and the
    // rename would then leave the link itself at the target.
    fs::create_symlink(folder / "victim", sibling(::getpid()));
    ASSERT_TRUE(files::write(target, "new", files::private_mode));
    EXPECT_EQ(content(folder / "victim"), "untouched");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(content(target), "new");
}

TEST_F(FilesWrite, SiblingThatCannotBeRemovedFailsWithoutTouchingTheTarget) {
    auto target = folder / "watchlist.json";
    ASSERT_TRUE(files::write(target, "old", files::private_mode));
    fs::create_directory(sibling(::getpid()));
    // The file inside keeps the directory from being removed as an empty one, so the temporary
    // name stays blocked.
    std::ofstream(sibling(::getpid()) / "inside") << "x";
    auto result = files::write(target, "new", files::private_mode);
    ASSERT_FALSE(result);
    EXPECT_EQ(content(target), "old");
}

TEST_F(FilesWrite, TwoProcessesWritingOneFileNeverLeaveATornFile) {
    auto target = folder / "watchlist.json";
    // Equal lengths and a different letter in each: a mixture of the two or a shortened file
    // equals neither payload.
    const std::string first(200'000, 'a'), second(200'000, 'b');
    // Written before the children start, so a complete file exists from the first read on.
    ASSERT_TRUE(files::write(target, first, files::private_mode));
    auto writer = [&](const std::string& payload) {
        pid_t child = ::fork();
        // The child must not return from this lambda, or it would go on running the test as a
        // second parent. It ends with 1 at the first write that fails.
        if (child == 0) {
            for (int i = 0; i < 150; ++i)
                if (!files::write(target, payload, files::private_mode)) ::_exit(1);
            ::_exit(0);
        }
        return child;
    };
    pid_t children[] = {writer(first), writer(second)};
    ASSERT_GT(children[0], 0);
    ASSERT_GT(children[1], 0);

    // A status of -1 marks a child that has not been reaped yet; waitpid fills it in when that
    // child ends.
    int running = 2, reads = 0, torn = 0, statuses[2] = {-1, -1};
    // Reads go on for as long as either child is running. WNOHANG makes waitpid return at once, so
    // the check does not hold up the reading.
    while (running > 0) {
        auto text = files::read(target);
        ++reads;
        // A read that fails also counts as torn, because the target must exist at every moment of
        // a replacement.
        if (!text || (*text != first && *text != second)) ++torn;
        for (int i = 0; i < 2; ++i)
            if (statuses[i] == -1 && ::waitpid(children[i], &statuses[i], WNOHANG) == children[i]) --running;
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto last = content(target);
    // Either child may finish last, so both payloads are valid as the final content.
    EXPECT_TRUE(last == first || last == second);
    EXPECT_EQ(names(), std::vector<std::string>{"watchlist.json"});
}

TEST_F(FilesWrite, ReadGivesBackEveryByte) {
    auto target = folder / "bytes.bin";
    std::string bytes;
    // 300,000 bytes go through all 256 values more than a thousand times, including the zero byte
    // and line ends, which text handling might cut or change.
    for (int i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>(i % 256));
    ASSERT_TRUE(files::write(target, bytes, files::private_mode));
    EXPECT_EQ(content(target), bytes);
    // Writing nothing must replace the old content with an empty file, and reading that file is a
    // success, not an error.
    ASSERT_TRUE(files::write(target, "", files::private_mode));
    EXPECT_EQ(content(target), "");
}

TEST_F(FilesWrite, ReadErrorsNameThePath) {
    auto missing = files::read(folder / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.json"), std::string::npos) << missing.error();
    EXPECT_FALSE(files::read(folder));
}

TEST_F(FilesWrite, ReadRefusesAnythingButARegularFileWithoutBlocking) {
    auto fifo = folder / "watchlist.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, so the read runs under a time limit.
    // The outer has_value() tells whether it came back in time, the inner one whether it
    // succeeded.
    auto read = within(std::chrono::seconds(10), fifo, [&] { return files::read(fifo); });
    ASSERT_TRUE(read.has_value()) << "reading a FIFO without a writer blocked";
    ASSERT_FALSE(read->has_value());
    EXPECT_EQ(read->error(), "Could not read " + fifo.string() + ": not a regular file");

    // Reading /dev/zero would not come to an end, and /dev/null would pass for an empty file, so
    // the kind of file has to be checked, not just the outcome of reading.
    for (const fs::path& special : {fs::path(folder), fs::path("/dev/zero"), fs::path("/dev/null")}) {
        SCOPED_TRACE(special.string());
        auto refused = files::read(special);
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().find("not a regular file"), std::string::npos) << refused.error();
    }
    auto link = folder / "link.json";
    ASSERT_TRUE(files::write(folder / "real.json", "{}", files::private_mode));
    fs::create_symlink(folder / "real.json", link);
    EXPECT_EQ(content(link), "{}"); // a link to a regular file reads as that file
}

TEST_F(FilesWrite, ReadHonoursTheLimitsItIsGiven) {
    auto target = folder / "cache.json";
    ASSERT_TRUE(files::write(target, "[1,2,3]", files::private_mode));
    // The content is exactly 7 bytes, so this limit is inclusive, and the limit of 6 below refuses
    // the same file. A refusal text takes the place of the detailed message, path included.
    const files::Accept small{.max_bytes = 7, .private_only = true, .refusal = "Invalid cache file"};
    EXPECT_EQ(files::read(target, small).value_or("refused"), "[1,2,3]");
    EXPECT_EQ(files::read(target, {.max_bytes = 6}).error(),
              "Could not read " + target.string() + ": larger than the limit");
    EXPECT_EQ(files::read(target, {.max_bytes = 6, .refusal = "Invalid cache file"}).error(), "Invalid cache file");

    // The mode goes from 0600 to 0604. Size and content stay as they were, so the refusals that
    // follow come from private_only alone, and the read without limits still succeeds.
    fs::permissions(target, fs::perms::others_read, fs::perm_options::add);
    EXPECT_EQ(files::read(target, small).error(), "Invalid cache file");
    EXPECT_EQ(files::read(target, {.private_only = true}).error(),
              "Could not read " + target.string() + ": open to group or others");
    EXPECT_EQ(files::read(target).value_or("refused"), "[1,2,3]");
    // A missing file is an open failure, not a refusal: its error says why.
    EXPECT_NE(files::read(folder / "missing.json", small).error().find("No such file"), std::string::npos);
}

} // namespace

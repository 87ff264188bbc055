#include "platform/files/files.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view app_subfolder = "wez/desktop-pet";

std::string reason(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string failure(std::string_view step, const fs::path& path, int error) {
    return fmt::format("{} {}: {}", step, path.string(), reason(error));
}

// The variable's value when it is set to an absolute path; relative or empty counts as unset.
std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path{value};
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::expected<fs::path, std::string> app_folder(const char* variable, std::string_view in_home,
                                                std::string_view missing) {
    if (auto base = absolute_variable(variable)) return *base / app_subfolder;
    // HOME is taken as it is, but an empty one would put the files in the working folder.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::unexpected(std::string(missing));
    return fs::path{home} / in_home / app_subfolder;
}

// Opens a new file that no one else has open. A file of that name can only be left by an
// earlier process that had the same id and died before renaming it, so it is removed and
// the creation tried once more.
std::expected<int, std::string> create(const fs::path& temporary, fs::perms mode) {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    auto bits = static_cast<mode_t>(mode);
    int descriptor = ::open(temporary.c_str(), flags, bits);
    if (descriptor < 0 && errno == EEXIST) {
        if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(failure("Could not remove stale", temporary, errno));
        descriptor = ::open(temporary.c_str(), flags, bits);
    }
    if (descriptor < 0) return std::unexpected(failure("Could not create", temporary, errno));
    return descriptor;
}

std::expected<void, std::string> fill(int descriptor, const fs::path& temporary, std::string_view bytes) {
    while (!bytes.empty()) {
        auto written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected(failure("Could not write", temporary, errno));
        if (written == 0) return std::unexpected(failure("Could not write", temporary, ENOSPC));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(descriptor) != 0) return std::unexpected(failure("Could not flush", temporary, errno));
    return {};
}

// The sibling write() uses for `target` in the process `pid`.
fs::path temporary_of(const fs::path& target, pid_t pid) {
    auto temporary = target;
    temporary.replace_extension(fmt::format("{}.tmp", pid));
    return temporary;
}

// The process id in a name "<stem>.<digits>.tmp", when it is one.
std::optional<pid_t> temporary_pid(std::string_view name, std::string_view stem) {
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with(stem) || !name.ends_with(suffix) || name.size() <= stem.size() + 1 + suffix.size())
        return std::nullopt;
    name.remove_prefix(stem.size());
    name.remove_suffix(suffix.size());
    if (name.front() != '.') return std::nullopt;
    name.remove_prefix(1);
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::mutex watch_mutex;
std::function<void(const fs::path&)> write_watch;

void watch_write(const fs::path& target) {
    std::lock_guard lock(watch_mutex);
    if (write_watch) write_watch(target);
}

} // namespace

std::expected<fs::path, std::string> config_folder() {
    return app_folder("XDG_CONFIG_HOME", ".config", "Missing configuration directory");
}

std::expected<fs::path, std::string> cache_folder() {
    return app_folder("XDG_CACHE_HOME", ".cache", "Missing cache directory");
}

void watch_writes_for_testing(std::function<void(const fs::path&)> watch) {
    std::lock_guard lock(watch_mutex);
    write_watch = std::move(watch);
}

std::expected<void, std::string> write(const fs::path& target, std::string_view bytes, fs::perms mode) {
    watch_write(target);
    if (!target.has_filename()) return std::unexpected(failure("Could not write", target, EISDIR));
    std::error_code error;
    if (auto folder = target.parent_path(); !folder.empty()) {
        fs::create_directories(folder, error);
        if (error) return std::unexpected(failure("Could not create folder", folder, error.value()));
    }
    auto temporary = temporary_of(target, ::getpid());

    auto descriptor = create(temporary, mode);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto result = fill(*descriptor, temporary, bytes);
    if (::close(*descriptor) != 0 && result) result = std::unexpected(failure("Could not close", temporary, errno));
    if (result && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = std::unexpected(
            fmt::format("Could not rename {} to {}: {}", temporary.string(), target.string(), reason(errno)));
    if (!result) ::unlink(temporary.c_str());
    return result;
}

void remove_stale_temporaries(const fs::path& target) {
    const std::string stem = target.stem().string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
        auto pid = temporary_pid(entry.path().filename().native(), stem);
        if (!pid || *pid == ::getpid() || running(*pid) || !entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            std::fprintf(stderr, "Removed %s, left by a save that was cut short\n", entry.path().c_str());
    }
}

std::expected<fs::path, std::string> rename_aside(const fs::path& target, std::string_view suffix) {
    for (unsigned number = 0;; ++number) {
        auto aside = target;
        aside += suffix;
        if (number > 0) aside += "." + std::to_string(number);
        if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        // A file system without the no-replace flag: the name is tested first, then taken.
        if (errno == EINVAL) {
            std::error_code error;
            if (fs::symlink_status(aside, error).type() != fs::file_type::not_found) continue;
            if (::rename(target.c_str(), aside.c_str()) == 0) return aside;
        }
        return std::unexpected(reason(errno));
    }
}

std::expected<std::string, std::string> read(const fs::path& path, const Accept& accept) {
    // O_NONBLOCK makes opening a FIFO without a writer return at once; the type test below
    // then refuses it. It changes nothing for reading a regular file.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::unexpected(failure("Could not open", path, errno));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    auto refused = [&](std::string_view why) -> std::unexpected<std::string> {
        if (!accept.refusal.empty()) return std::unexpected(std::string(accept.refusal));
        return std::unexpected(fmt::format("Could not read {}: {}", path.string(), why));
    };

    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return refused(reason(errno));
    if (!S_ISREG(status.st_mode)) return refused("not a regular file");
    if (accept.private_only && (status.st_mode & 077) != 0) return refused("open to group or others");
    auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > accept.max_bytes) return refused("larger than the limit");

    // Room for the whole file at once, up to a bound: a huge sparse file grows the text as it
    // is read instead of asking for all its memory before the first byte.
    constexpr std::uintmax_t reserved_at_most = std::uintmax_t{1} << 24;
    std::string content;
    content.reserve(static_cast<std::size_t>(std::min(size, reserved_at_most)));
    char buffer[8192];
    for (;;) {
        auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(failure("Could not read", path, errno));
        if (count == 0) break;
        if (static_cast<std::size_t>(count) > accept.max_bytes - content.size())
            return refused("larger than the limit");
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

} // namespace files

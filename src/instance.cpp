#include "src/instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/files/files.h"

namespace instance {
namespace {

std::string not_regular(const std::filesystem::path& file) {
    return fmt::format("Could not open {}: not a regular file", file.string());
}

} // namespace

Lock::~Lock() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

std::expected<std::filesystem::path, std::string> path() {
    auto folder = files::cache_folder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / "instance.lock";
}

std::expected<Taken, std::string> take(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return std::unexpected(fmt::format("Could not create {}: {}", file.parent_path().string(), error.message()));
    // Without O_NONBLOCK a FIFO there would hold the open until a reader came, for ever. With
    // it a FIFO or socket fails at once (ENXIO), and anything else opened is judged by the
    // descriptor: only a regular file carries the lock.
    int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (descriptor < 0 && errno == ENXIO) return std::unexpected(not_regular(file));
    if (descriptor < 0) return std::unexpected(fmt::format("Could not open {}: {}", file.string(), std::strerror(errno)));
    Lock lock(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return std::unexpected(fmt::format("Could not open {}: {}", file.string(), std::strerror(errno)));
    if (!S_ISREG(status.st_mode)) return std::unexpected(not_regular(file));
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return Taken{Outcome::HeldElsewhere, std::nullopt};
        return std::unexpected(fmt::format("Could not lock {}: {}", file.string(), std::strerror(errno)));
    }
    return Taken{Outcome::Acquired, std::move(lock)};
}

} // namespace instance

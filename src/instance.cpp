#include "src/instance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include "platform/files/files.h"

namespace instance {
namespace {

std::string not_regular(const std::filesystem::path& file) {
    return fmt::format("Could not open {}: not a regular file", file.string());
}

std::string failed(std::string_view what, const std::filesystem::path& path, int error) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

// Closed as it goes out of scope, unless released.
struct Descriptor {
    int value;
    explicit Descriptor(int descriptor) : value(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    ~Descriptor() {
        if (value >= 0) ::close(value);
    }
    int release() { return std::exchange(value, -1); }
};

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = socket.native();
    if (text.size() >= sizeof address.sun_path)
        return std::unexpected(fmt::format("Could not use {}: the path is too long for a socket", text));
    text.copy(address.sun_path, text.size());
    return address;
}

// The folder is this user's and closed to everyone else, so no other user can reach, replace
// or watch the socket in it.
std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
    Descriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (directory.value < 0) return std::unexpected(failed("Could not open", folder, errno));
    struct stat status {};
    if (::fstat(directory.value, &status) != 0) return std::unexpected(failed("Could not open", folder, errno));
    if (status.st_uid != ::geteuid())
        return std::unexpected(
            fmt::format("Could not listen in {}: the folder belongs to another user", folder.string()));
    if ((status.st_mode & 077) != 0 && ::fchmod(directory.value, 0700) != 0)
        return std::unexpected(failed("Could not make private", folder, errno));
    return {};
}

// Whether a program takes connections on the socket at that path.
bool listened_on(const sockaddr_un& address) {
    Descriptor probe{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (probe.value < 0) return false;
    // A listener whose queue is full still listens.
    return ::connect(probe.value, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
}

// Makes room at the path for the socket. A socket of this user that nobody listens on was left
// by an earlier holder killed before it could remove it, and goes. Anything else was put there
// by someone else (a file, a folder, a link, another user's socket): an empty folder is removed,
// the rest moved aside, and either is said on stderr. A socket of this user that a program
// listens on is not this holder's to take.
std::expected<void, std::string> clear_path(const std::filesystem::path& socket, const sockaddr_un& address) {
    struct stat status {};
    if (::lstat(socket.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(failed("Could not replace", socket, errno));
    }
    if (S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid()) {
        if (listened_on(address))
            return std::unexpected(
                fmt::format("Could not listen on {}: another program listens there", socket.string()));
        if (::unlink(socket.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(failed("Could not replace", socket, errno));
        return {};
    }
    if (S_ISDIR(status.st_mode) && ::rmdir(socket.c_str()) == 0) {
        std::fprintf(stderr, "Removed the empty folder %s to listen there\n", socket.c_str());
        return {};
    }
    auto aside = files::rename_aside(socket, ".aside");
    if (!aside) return std::unexpected(fmt::format("Could not move {} aside: {}", socket.string(), aside.error()));
    std::fprintf(stderr, "Moved %s aside as %s to listen there: it was not the app's socket\n", socket.c_str(),
                 aside->c_str());
    return {};
}

// The kernel's word on who holds the other end: their user when they bound or connected.
bool same_user(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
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
    if (error)
        return std::unexpected(fmt::format("Could not create {}: {}", file.parent_path().string(), error.message()));
    // Without O_NONBLOCK a FIFO there would hold the open until a reader came, for ever. With
    // it a FIFO or socket fails at once (ENXIO), and anything else opened is judged by the
    // descriptor: only a regular file carries the lock.
    int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (descriptor < 0 && errno == ENXIO) return std::unexpected(not_regular(file));
    if (descriptor < 0)
        return std::unexpected(fmt::format("Could not open {}: {}", file.string(), std::strerror(errno)));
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

std::filesystem::path socket_path(const std::filesystem::path& lock_file) {
    return lock_file.parent_path() / "instance.sock";
}

std::expected<Listener, std::string> listen(const Lock&, const std::filesystem::path& socket) {
    auto address = address_of(socket);
    if (!address) return std::unexpected(address.error());
    if (auto folder = private_folder(socket.parent_path()); !folder) return std::unexpected(folder.error());
    if (auto cleared = clear_path(socket, *address); !cleared) return std::unexpected(cleared.error());
    Descriptor listening{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (listening.value < 0) return std::unexpected(failed("Could not listen on", socket, errno));
    if (::bind(listening.value, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::unexpected(failed("Could not bind", socket, errno));
    struct stat bound {};
    if (::chmod(socket.c_str(), 0600) != 0 || ::lstat(socket.c_str(), &bound) != 0 || ::listen(listening.value, 8) != 0)
        return std::unexpected(failed("Could not listen on", socket, errno));
    return Listener{.descriptor = listening.release(), .device = bound.st_dev, .inode = bound.st_ino};
}

void remove_socket(const Listener& listener, const std::filesystem::path& socket) {
    struct stat status {};
    if (::lstat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_dev != listener.device ||
        status.st_ino != listener.inode)
        return;
    ::unlink(socket.c_str());
}

std::expected<void, std::string> ask_to_show(const std::filesystem::path& socket) {
    auto address = address_of(socket);
    if (!address) return std::unexpected(address.error());
    struct stat status {};
    if (::lstat(socket.c_str(), &status) != 0)
        return std::unexpected(failed("Could not reach the app at", socket, errno));
    if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid())
        return std::unexpected(fmt::format("Did not ask {}: not a socket of this user", socket.string()));
    // Non-blocking: a listener that stopped taking connections is no reason to hang.
    Descriptor connection{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (connection.value < 0) return std::unexpected(failed("Could not reach the app at", socket, errno));
    if (::connect(connection.value, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::unexpected(failed("Could not reach the app at", socket, errno));
    if (!same_user(connection.value))
        return std::unexpected(fmt::format("Did not ask {}: its listener runs as another user", socket.string()));
    const auto sent = ::send(connection.value, show_request.data(), show_request.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(show_request.size()))
        return std::unexpected(failed("Could not ask the app at", socket, sent < 0 ? errno : EAGAIN));
    return {};
}

} // namespace instance

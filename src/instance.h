// The single-instance lock: an exclusive advisory lock on "instance.lock" in the cache
// folder, held through an open descriptor for the life of the process. The file is never
// written or deleted; the lock goes away with the process, even after a crash.
//
// Beside it, the channel by which a later start asks the running app to show the mascot: the
// Unix stream socket "instance.sock", mode 0600 in the cache folder made 0700. Only the lock's
// holder binds it, replacing the socket a killed holder left and moving aside anything else
// found there, and either end trusts the other only when the kernel reports the same user at
// the other end.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace instance {

class Lock {
public:
    explicit Lock(int descriptor) : m_descriptor(descriptor) {}
    Lock(Lock&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock();

private:
    int m_descriptor;
};

enum class Outcome { Acquired, HeldElsewhere };

struct Taken {
    Outcome outcome;
    std::optional<Lock> lock; // present when acquired
};

// "instance.lock" in the app's cache folder.
std::expected<std::filesystem::path, std::string> path();

// Creates the folders (0777 before the umask) and the file (0600) as needed and tries the
// lock without waiting. Anything but a regular file at the path (a FIFO, a folder, a device)
// is refused at once with "Could not open <path>: <why>". The descriptor is close-on-exec: a child that inherited it
// would keep the lock after the app died. An error carries the system's reason.
std::expected<Taken, std::string> take(const std::filesystem::path& file);

// "instance.sock" beside the lock file.
std::filesystem::path socket_path(const std::filesystem::path& lock_file);

// The one request a later start sends; the running app ignores anything else.
inline constexpr std::string_view show_request = "wez-pet show\n";

// The listening socket and the file it bound, known by its device and inode.
struct Listener {
    int descriptor; // non-blocking, close-on-exec; the caller's to close
    dev_t device;
    ino_t inode;
};

// Binds the socket for the holder of the lock: makes the folder 0700 (refusing a folder of
// another user), makes room at the path, binds, makes the socket 0600 and listens. A socket of
// this user that nobody listens on is replaced; an empty folder there is removed and anything
// else (a file, a folder, a link, another user's socket) renamed to "instance.sock.aside" (or
// .aside.1, .2 ...), each said in one line on stderr; a socket that a program of this user
// listens on is refused.
std::expected<Listener, std::string> listen(const Lock&, const std::filesystem::path& socket);

// Removes the socket file that `listener` bound, at its end; anything else found at the path
// (a file, a FIFO, a folder, another socket put there since) is left alone.
void remove_socket(const Listener& listener, const std::filesystem::path& socket);

// Sends show_request to the app listening on the socket, without waiting for it: refused when
// the socket is not this user's or its listener runs as another user.
std::expected<void, std::string> ask_to_show(const std::filesystem::path& socket);

} // namespace instance

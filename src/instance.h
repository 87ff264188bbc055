// The single-instance lock: an exclusive advisory lock on "instance.lock" in the cache
// folder, held through an open descriptor for the life of the process. The file is never
// written or deleted; the lock goes away with the process, even after a crash.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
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
// is refused at once with "Could not open <path>: <why>". The descriptor is close-on-exec: a child that inherited it would
// keep the lock after the app died. An error carries the system's reason.
std::expected<Taken, std::string> take(const std::filesystem::path& file);

} // namespace instance

// Storage that takes its time, for a program started with this library in LD_PRELOAD: every
// fsync, fdatasync and rename of a file below one of the folders in WEZ_SLOW_STORAGE_FOLDERS
// (absolute, separated by ':') waits WEZ_SLOW_STORAGE_MS milliseconds first, as a network home
// folder can on a bad day. Each such call is written to WEZ_SLOW_STORAGE_LOG as one line,
// "<call> <main|other> <path>", saying whether the process's main thread made it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool slow(std::string_view path) {
    std::string_view folders = variable("WEZ_SLOW_STORAGE_FOLDERS");
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const auto folder = folders.substr(0, colon);
        if (!folder.empty() && path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/')
            return true;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return false;
}

std::string path_of(int descriptor) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const auto length = ::readlink(link, target, sizeof target);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

// Tells the log and then keeps the caller waiting, when the path is slow.
void wait_for(std::string_view call, std::string_view path) {
    if (!slow(path)) return;
    const int saved = errno;
    const std::string log(variable("WEZ_SLOW_STORAGE_LOG"));
    if (!log.empty()) {
        const bool main_thread = ::syscall(SYS_gettid) == ::getpid();
        std::string line(call);
        line.append(main_thread ? " main " : " other ").append(path).append("\n");
        const int out = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (out >= 0) {
            [[maybe_unused]] const auto written = ::write(out, line.data(), line.size());
            ::close(out);
        }
    }
    const long milliseconds = std::strtol(std::string(variable("WEZ_SLOW_STORAGE_MS")).c_str(), nullptr, 10);
    timespec left{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
    errno = saved;
}

template <class Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int descriptor) {
    wait_for("fsync", path_of(descriptor));
    static const auto real = next<int (*)(int)>("fsync");
    return real(descriptor);
}

int fdatasync(int descriptor) {
    wait_for("fdatasync", path_of(descriptor));
    static const auto real = next<int (*)(int)>("fdatasync");
    return real(descriptor);
}

int rename(const char* from, const char* to) {
    wait_for("rename", slow(from) ? from : to);
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    wait_for("renameat", slow(from) ? from : to);
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    wait_for("renameat2", slow(from) ? from : to);
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(from_folder, from, to_folder, to, flags);
}

} // extern "C"

// The live node processes of the bundled server that a process started (this test process
// unless another is named), found in /proc, so tests can check that a session's server is
// reopened, killed or reaped.
#pragma once
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The whole of a /proc file, or nothing once its process has gone: reading the entry of a
// process that ends meanwhile fails (ESRCH), which a standard stream would throw.
inline std::string proc_text(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
    ::close(descriptor);
    return got < 0 ? std::string{} : text;
}

inline std::vector<int> servers(pid_t parent = ::getpid()) {
    std::vector<int> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string line = proc_text("/proc/" + std::to_string(pid) + "/stat");
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int started_by = 0;
        rest >> state >> started_by;
        if (started_by != parent || state == 'Z') continue;
        if (proc_text("/proc/" + std::to_string(pid) + "/cmdline").find("market.mjs") != std::string::npos)
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

// The live node processes of the bundled server that a process started (this test process
// unless another is named), found in /proc, so tests can check that a session's server is
// reopened, killed or reaped.
#pragma once
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

inline std::vector<int> servers(pid_t parent = ::getpid()) {
    std::vector<int> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int started_by = 0;
        rest >> state >> started_by;
        if (started_by != parent || state == 'Z') continue;
        std::ifstream command_line("/proc/" + std::to_string(pid) + "/cmdline");
        std::string arguments((std::istreambuf_iterator<char>(command_line)), {});
        if (arguments.find("market.mjs") != std::string::npos) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

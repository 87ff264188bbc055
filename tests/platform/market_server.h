// Test support for talking to the bundled local server (node running market.mjs).
#pragma once
#include "tests/temporary_folders.h"
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "platform/runtime/process.h"

namespace market_server {

inline std::filesystem::path contents() {
    const char* folder = std::getenv("WEZ_BUNDLE_CONTENTS");
    return folder ? folder : "";
}
inline std::string node() { return (contents() / "MacOS/node").string(); }
inline std::string script() { return (contents() / "Resources/market.mjs").string(); }

// The server as the application starts it: PATH plus the given credential variables.
inline runtime::Command command(std::map<std::string, std::string> credential = {}) {
    credential.emplace("PATH", "/usr/bin:/bin");
    return {node(), {script()}, std::move(credential)};
}

// A fresh folder with a key file named `name` holding a key and the given extra lines.
inline std::filesystem::path key_file(const std::vector<std::string>& lines = {}, const std::string& name = "pet.env") {
    const std::filesystem::path folder = temporary_folders::make("wez-keys");
    std::ofstream out(folder / name);
    out << "WEZ_API_KEY=test-key\n";
    for (const auto& line : lines) out << line << "\n";
    return folder / name;
}

// The environment a process started with, as its kernel keeps it.
inline std::map<std::string, std::string> environment_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    std::map<std::string, std::string> variables;
    std::string entry;
    while (std::getline(in, entry, '\0')) {
        auto equals = entry.find('=');
        variables[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
    }
    return variables;
}

// True when the process is gone and reaped: neither running nor left as a zombie.
inline bool reaped(int pid) {
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD &&
           !std::filesystem::exists("/proc/" + std::to_string(pid));
}

} // namespace market_server

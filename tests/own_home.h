// A HOME of the test's own under /tmp, with the configuration and cache folders inside it,
// so that nothing a Pet saves lands among the user's files.
#pragma once
#include "tests/temporary_folders.h"
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include "platform/files/writer.h"

inline std::filesystem::path own_home(const std::string& name) {
    const std::filesystem::path home = temporary_folders::make(name);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    return home;
}

// Removes a home made by own_home once the writer thread is done with the saves handed to it:
// one may still be writing its temporary inside the home. A worker that still runs (the watcher
// of a Pet that outlives the test's body) may hand another save while the home goes; the
// removal is then tried again once that one is written too.
inline void remove_home(const std::filesystem::path& home) {
    std::error_code error;
    for (int attempt = 0; attempt < 20; ++attempt) {
        files::finish_saves();
        if (std::filesystem::remove_all(home, error) != static_cast<std::uintmax_t>(-1)) return;
    }
    std::filesystem::remove_all(home); // throws, with the reason
}

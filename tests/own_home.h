// A HOME of the test's own under /tmp, with the configuration and cache folders inside it,
// so that nothing a Pet saves lands among the user's files.
#pragma once
#include "tests/temporary_folders.h"
#include <cstdlib>
#include <filesystem>
#include <string>
#include "platform/files/writer.h"

inline std::filesystem::path own_home(const std::string& name) {
    const std::filesystem::path home = temporary_folders::make(name);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    return home;
}

// Removes a home made by own_home once the writer thread is done with the saves handed to it:
// one may still be writing its temporary inside the home.
inline void remove_home(const std::filesystem::path& home) {
    files::finish_saves();
    std::filesystem::remove_all(home);
}

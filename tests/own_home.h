// A HOME of the test's own under /tmp, with the configuration and cache folders inside it,
// so that nothing a Pet saves lands among the user's files.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path own_home(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    std::filesystem::path home = ::mkdtemp(pattern.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    return home;
}

// Folders a test program makes in the temporary folder, removed as the program ends however its
// tests ended: a failed assertion leaves a test before its own removal, and a child that ends
// with std::exit runs no TearDown. Each program removes only what it made itself, never what a
// forked child inherited.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace temporary_folders {

struct Made {
    std::mutex mutex;
    std::vector<std::filesystem::path> folders;
    pid_t owner = ::getpid();
    ~Made() {
        if (::getpid() != owner) return;
        for (const auto& folder : folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};

inline Made& made() {
    static Made folders;
    return folders;
}

// Has `folder`, made by the caller, removed as the program ends.
inline void remember(const std::filesystem::path& folder) {
    auto& all = made();
    std::lock_guard lock(all.mutex);
    all.folders.push_back(folder);
}

// A new folder "PREFIX-XXXXXX" in the temporary folder, removed as the program ends.
inline std::filesystem::path make(std::string_view prefix) {
    auto pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    remember(pattern);
    return pattern;
}

} // namespace temporary_folders

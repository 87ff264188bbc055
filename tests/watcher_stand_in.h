// Stand-ins for the watcher thread that tests and benchmarks of Pet hand to
// PetStart::start_watcher: the commands Pet sends it are kept for the test to read, or go unread.
#pragma once
#include <filesystem>
#include <optional>
#include "platform/runtime/channel.h"
#include "src/main.h"

using WatcherStart = decltype(PetStart::start_watcher);

// `commands` receives what Pet sends from its start on, and must outlive Pet.
inline WatcherStart keep_commands(std::optional<runtime::Receiver<watcher::Command>>& commands) {
    return [&commands](std::filesystem::path, runtime::Sender<watcher::Event>) {
        auto [sender, receiver] = runtime::channel<watcher::Command>();
        commands.emplace(std::move(receiver));
        return std::move(sender);
    };
}

inline runtime::Sender<watcher::Command> unread_commands(std::filesystem::path, runtime::Sender<watcher::Event>) {
    return runtime::channel<watcher::Command>().first;
}

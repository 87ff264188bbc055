// The per-user folders of the app and the one way it writes and reads whole files.
// Safe from any thread, as long as two threads never write the same file at once.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// "wez/desktop-pet" in the configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config; the error "Missing configuration directory" when neither
// applies. The environment is read at each call; nothing is created.
std::expected<std::filesystem::path, std::string> config_folder();
// The same in the cache folder: $XDG_CACHE_HOME when absolute, else $HOME/.cache;
// the error "Missing cache directory".
std::expected<std::filesystem::path, std::string> cache_folder();

// Modes of a newly written file, before the process's umask.
constexpr auto private_mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
constexpr auto default_mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                              std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                              std::filesystem::perms::others_read | std::filesystem::perms::others_write;

// Replaces `target` with `bytes` atomically: readers see the old file or the new one, never
// a part. Missing parent folders are created (mode 0777 before the umask). The data goes to
// the sibling whose extension is replaced by the process id and ".tmp" (watchlist.json ->
// watchlist.4711.tmp), created exclusively with `mode`, written in full, flushed to disk and
// renamed over the target. A sibling of that name left by an earlier process with the same
// id is removed first. On any failure the sibling is removed, the target is left as it was,
// and the error names the failing step, the path and the system's reason.
std::expected<void, std::string> write(const std::filesystem::path& target, std::string_view bytes,
                                       std::filesystem::perms mode);

// The whole content of a file.
std::expected<std::string, std::string> read(const std::filesystem::path&);

} // namespace files

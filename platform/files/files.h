// The per-user folders of the app, the folder of its own files, and the one way it writes and
// reads whole files.
// Safe from any thread, as long as two threads never write the same file at once.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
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

// The folder of the app's own files (the local server, the hand-pose models), from the path of
// its executable with the ".." kept. An executable in a folder named "bin" belongs to an
// installed tree: PREFIX/bin/../lib/wez-pet. Any other lies in the application folder that the
// build lays out: Contents/MacOS/../Resources.
std::filesystem::path resources_folder_of(const std::filesystem::path& executable);
// The same for the running executable; the system's reason when its path cannot be read.
std::expected<std::filesystem::path, std::string> resources_folder();
// Where the executable lies, seen from its resources folder: lib/wez-pet/../../bin in an
// installed tree, else Resources/../MacOS.
std::filesystem::path executable_folder_of(const std::filesystem::path& resources);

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

// Test seam: `watch` is called by every write() from then on, on the thread doing the write,
// before the file is touched; an empty function ends the watch.
void watch_writes_for_testing(std::function<void(const std::filesystem::path&)> watch);

// Removes the temporaries that write() left beside `target` in processes that are no longer
// running (a crash between the write and the rename): regular files named as write() names
// them, with the id of no running process. Each removal is told on stderr in one line. Call
// it only while no other process can be saving the file (the app holds its instance lock).
void remove_stale_temporaries(const std::filesystem::path& target);

// Renames whatever is at `target` (a file, a folder, a link) to the first of `target` + suffix,
// + suffix + ".1", ".2" ... that nothing takes yet, and gives the name it took. The rename itself
// refuses a taken name, so nothing kept earlier is ever replaced, not even by one appearing
// meanwhile. A failure gives the system's reason.
std::expected<std::filesystem::path, std::string> rename_aside(const std::filesystem::path& target,
                                                               std::string_view suffix);

// What read() takes: any regular file by default, or only a small private one.
struct Accept {
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
    bool private_only = false;  // refuse a file that grants group or others any permission
    std::string_view refusal{}; // the error for a refused file; empty: one naming the path and why
};

// The whole content of a regular file. The file is opened without blocking and judged by the
// opened descriptor, so a FIFO, a folder or a device at the path is refused at once instead of
// waited on or read without end; so is a file outside `accept`, even one that grows while it
// is read. An open or read failure names the path and the system's reason.
std::expected<std::string, std::string> read(const std::filesystem::path&, const Accept& accept = {});

} // namespace files

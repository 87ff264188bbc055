// A folder with no room left, as on a full disk: a tiny tmpfs mounted over it and then filled,
// so that every write into it fails with "No space left on device". The tests run as root, whom
// permissions do not stop; mounting needs that same privilege, so without it `mounted()` is
// false and the test skips.
#pragma once
#include <cerrno>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include "platform/files/writer.h"

class FullFolder {
public:
    // Files written into the folder before fill() still fit: a book saved earlier, for one.
    explicit FullFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {
        std::filesystem::create_directories(m_folder);
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
    }
    ~FullFolder() {
        if (!m_mounted) return;
        files::finish_saves(); // a save on the writer thread may still be writing in there
        // A child the test started may still hold a file in there: let go of the mount all the same.
        if (::umount(m_folder.c_str()) != 0) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool mounted() const { return m_mounted; }

    // Takes up whatever room is left.
    void fill() const {
        const int descriptor = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (descriptor < 0) return;
        const std::string block(4096, 'x');
        while (::write(descriptor, block.data(), block.size()) > 0) {}
        ::close(descriptor);
    }
    // The room comes back, at once: emptied first, since a child being spawned meanwhile may
    // still hold the filler open, and removing alone would free nothing until it lets go.
    void make_room() const {
        std::filesystem::resize_file(filler(), 0);
        std::filesystem::remove(filler());
    }

private:
    std::filesystem::path filler() const { return m_folder / "filler"; }

    std::filesystem::path m_folder;
    bool m_mounted = false;
};

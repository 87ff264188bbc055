// Book::load on any watchlist.json. A book it loads must be saved as text that reads back as
// the same book, since every change the user makes is saved that way.
#include "src/book.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include "tests/fuzz/fuzz_check.h"

namespace {
std::filesystem::path book_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Under $TMPDIR, which scripts/fuzz points at a folder in memory that it removes afterwards:
    // rewriting a file on disk would wait for the disk at every input.
    const char* temporary = std::getenv("TMPDIR");
    static std::string folder = std::string(temporary ? temporary : "/tmp") + "/wez-book-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(folder.data()) != nullptr);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    auto path = book::Book::path();
    FUZZ_CHECK(path.has_value());
    book_file = *path;
    std::filesystem::create_directories(book_file.parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Written in place: the atomic writer's fsync would make each input cost milliseconds.
    int file = ::open(book_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(file >= 0);
    FUZZ_CHECK(::write(file, data, size) == static_cast<ssize_t>(size));
    ::close(file);
    auto loaded = book::Book::load();
    auto text = json::write(loaded);
    FUZZ_CHECK(text.has_value());
    auto again = json::read<book::Book>(*text);
    FUZZ_CHECK(again && *again == loaded);
    return 0;
}

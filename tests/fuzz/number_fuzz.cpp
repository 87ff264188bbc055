// book::number on any text; an amount it reads must come back through book::local unchanged.
#include "src/book.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto amount = book::number(fuzz_text(data, size));
    if (!amount) return 0;
    auto again = book::number(book::local(*amount));
    FUZZ_CHECK(again && *again == *amount);
    return 0;
}

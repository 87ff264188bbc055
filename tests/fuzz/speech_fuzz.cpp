// The spoken-command parser on any transcript, and the confirmation checks that read the same
// text while a form is open.
#include "src/speech.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz_text(data, size);
    (void)speech::parse(text);
    (void)speech::confirmation_matches(text, false);
    (void)speech::confirmation_matches(text, true);
    (void)speech::requests_simulation(text);
    return 0;
}

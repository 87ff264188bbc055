// Edge coverage for AFL++ from g++'s -fsanitize-coverage=trace-pc: g++ calls this at the start
// of every basic block of the instrumented code, and each call counts the edge from the block
// before into AFL++'s shared map, hashed as AFL hashes its edges. Compiled without
// instrumentation, or it would call itself.
#include <cstdint>

extern "C" {
extern std::uint8_t* __afl_area_ptr;

__attribute__((no_sanitize_address, no_sanitize_undefined)) void __sanitizer_cov_trace_pc() {
    constexpr std::uintptr_t map_mask = (std::uintptr_t{1} << 16) - 1; // AFL++'s default map of 64 KiB
    static thread_local std::uintptr_t previous = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const auto block = (here >> 4) ^ (here << 8);
    __afl_area_ptr[(block ^ previous) & map_mask]++;
    previous = block >> 1;
}
}

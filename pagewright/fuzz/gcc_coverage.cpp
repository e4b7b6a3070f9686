// Edge coverage for libFuzzer from GCC's -fsanitize-coverage=trace-pc, which libFuzzer no
// longer reads itself: each call site's return address is hashed into one of a fixed number
// of 8-bit counters that libFuzzer watches as an inline-counter module.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t* begin, const uintptr_t* end);

namespace {

constexpr size_t kSlots = size_t{1} << 18;
uint8_t counters[kSlots];
// (pc, flags) pairs: one stand-in pc per counter.
uintptr_t pc_table[2 * kSlots];

struct Registration {
  Registration() {
    for (size_t i = 0; i < kSlots; ++i) pc_table[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
    __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kSlots);
  }
};
Registration registration;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  pc ^= pc >> 17;
  pc *= 0x9E3779B97F4A7C15ull;
  ++counters[(pc >> 40) & (kSlots - 1)];
}

// GCC also reports float comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

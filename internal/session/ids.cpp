/*
 * Makes and checks the store's identifiers. RandomSource abstracts the byte source so callers can
 * supply their own; system_random reads the kernel's generator. Session ids join a millisecond
 * clock reading with six random characters and must pass valid_session_id before they are used as
 * folder names. Entry ids are 16 hex digits and fall back to a local generator instead of failing.
 */
#include "session/ids.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/random.h>

#include <fmt/format.h>

namespace quillary::session {

RandomSource system_random() {
  return [](std::span<std::uint8_t> out) -> runtime::Result<void> {
    size_t off = 0;
    // getrandom may return fewer bytes than asked, so the loop continues until the span is full;
    // EINTR retries without advancing.
    while (off < out.size()) {
      ssize_t n = ::getrandom(out.data() + off, out.size() - off, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return runtime::fail(fmt::format("random: {}", std::strerror(errno)));
      }
      off += static_cast<size_t>(n);
    }
    return {};
  };
}

bool valid_session_id(std::string_view id) {
  if (id.size() < 16 || id.size() > 128) return false;
  for (char c : id) {
    // Only ASCII letters, digits, '_' and '-' are allowed. With no '/' or '.', "..", absolute
    // paths and nested names are all rejected.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

runtime::Result<std::string> newSessionID(const runtime::Clock& clock, const RandomSource& random) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t bytes[6];
  if (auto ok = random(bytes); !ok) return std::unexpected(ok.error());
  std::string suffix;
  // Each byte is reduced modulo 36: 37 gives index 1 ('b'), and 200 gives 20 ('u').
  for (std::uint8_t b : bytes) suffix += kAlphabet[b % kAlphabet.size()];
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  return fmt::format("paper-{}-{}", ms, suffix);
}

std::string newEntryID(const RandomSource& random) {
  std::uint8_t bytes[8];
  // A null source or a failed fill both fall back to a generator that is shared across the process
  // and guarded by the mutex. The fallback overwrites all 8 bytes, so a partial fill is never
  // used.
  if (!random || !random(bytes)) {
    static std::mutex mu;
    static std::mt19937_64 fallback{std::random_device{}()};
    std::lock_guard lock(mu);
    std::uint64_t v = fallback();
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(16, '0');
  for (int i = 0; i < 8; ++i) {
    // High nibble first: byte 0x3c becomes "3c".
    id[2 * i] = kHex[bytes[i] >> 4];
    id[2 * i + 1] = kHex[bytes[i] & 0xf];
  }
  return id;
}

}  // namespace quillary::session

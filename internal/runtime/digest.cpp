/*
 * SHA-256 in lower-case hex, either of an in-memory buffer in one call or of a file read in 64 KiB
 * pieces through an OpenSSL digest context.
 */
#include "runtime/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

namespace quillary::runtime {
namespace {

std::string hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high nibble comes first, so the byte 0xba gives "ba".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

Error fileError(const char* what, const std::filesystem::path& path, int err) {
  return Error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hex(digest, length);
}

Result<std::string> file_sha256(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fileError("open", path, errno));
  // Closes the descriptor on every return path below.
  std::unique_ptr<int, void (*)(int*)> owner(&fd, [](int* f) { ::close(*f); });
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return fail("sha256: init");
  std::array<char, 1 << 16> buf;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    // A read interrupted by a signal is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fileError("read", path, errno));
    // A read of zero bytes means end of file; the remaining digest is finalised after the loop.
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &length) != 1) return fail("sha256: final");
  return hex(digest, length);
}

}  // namespace quillary::runtime

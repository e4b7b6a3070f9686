/*
 * Checks that the text digest and the file digest agree on the same bytes, and that a missing file
 * gives an error.
 */
#include "runtime/digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quillary::runtime {
namespace {

// The expected digest of "abc", used for both the text and the file checks.
constexpr const char* kABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Digest, IsTheSHA256OfTheBytesForTextAndFiles) {
  EXPECT_EQ(sha256_hex("abc"), kABC);
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // The process id in the directory name keeps parallel runs apart.
  auto dir = std::filesystem::temp_directory_path() / ("digest_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "f", std::ios::binary) << "abc";
  EXPECT_EQ(file_sha256(dir / "f").value(), kABC);
  EXPECT_FALSE(file_sha256(dir / "missing").has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillary::runtime

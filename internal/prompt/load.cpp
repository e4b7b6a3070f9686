/*
 * Gives prompt texts by name: a file under config in the given base folder wins over the copy
 * carried in the program, and both are trimmed. TrimSpace steps forward from the front and
 * backward from the end one code point at a time. Bytes that do not decode as a white-space code
 * point stop it.
 */
#include "prompt/load.h"

#include "prompt/embedded.h"
#include "runtime/file.h"
#include "runtime/utf8.h"

namespace quillary::prompt {
namespace {

// Covers ASCII white space, NEL, the no-break spaces and the Unicode space separators, U+2000 to
// U+200A among them.
bool is_space(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Length of the white-space code point ending at `end`, or 0.
size_t space_before(std::string_view text, size_t end) {
  // A UTF-8 sequence is at most four bytes; try each start that could end exactly at `end`.
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    // The first length at which decode_utf8 reads exactly `len` bytes as one code point decides.
    // For "a" then U+3000 and end=4, lengths 1 and 2 fail, and length 3 decodes U+3000, giving 3.
    auto decoded = runtime::decode_utf8(text.substr(end - len, len));
    if (decoded && decoded->second == len) return is_space(decoded->first) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = runtime::decode_utf8(text.substr(begin));
    // An undecodable byte stops the trim, so it and everything after it stay.
    if (!decoded || !is_space(decoded->first)) break;
    begin += decoded->second;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t len = space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::string LoadFrom(const std::filesystem::path& base, std::string_view name) {
  // When read_file yields nothing, the carried copy is used; the tests show this for a missing
  // file, a folder and a file over kMaxPromptBytes. A readable file wins even when it trims to
  // empty.
  if (auto on_disk = runtime::read_file(base / "config" / std::filesystem::path(name), kMaxPromptBytes))
    return std::string(TrimSpace(*on_disk));
  if (auto carried = Embedded(name)) return std::string(TrimSpace(*carried));
  return {};
}

std::string Load(std::string_view name) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // If the working folder cannot be found, "." is used as the base.
  if (ec) cwd = ".";
  return LoadFrom(cwd, name);
}

// A linear scan with an exact, case-sensitive name match.
std::optional<std::string_view> Embedded(std::string_view name) {
  for (const EmbeddedFile& file : EmbeddedFiles()) {
    if (file.name == name) return file.content;
  }
  return std::nullopt;
}

}  // namespace quillary::prompt

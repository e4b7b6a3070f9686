/*
 * Reads an HTTP Range field against a file of known size and returns a RangeRequest. parse_range
 * splits the "bytes=" list at commas, and read_spec classifies each piece as in the file, outside
 * it, or malformed. Any malformed piece makes the whole request unsatisfiable. A wrong unit, more
 * than kMaxParts pieces or overlapping pieces fall back to the whole file.
 */
#include "httpd/byte_ranges.h"

#include <charconv>
#include <limits>
#include <optional>

namespace quillary::httpd {
namespace {

// More pieces than a player or a download resumer asks for; past it the whole file is cheaper.
constexpr std::size_t kMaxParts = 32;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // OR with 0x20 folds ASCII upper-case letters to lower case before comparing.
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// Digits only; a number too large for 64 bits is taken as the largest, which lies past any file.
std::optional<std::uint64_t> position(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end != digits.data() + digits.size()) return std::nullopt;
  // When the digits overflow, from_chars still consumes all of them, so the end check above passes
  // and this clamps the value.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return value;
}

enum class Spec { Piece, Outside, Malformed };

Spec read_spec(std::string_view spec, std::uint64_t size, ByteRange& out) {
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return Spec::Malformed;
  std::string_view first = trim(spec.substr(0, dash));
  std::string_view last = trim(spec.substr(dash + 1));
  if (first.empty()) {
    // "-n": the final n bytes.
    auto suffix = position(last);
    if (!suffix) return Spec::Malformed;
    // A suffix longer than the file is clipped: "-500" on a 100-byte file gives {0, 100}; "-0"
    // lies outside.
    std::uint64_t length = std::min(*suffix, size);
    if (length == 0) return Spec::Outside;
    out = {size - length, length};
    return Spec::Piece;
  }
  auto start = position(first);
  if (!start) return Spec::Malformed;
  // The default end is the last byte; for an empty file any start lands at the Outside check
  // below.
  std::uint64_t end = size == 0 ? 0 : size - 1;
  if (!last.empty()) {
    auto stated = position(last);
    // An end before its start, such as "5-3", is malformed rather than outside.
    if (!stated || *stated < *start) return Spec::Malformed;
    end = std::min(end, *stated);
  }
  // A start at or past the size is outside whatever end was stated.
  if (*start >= size) return Spec::Outside;
  // For example "0-99" on a 50-byte file clips the end to 49 and gives {0, 50}.
  out = {*start, end - *start + 1};
  return Spec::Piece;
}

}  // namespace

RangeRequest parse_range(std::string_view field, std::uint64_t size) {
  RangeRequest whole;
  field = trim(field);
  auto equals = field.find('=');
  // A field without '=' or with another unit gets the whole file, not a 416.
  if (equals == std::string_view::npos || !equals_ignoring_case(trim(field.substr(0, equals)), "bytes")) return whole;

  RangeRequest out;
  out.kind = RangeRequest::Kind::Parts;
  bool outside = false;
  std::uint64_t total = 0;
  std::string_view list = field.substr(equals + 1);
  while (true) {
    auto comma = list.find(',');
    std::string_view spec = trim(list.substr(0, comma));
    // Empty pieces, as in "bytes=0-1,,5-6", are skipped.
    if (!spec.empty()) {
      ByteRange piece;
      switch (read_spec(spec, size, piece)) {
        case Spec::Malformed: return {RangeRequest::Kind::Unsatisfiable, {}};
        case Spec::Outside: outside = true; break;
        case Spec::Piece:
          // The 33rd piece turns the whole request into a plain 200.
          if (out.parts.size() == kMaxParts) return whole;
          out.parts.push_back(piece);
          total += piece.length;
          break;
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // Only pieces outside the file give 416; a list with no pieces at all, such as "bytes=", gives
  // the whole file.
  if (out.parts.empty()) return outside ? RangeRequest{RangeRequest::Kind::Unsatisfiable, {}} : whole;
  // Overlaps make the sum exceed the file: "0-99,0-99" on 150 bytes totals 200, so the whole file
  // is sent.
  if (total > size) return whole;
  return out;
}

}  // namespace quillary::httpd

/*
 * Finds object headers ("N G obj"), trailer keywords and the startxref offset by lexing raw bytes
 * by hand. header_from reads number, blanks, generation, blanks and "obj", and each step advances
 * one shared index and fails as soon as a token does not end cleanly. object_opening_at reads
 * forward from an offset, and object_opening_ending_at steps back from an "obj" keyword and then
 * confirms the header by reading it forward. scan_object_headers tries a header or "trailer" at
 * the start of each line in a single pass.
 */
#include "loader/object_headers.h"

#include <cstdint>
#include <limits>

namespace pagewright::loader {

namespace {

// Blanks and comments skipped before a header, and between its three words.
constexpr size_t kMaxSkipBeforeHeader = 4096;
constexpr size_t kMaxSkipInHeader = 256;
// Ten digits are allowed, and an eleventh rejects the number, so the value always fits in
// uint64_t.
constexpr size_t kMaxDigits = 10;

bool is_eol(char c) { return c == '\n' || c == '\r'; }
bool is_delimiter(char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}
bool ends_token(std::string_view b, size_t i) { return i >= b.size() || is_whitespace(b[i]) || is_delimiter(b[i]); }

// Skips blanks and comments from `i`, reading at most `limit` bytes; false when the limit ends it.
bool skip_blanks(std::string_view b, size_t& i, size_t limit) {
  if (i > b.size()) i = b.size();
  // Compares the remaining length to `limit` rather than adding, so `i + limit` cannot overflow.
  const size_t stop = b.size() - i > limit ? i + limit : b.size();
  while (i < stop) {
    if (is_whitespace(b[i])) {
      ++i;
    } else if (b[i] == '%') {
      while (i < stop && !is_eol(b[i])) ++i;
    } else {
      return true;
    }
  }
  // A stop at the end of the data counts as success, and the following read then fails there. A
  // stop at the limit, even in the middle of a comment, fails.
  return i >= b.size();
}

std::optional<uint64_t> read_number(std::string_view b, size_t& i) {
  size_t start = i;
  uint64_t value = 0;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9') {
    if (i - start == kMaxDigits) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(b[i] - '0');
    ++i;
  }
  // At least one digit is needed, and the number must end a token, so "12a" fails.
  if (i == start || !ends_token(b, i)) return std::nullopt;
  return value;
}

bool read_word(std::string_view b, size_t& i, std::string_view word) {
  // The word must be followed by white-space, a delimiter or the end, so "objx" does not match.
  if (b.substr(i, word.size()) != word || !ends_token(b, i + word.size())) return false;
  i += word.size();
  return true;
}

// "N G obj" starting right at `i`; `i` ends past "obj".
std::optional<objects::ObjId> header_from(std::string_view b, size_t& i) {
  auto number = read_number(b, i);
  // Object number 0 is rejected, the number must stay below INT32_MAX, and the generation must be
  // at most 65535, which keeps both casts below exact.
  if (!number || *number == 0 || *number >= std::numeric_limits<int32_t>::max()) return std::nullopt;
  if (!skip_blanks(b, i, kMaxSkipInHeader)) return std::nullopt;
  auto generation = read_number(b, i);
  if (!generation || *generation > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  if (!skip_blanks(b, i, kMaxSkipInHeader) || !read_word(b, i, "obj")) return std::nullopt;
  return objects::ObjId{static_cast<uint32_t>(*number), static_cast<uint16_t>(*generation)};
}

}  // namespace

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\0' || c == '\n' || c == '\r'; }

size_t find_before(std::string_view bytes, std::string_view word, size_t before) {
  // Searching from before-1 excludes a match starting at `before` itself, and a zero `before` has
  // nowhere left to look.
  return before == 0 ? std::string_view::npos : bytes.rfind(word, before - 1);
}

std::optional<objects::ObjId> object_header_at(std::string_view bytes, size_t offset) {
  if (auto opening = object_opening_at(bytes, offset)) return opening->id;
  return std::nullopt;
}

std::optional<ObjectOpening> object_opening_at(std::string_view bytes, size_t offset) {
  if (offset >= bytes.size()) return std::nullopt;
  // `offset` moves past the blanks, so the opening records the first digit.
  if (!skip_blanks(bytes, offset, kMaxSkipBeforeHeader)) return std::nullopt;
  size_t i = offset;
  auto id = header_from(bytes, i);
  if (!id) return std::nullopt;
  return ObjectOpening{*id, offset, i};
}

std::optional<ObjectOpening> object_opening_ending_at(std::string_view bytes, size_t keyword, size_t floor) {
  size_t start = keyword;
  // Steps back over blanks and then digits, twice. For "12 0 obj" with the keyword at 5, the first
  // pass stops at 3 and the second at 0.
  for (int word = 0; word < 2; ++word) {
    while (start > floor && is_whitespace(bytes[start - 1])) --start;
    while (start > floor && bytes[start - 1] >= '0' && bytes[start - 1] <= '9') --start;
  }
  auto opening = object_opening_at(bytes, start);
  // The forward read must end exactly at this keyword's "obj" (keyword+3), or the digits belonged
  // to something else.
  if (!opening || opening->value != keyword + 3) return std::nullopt;
  return opening;
}

std::optional<size_t> startxref_offset(std::string_view bytes) {
  // Only a "startxref" whose last occurrence starts in the final 1054 bytes counts.
  const size_t from = bytes.size() > 1054 ? bytes.size() - 1054 : 0;
  size_t at = bytes.rfind("startxref");
  if (at == std::string_view::npos || at < from) return std::nullopt;
  size_t i = at + 9;
  while (i < bytes.size() && is_whitespace(bytes[i])) ++i;
  size_t value = 0;
  size_t digits = 0;
  // Reading stops after 19 digits, and any later digits are ignored rather than rejected.
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 19; ++i, ++digits)
    value = value * 10 + static_cast<size_t>(bytes[i] - '0');
  if (digits == 0) return std::nullopt;
  return value;
}

ObjectScan scan_object_headers(std::string_view bytes) {
  ObjectScan scan;
  size_t line = 0;
  while (line < bytes.size()) {
    size_t i = line;
    while (i < bytes.size() && !is_eol(bytes[i]) && is_whitespace(bytes[i])) ++i;
    if (i < bytes.size()) {
      if (bytes[i] >= '0' && bytes[i] <= '9') {
        size_t end = i;
        // skip_blanks treats line ends as blanks, so a header split as "12\n0\nobj" is still
        // found. A failed header just moves on to the next line.
        if (auto id = header_from(bytes, end)) scan.objects[*id] = i;
      } else if (size_t after = i; read_word(bytes, after, "trailer")) {
        scan.trailers.push_back(after);
      }
    }
    while (i < bytes.size() && !is_eol(bytes[i])) ++i;
    while (i < bytes.size() && is_eol(bytes[i])) ++i;
    line = i;
  }
  return scan;
}

}  // namespace pagewright::loader

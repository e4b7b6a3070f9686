/*
 * Splits RTF bytes into tokens one at a time. rtf_next_token advances an RtfLexer's position and
 * returns braces, text bytes, \' hex bytes, control symbols and control words. \bin data comes
 * back whole as one binary token. Token names are views into the input, so the input must outlive
 * the tokens. find_destination_groups runs the same lexer to collect the raw contents of every
 * group whose first control word, optionally after \*, has a given name.
 */
#include "formats/rtf/lexer.h"

#include <limits>

namespace ondrel::formats::rtf {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

RtfToken read_control_word(RtfLexer& lexer) {
  const std::string_view in = lexer.input;
  std::size_t pos = lexer.position + 1;  // past the backslash
  const std::size_t name_start = pos;
  while (pos < in.size() && is_letter(in[pos])) ++pos;
  RtfToken token{RtfTokenKind::control_word, in.substr(name_start, pos - name_start), std::nullopt, 0};
  const std::size_t before_sign = pos;
  bool negative = false;
  if (pos < in.size() && in[pos] == '-') {
    negative = true;
    ++pos;
  }
  const std::size_t digits_start = pos;
  while (pos < in.size() && is_digit(in[pos])) ++pos;
  if (pos == digits_start) {
    pos = before_sign;  // a lone '-' is text
  } else {
    // Overlong digit runs are consumed but give no parameter.
    std::uint64_t value = 0;
    bool overflow = false;
    for (std::size_t i = digits_start; i < pos; ++i) {
      const auto digit = static_cast<std::uint64_t>(in[i] - '0');
      if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10) {
        overflow = true;
        break;
      }
      value = value * 10 + digit;
    }
    if (!overflow) {
      // Negating any value up to INT64_MAX stays in range, so "-2147483648" lands on INT32_MIN
      // with no clamping.
      std::int64_t signed_value = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
      if (signed_value > std::numeric_limits<std::int32_t>::max()) signed_value = std::numeric_limits<std::int32_t>::max();
      if (signed_value < std::numeric_limits<std::int32_t>::min()) signed_value = std::numeric_limits<std::int32_t>::min();
      token.parameter = static_cast<std::int32_t>(signed_value);
    }
  }
  if (pos < in.size() && in[pos] == ' ') ++pos;
  // The parameter is the count of raw bytes that follow. A missing, zero or negative count gives
  // empty data, and a count past the end is cut to the bytes left. The data is stored in name, and
  // lexing resumes after it.
  if (token.name == "bin") {
    std::size_t length = token.parameter && *token.parameter > 0 ? static_cast<std::size_t>(*token.parameter) : 0;
    if (length > in.size() - pos) length = in.size() - pos;
    token.kind = RtfTokenKind::binary;
    token.name = in.substr(pos, length);
    token.parameter.reset();
    pos += length;
  }
  lexer.position = pos;
  return token;
}

}  // namespace

std::optional<RtfToken> rtf_next_token(RtfLexer& lexer) {
  const std::string_view in = lexer.input;
  while (lexer.position < in.size()) {
    const char c = in[lexer.position];
    // NUL, CR and LF outside an escape are skipped and never become text.
    if (c == '\0' || c == '\n' || c == '\r') {
      ++lexer.position;
      continue;
    }
    if (c == '{' || c == '}') {
      ++lexer.position;
      return RtfToken{c == '{' ? RtfTokenKind::group_open : RtfTokenKind::group_close, {}, std::nullopt, 0};
    }
    if (c != '\\') {
      ++lexer.position;
      return RtfToken{RtfTokenKind::text_byte, {}, std::nullopt, static_cast<std::uint8_t>(c)};
    }
    // A backslash as the very last byte ends the input with no token.
    if (lexer.position + 1 >= in.size()) {
      lexer.position = in.size();
      return std::nullopt;
    }
    const char next = in[lexer.position + 1];
    if (is_letter(next)) return read_control_word(lexer);
    // A backslash followed by a line break is returned as \par.
    if (next == '\n' || next == '\r') {
      lexer.position += 2;
      return RtfToken{RtfTokenKind::control_word, "par", std::nullopt, 0};
    }
    if (next == '\'') {
      const std::size_t after_quote = lexer.position + 2;
      // Fewer than two bytes after \' end the input, as in "{\rtf1 \'4".
      if (in.size() - after_quote < 2) {
        lexer.position = in.size();  // a truncated escape ends the input
        return std::nullopt;
      }
      const int high = hex_value(in[after_quote]);
      const int low = hex_value(in[after_quote + 1]);
      if (high >= 0 && low >= 0) {
        lexer.position += 4;
        return RtfToken{RtfTokenKind::hex_byte, {}, std::nullopt, static_cast<std::uint8_t>(high * 16 + low)};
      }
      // If either digit is not hex, a literal quote is returned, and the two bytes after it are
      // read again as ordinary text.
      lexer.position = after_quote;
      return RtfToken{RtfTokenKind::text_byte, {}, std::nullopt, static_cast<std::uint8_t>('\'')};
    }
    // Any other character after the backslash is a control symbol carrying that character, such as
    // \{, \~ or \*.
    lexer.position += 2;
    return RtfToken{RtfTokenKind::control_symbol, {}, std::nullopt, static_cast<std::uint8_t>(next)};
  }
  return std::nullopt;
}

// group_start stays true only while the current group has seen nothing but its '{' and possibly
// \*. A match starts capturing just after the control word and its delimiting space. The capture
// ends at the brace that returns to the match's depth. Matches nested inside a capture are not
// collected separately, and a group never closed is not returned.
std::vector<std::string_view> find_destination_groups(std::string_view input, std::string_view name) {
  std::vector<std::string_view> found;
  RtfLexer lexer{input, 0};
  std::size_t depth = 0;
  bool group_start = false;
  bool capturing = false;
  std::size_t capture_depth = 0;
  std::size_t capture_start = 0;
  while (true) {
    auto token = rtf_next_token(lexer);
    if (!token) break;
    switch (token->kind) {
      case RtfTokenKind::group_open:
        ++depth;
        group_start = true;
        break;
      case RtfTokenKind::group_close:
        if (capturing && depth == capture_depth) {
          // The token start may sit before skipped CR/LF; the brace is the last byte read.
          found.push_back(input.substr(capture_start, lexer.position - 1 - capture_start));
          capturing = false;
        }
        // Extra closing braces keep the depth at zero instead of wrapping around.
        if (depth > 0) --depth;
        group_start = false;
        break;
      case RtfTokenKind::control_word:
        if (group_start && !capturing && token->name == name) {
          capturing = true;
          capture_start = lexer.position;
          capture_depth = depth;
        }
        group_start = false;
        break;
      case RtfTokenKind::control_symbol:
        if (token->byte != '*') group_start = false;
        break;
      default:
        group_start = false;
        break;
    }
  }
  return found;
}

}  // namespace ondrel::formats::rtf

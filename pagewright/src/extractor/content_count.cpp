/*
 * Counts operator words in content bytes without building any operands, passing over comments,
 * literal and hex strings, names and numbers the way the tokenizer does, and stopping once the
 * count passes `max`. exceeds_content_operators first rejects bytes too short to hold more than
 * `max` operators.
 */
#include "extractor/content_decode.h"

namespace pagewright::extractor {

namespace {

bool is_ws(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delim(unsigned char c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}';
}
bool is_word_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'' || c == '"' || c == '*';
}
bool is_inline_ws(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

}  // namespace

uint64_t count_content_operators(std::string_view bytes, uint64_t max) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  uint64_t count = 0;
  // Count grows by one per pass, so the result is at most max + 1.
  while (i < n && count <= max) {
    unsigned char c = d[i];
    if (is_ws(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
    } else if (c == '(') {
      // Parentheses nest and a backslash hides the next byte; an unclosed string runs to the end.
      int depth = 1;
      ++i;
      while (i < n && depth > 0) {
        if (d[i] == '\\') i += 2;
        else {
          if (d[i] == '(') ++depth;
          else if (d[i] == ')') --depth;
          ++i;
        }
      }
    } else if (c == '<') {
      // "<<" opens a dictionary and counts as nothing; a single '<' skips to its '>'.
      if (i + 1 < n && d[i + 1] == '<') {
        i += 2;
      } else {
        while (i < n && d[i] != '>') ++i;
        if (i < n) ++i;
      }
    } else if (c == '>') {
      i += (i + 1 < n && d[i + 1] == '>') ? 2 : 1;
    } else if (c == '[' || c == ']') {
      ++i;
    } else if (c == '/') {
      ++i;
      while (i < n && !is_ws(d[i]) && !is_delim(d[i])) ++i;
    } else if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (c == '+' || c == '-') ++i;
      while (i < n && d[i] >= '0' && d[i] <= '9') ++i;
      if (i < n && d[i] == '.') {
        ++i;
        while (i < n && d[i] >= '0' && d[i] <= '9') ++i;
      }
    } else if (is_word_byte(c)) {
      // Digits are no word bytes, so "d0" reads as the word d and the number 0.
      size_t start = i;
      while (i < n && is_word_byte(d[i])) ++i;
      std::string_view word(bytes.data() + start, i - start);
      // These words are operands, not operators.
      if (word == "true" || word == "null" || word == "false") continue;
      ++count;
      // Inline image data is skipped up to whitespace, "EI" and whitespace, landing just past "EI"
      // so it is not counted; with no such end, scanning resumes after BI's whitespace.
      if (word == "BI" && i < n && is_inline_ws(d[i])) {
        size_t j = i;
        while (j < n && is_inline_ws(d[j])) ++j;
        size_t k = j;
        bool found = false;
        while (k + 3 < n) {
          if (is_inline_ws(d[k]) && d[k + 1] == 'E' && d[k + 2] == 'I' && is_inline_ws(d[k + 3])) {
            found = true;
            break;
          }
          ++k;
        }
        i = found ? k + 3 : j;
      }
    } else {
      ++i;
    }
  }
  return count;
}

bool exceeds_content_operators(std::string_view bytes, uint64_t max) {
  // Each operator word is followed by a byte that is not part of it: n bytes hold at most (n + 1) / 2.
  if ((uint64_t{bytes.size()} + 1) / 2 <= max) return false;
  // "q Q q" holds 5 bytes, so at most 3 operators: max 3 returns false unread, max 2 counts 3.
  return count_content_operators(bytes, max) > max;
}

}  // namespace pagewright::extractor

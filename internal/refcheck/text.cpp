/*
 * Text helpers for comparing references, all walking UTF-8 one character at a time. The trim
 * functions decode forward from the start and backward from the end, stopping at the first
 * character their predicate rejects. foldWidth maps full-width forms to ASCII, norm builds a
 * letters-and-digits key on top of it, and editDistance compares two such keys within a cap.
 * Malformed bytes never stop a walk: the trim functions read them as one-byte U+FFFD characters.
 */
#include "refcheck/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "runtime/utf8.h"

namespace quillary::refcheck {
namespace {

// A character that is not UTF-8 decodes as U+FFFD, one byte long.
std::pair<char32_t, size_t> next_char(std::string_view text, size_t i) {
  // A failed decode still advances by one byte, so forward loops always make progress.
  auto d = runtime::decode_utf8(text.substr(i));
  return d ? *d : std::pair<char32_t, size_t>{0xFFFD, 1};
}

// The character ending just before `end` and its length.
std::pair<char32_t, size_t> previous_char(std::string_view text, size_t end) {
  // Steps back over at most three continuation bytes (10xxxxxx) to reach a lead byte. The decode
  // is accepted only if it ends exactly at `end`, so a stray continuation byte yields a one-byte
  // U+FFFD and the trim loop moves back by one.
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto d = runtime::decode_utf8(text.substr(start, end - start));
  if (d && d->second == end - start) return *d;
  return {0xFFFD, 1};
}

// A fixed list of spaces: the ASCII controls and space, NEL, the no-break spaces, U+2000..U+200A,
// the line and paragraph separators, and the ideographic space U+3000.
bool is_space(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

template <class Pred>
std::string_view trim_left_if(std::string_view text, Pred pred) {
  size_t i = 0;
  while (i < text.size()) {
    auto [c, len] = next_char(text, i);
    if (!pred(c)) break;
    i += len;
  }
  return text.substr(i);
}

template <class Pred>
std::string_view trim_right_if(std::string_view text, Pred pred) {
  size_t end = text.size();
  while (end > 0) {
    auto [c, len] = previous_char(text, end);
    if (!pred(c)) break;
    end -= len;
  }
  return text.substr(0, end);
}

}  // namespace

// Trims the left side first, then the right side of what remains. Text made only of spaces ends as
// an empty view. The result points into `text`, so `text` must outlive it.
std::string_view trimSpace(std::string_view text) {
  return trim_right_if(trim_left_if(text, is_space), is_space);
}

std::string_view trimLeftChars(std::string_view text, std::u32string_view set) {
  return trim_left_if(text, [&](char32_t c) { return set.find(c) != std::u32string_view::npos; });
}

std::string_view trimChars(std::string_view text, std::u32string_view set) {
  auto in_set = [&](char32_t c) { return set.find(c) != std::u32string_view::npos; };
  return trim_right_if(trim_left_if(text, in_set), in_set);
}

std::string foldWidth(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto d = runtime::decode_utf8(text.substr(i));
    // Bytes that do not decode are copied through unchanged, one at a time, rather than replaced.
    if (!d) {
      out += text[i++];
      continue;
    }
    char32_t c = d->first;
    if (c == 0x3000) {
      c = ' ';
    } else if (c >= 0xFF01 && c <= 0xFF5E) {
      c -= 0xFEE0;
    }
    runtime::append_utf8(out, c);
    i += d->second;
  }
  return out;
}

std::u32string norm(std::string_view text) {
  std::string folded = foldWidth(text);
  std::u32string out;
  for (size_t i = 0; i < folded.size();) {
    auto [c, len] = next_char(folded, i);
    i += len;
    // Punctuation, spaces and marks are dropped and letters lower-cased, so "Smith, J." and its
    // full-width form both give "smithj".
    if (u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c))) {
      out += static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    }
  }
  return out;
}

size_t editDistance(std::u32string_view a, std::u32string_view b, size_t cap) {
  const size_t over = cap + 1;
  size_t n = a.size(), m = b.size();
  // Lengths that differ by more than `cap` already need more than `cap` insertions. For example,
  // lengths 3 and 8 with cap 2 return 3 without building any table.
  if ((n > m ? n - m : m - n) > cap) return over;
  // row[j] holds the distance between a[0..i) and b[0..j), clamped to `over`. Only the band
  // |i - j| <= cap is computed; the cells just outside it are kept at `over`.
  std::vector<size_t> prev(m + 2, over), row(m + 2, over);
  // The first row is the cost of building b[0..j) from an empty prefix, which is j, filled only
  // inside the band.
  for (size_t j = 0; j <= std::min(m, cap); ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    // Row i covers only columns i-cap..i+cap, clipped to [0, m].
    size_t lo = i > cap ? i - cap : 0;
    size_t hi = std::min(m, i + cap);
    if (lo == 0) {
      row[0] = i;
    } else {
      // After the swap, this vector still holds values from two rows back. The cell just left of
      // the band is therefore reset, so the next cell never reads a stale small distance.
      row[lo - 1] = over;
    }
    for (size_t j = std::max<size_t>(lo, 1); j <= hi; ++j) {
      size_t best = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      best = std::min(best, prev[j] + 1);
      best = std::min(best, row[j - 1] + 1);
      row[j] = std::min(best, over);
    }
    // The cell just right of the band is reset for the same reason. The vectors hold m+2 entries,
    // so hi+1 never exceeds m+1.
    row[hi + 1] = over;
    std::swap(prev, row);
  }
  // For "kitten" and "sitting" with cap 2, the true distance is 3, which is clamped to 3 = cap+1,
  // the "over" answer.
  return std::min(prev[m], over);
}

}  // namespace quillary::refcheck

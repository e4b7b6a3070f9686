#include <map>
#include <optional>

#include "text_quality/text_quality.h"
#include "unicode/chars.h"

namespace pagewright::text_quality {

namespace {

bool is_ascii_letter(char32_t c) { return c < 0x80 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool is_c1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

struct ReplacementCount {
  uint64_t count = 0;
  uint64_t longest_run = 0;
};

// The replacement characters of a page's items that hold a run of two or more, or three.
struct PageReplacements {
  uint64_t chars = 0;
  uint64_t items = 0;
  uint64_t longest_run = 0;
  void add(const ReplacementCount& in_item) {
    if (in_item.longest_run < 2 && in_item.count < 3) return;
    chars += in_item.count;
    items += 1;
    longest_run = std::max(longest_run, in_item.longest_run);
  }
};

struct PageGarbleStats {
  uint64_t chars = 0;
  PageReplacements replacements;
  // The same without the rows of one repeated glyph (leaders, rules of dots).
  PageReplacements replacements_beside_rows;
  // An item was broken (private-use, C1 or Latin-1 soup) only in its rows of one glyph.
  bool broken_rows = false;
  LetterStats letter_stats;
  WordEvidence words;
  // An item was mostly symbols: a font read wrongly, or a formula among words.
  bool symbol_items = false;
};

ReplacementCount count_replacements(const std::u32string& chars) {
  ReplacementCount out;
  uint64_t run = 0;
  for (char32_t c : chars) {
    if (c == unicode::kReplacement) {
      ++out.count;
      out.longest_run = std::max(out.longest_run, ++run);
    } else {
      run = 0;
    }
  }
  return out;
}

// Private-use glyphs: a run of three, or most of a short text.
bool private_use_heavy(const std::u32string& chars) {
  uint64_t total = 0, pua = 0, run = 0, longest = 0;
  for (char32_t c : chars) {
    if (!unicode::is_white_space(c)) ++total;
    if (is_private_use(c)) {
      ++pua;
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  return pua >= 1 && (longest >= 3 || (pua >= 2 && 2 * pua >= total && total >= 5));
}

// A word of five or more characters made mostly of C1 controls.
bool has_c1_word(const std::u32string& chars) {
  uint64_t length = 0, c1 = 0;
  auto word_bad = [&] { return length >= 5 && c1 >= 2 && 20 * c1 >= length; };
  for (char32_t c : chars) {
    if (unicode::is_white_space(c)) {
      if (word_bad()) return true;
      length = c1 = 0;
      continue;
    }
    ++length;
    c1 += is_c1(c);
  }
  return word_bad();
}

bool is_leader_char(char32_t c) { return c == U'.' || c == U'_' || c == 0xB7; }

// The signs of formulas: brackets, operators, relations, arrows and the punctuation between
// terms. A font read wrongly scatters other symbols too ("#", "&", "$", "%", "@", bullets,
// Latin-1 signs).
bool is_notation_sign(char32_t c) {
  if (c < 0x80) return std::u32string_view(U"()[]{}+-=<>/|.,;:!'*^_~").find(c) != std::u32string_view::npos;
  // Latin-1 signs and spacing accents that formulas set over or beside their letters (bars,
  // tildes, dots, negation), primes, super- and subscript signs, and the mathematical blocks:
  // arrows, operators, technical signs (floors, ceilings, pieces of large delimiters), the
  // miscellaneous mathematical symbols and supplemental arrows.
  return c == 0xA8 || c == 0xAC || c == 0xAF || c == 0xB1 || c == 0xB4 || c == 0xD7 || c == 0xF7 || c == 0xB7 ||
         (c >= 0x2D8 && c <= 0x2DD) || c == 0x2016 || c == 0x2026 || c == 0x2032 || c == 0x2033 || c == 0x2034 ||
         (c >= 0x207A && c <= 0x207E) || (c >= 0x208A && c <= 0x208E) || (c >= 0x2190 && c <= 0x23FF) ||
         (c >= 0x27C0 && c <= 0x27FF) || (c >= 0x2900 && c <= 0x2AFF);
}

// Every sign of the text is a formula's: symbols that are notation, not a broken font.
bool only_notation_signs(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_white_space(c) || unicode::is_alphabetic(c) || unicode::is_numeric(c) || is_ascii_letter(c) ||
        unicode::is_ascii_digit(c))
      continue;
    if (!is_notation_sign(c)) return false;
  }
  return true;
}

constexpr size_t kRuleRun = 4;

// The end of the row of one character that starts at `i`: `fewest` or more of it, either
// touching ("....") or one blank apart (". . . ." as TeX sets contents lines); `i` when none.
// With `lone_before_blank`, a blank continues the row only after a lone character, so that
// words of one repeated glyph ("���� ����") are no row.
size_t row_end(const std::u32string& chars, size_t i, size_t fewest, bool lone_before_blank) {
  const char32_t c = chars[i];
  size_t count = 0, end = i, pos = i, touching = 0;
  while (pos < chars.size() && chars[pos] == c) {
    ++count;
    ++touching;
    end = ++pos;
    if (pos + 1 < chars.size() && unicode::is_white_space(chars[pos]) && chars[pos + 1] == c &&
        (!lone_before_blank || touching == 1)) {
      ++pos;
      touching = 0;
    }
  }
  return count >= fewest ? end : i;
}

// A contents line's dot leader: three of its dots are enough.
size_t leader_end(const std::u32string& chars, size_t i) { return row_end(chars, i, 3, false); }

// Fewest repeats of one glyph that make a row (a leader, a rule of dots) rather than a word.
constexpr size_t kRowRun = 8;

// The text with each row of one repeated glyph that is no letter, digit or blank (touching, or
// one blank apart) put down as a blank: a table's leaders read as whatever the font's map
// gives their dot, undecodable or private, without saying anything of the words beside them.
// Nothing when the text has no such row, as most texts have none.
std::optional<std::u32string> without_glyph_rows(const std::u32string& chars) {
  std::optional<std::u32string> out;
  for (size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    const bool sign = !unicode::is_white_space(c) && !unicode::is_alphabetic(c) && !unicode::is_numeric(c) &&
                      !is_ascii_letter(c) && !unicode::is_ascii_digit(c);
    if (size_t end = sign ? row_end(chars, i, kRowRun, true) : i; end != i) {
      if (!out) out.emplace(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(i));
      *out += U' ';
      i = end;
      continue;
    }
    // A row starts where its glyph does: never at the last letter of a word.
    const size_t start = i;
    do ++i;
    while (i < chars.size() && chars[i] == c);
    if (out) out->append(chars, start, i - start);
  }
  return out;
}

constexpr uint64_t kFewestSymbolsCounted = 50;

bool is_mostly_symbols(const std::u32string& chars) {
  if (chars.size() < kFewestSymbolsCounted) return false;
  uint64_t counted = 0, alphanumeric = 0;
  for (size_t i = 0; i < chars.size();) {
    // Dot leaders of a table of contents are layout, not symbols.
    if (is_leader_char(chars[i])) {
      size_t leader = leader_end(chars, i);
      if (leader != i) {
        i = leader;
        continue;
      }
    }
    size_t end = i;
    while (end < chars.size() && chars[end] == chars[i]) ++end;
    char32_t c = chars[i];
    size_t run = end - i;
    i = end;
    if (unicode::is_white_space(c) || c == U'#' || c == U'*' || c == U'-' || c == U'|') continue;
    bool alnum = is_ascii_letter(c) || unicode::is_ascii_digit(c) || unicode::is_alphabetic(c) || unicode::is_numeric(c);
    // A row of one symbol ("=====", "%%%%" in a listing, a long arrow built from pieces) is a
    // rule set in type, not text read wrongly.
    if (!alnum && run >= kRuleRun) continue;
    counted += run;
    if (alnum) alphanumeric += run;
  }
  return counted >= kFewestSymbolsCounted && 2 * alphanumeric < counted;
}

}  // namespace

bool is_mostly_symbols(std::string_view text) {
  // Each byte decodes to one character at most: a shorter text cannot count enough.
  if (text.size() < kFewestSymbolsCounted) return false;
  return is_mostly_symbols(unicode::to_u32(text));
}

namespace {

// C1 controls, or Latin-1 letters where ASCII ones should be (UTF-8 read as Latin-1).
bool has_mojibake_characters(std::string_view text) {
  uint64_t total = 0, c1 = 0, latin1 = 0, letters = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (is_ascii_letter(c)) ++letters;
    if (unicode::is_white_space(c)) continue;
    ++total;
    if (is_c1(c)) ++c1;
    else if (c >= 0xA0 && c <= 0xFF && c != 0xB7) ++latin1;
  }
  if (total <= 4) return false;
  if (c1 >= 2 && 20 * c1 >= total) return true;
  if (total < 20) return false;
  return 5 * latin1 >= 2 * total && 3 * letters < total;
}

}  // namespace

bool looks_like_mojibake(std::string_view text) { return is_mostly_symbols(text) || has_mojibake_characters(text); }

bool is_symbol_soup(std::string_view text) { return is_mostly_symbols(text) && !only_notation_signs(text); }

bool is_garbled(std::string_view text) {
  if (text.find("\xEF\xBF\xBD") != std::string_view::npos) return true;
  if (has_dollar_words(text)) return true;
  LetterStats stats;
  add_letter_stats(stats, text);
  return letters_look_garbled(stats);
}

GarbledPages flag_garbled_pages(std::span<const TextItem> items) {
  GarbledPages out;
  std::map<uint32_t, PageGarbleStats> pages;
  auto flag = [&](uint32_t page) { add_page_reason(out.reasons, page, "suspected_garbled_text"); };

  for (const TextItem& item : items) {
    if (!item.kind.is_text()) continue;
    PageGarbleStats& stats = pages[item.page];
    for (size_t pos = 0; pos < item.text.size();) stats.chars += !unicode::is_white_space(unicode::next_char(item.text, pos));
    add_letter_stats(stats.letter_stats, item.text);
    add_word_evidence(stats.words, item.text);

    std::string_view trimmed = unicode::trim(item.text);
    if (trimmed.empty()) continue;
    if (has_dollar_words(trimmed)) {
      flag(item.page);
      continue;
    }
    std::u32string t = unicode::to_u32(trimmed);
    auto broken = [](const std::u32string& chars, std::string_view text) {
      return private_use_heavy(chars) || has_mojibake_characters(text) || has_c1_word(chars);
    };
    const std::optional<std::u32string> beside_rows = without_glyph_rows(t);
    const bool has_rows = beside_rows.has_value();
    if (has_rows ? broken(*beside_rows, unicode::to_utf8(*beside_rows)) : broken(t, trimmed)) {
      flag(item.page);
      continue;
    }
    stats.broken_rows |= has_rows && broken(t, trimmed);
    stats.symbol_items |= is_mostly_symbols(t) && !only_notation_signs(trimmed);
    // Trimming takes only blanks: the item's replacement characters are all in `t`.
    const ReplacementCount in_item = count_replacements(t);
    stats.replacements.add(in_item);
    stats.replacements_beside_rows.add(has_rows ? count_replacements(*beside_rows) : in_item);
  }

  for (const auto& [page, stats] : pages) {
    if (out.reasons.contains(page)) continue;
    // Rows of one glyph, whatever the font made of it, are a table's leaders on a page whose
    // words read; elsewhere they count with the rest.
    const bool words_read = reads_as_words(stats.words);
    if (stats.broken_rows && !words_read) {
      flag(page);
      continue;
    }
    const PageReplacements& replaced = words_read ? stats.replacements_beside_rows : stats.replacements;
    if (replaced.chars > 0 && stats.chars > 0) {
      if (stats.chars < 81 && replaced.longest_run >= 2) {
        flag(page);
        continue;
      }
      uint64_t rate = replaced.chars * 10'000 / stats.chars;
      bool bad = replaced.items > 2 ? rate >= 250
                                    : (replaced.chars >= 12 && rate >= 500) || (replaced.longest_run >= 8 && rate >= 250);
      if (bad) {
        flag(page);
        continue;
      }
    }
    // Symbols and odd letter statistics are the notation of a page whose words read; they
    // are a broken font only where the words do not.
    if (words_read) continue;
    if (stats.symbol_items || letters_look_garbled(stats.letter_stats)) flag(page);
  }
  for (const auto& [page, reasons] : out.reasons) out.pages.push_back(page);
  out.any = !out.pages.empty();
  return out;
}

}  // namespace pagewright::text_quality

#include <map>

#include "text_quality/text_quality.h"
#include "unicode/chars.h"

namespace pagewright::text_quality {

namespace {

bool is_ascii_letter(char32_t c) { return c < 0x80 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

bool is_c1(char32_t c) { return c >= 0x80 && c <= 0x9F; }

struct PageGarbleStats {
  uint64_t chars = 0;
  uint64_t replacement_chars = 0;
  uint64_t replacement_items = 0;
  uint64_t longest_replacement_run = 0;
  LetterStats letter_stats;
  WordEvidence words;
  // An item was mostly symbols: a font read wrongly, or a formula among words.
  bool symbol_items = false;
};

struct ReplacementCount {
  uint64_t count = 0;
  uint64_t longest_run = 0;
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

// The end of the leader that starts at `i`: three or more of one leader character, either
// touching ("....") or one blank apart (". . . ." as TeX sets contents lines); `i` when none.
size_t leader_end(const std::u32string& chars, size_t i) {
  const char32_t c = chars[i];
  size_t count = 0, end = i, pos = i;
  while (pos < chars.size() && chars[pos] == c) {
    ++count;
    end = ++pos;
    if (pos + 1 < chars.size() && unicode::is_white_space(chars[pos]) && chars[pos + 1] == c) ++pos;
  }
  return count >= 3 ? end : i;
}

}  // namespace

bool is_mostly_symbols(std::string_view text) {
  std::u32string chars = unicode::to_u32(text);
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
  return counted >= 50 && 2 * alphanumeric < counted;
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
    std::u32string whole = unicode::to_u32(item.text);
    for (char32_t c : whole) stats.chars += !unicode::is_white_space(c);
    add_letter_stats(stats.letter_stats, item.text);
    add_word_evidence(stats.words, item.text);

    std::string_view trimmed = unicode::trim(item.text);
    if (trimmed.empty()) continue;
    if (has_dollar_words(trimmed)) {
      flag(item.page);
      continue;
    }
    std::u32string t = unicode::to_u32(trimmed);
    if (private_use_heavy(t) || has_mojibake_characters(trimmed) || has_c1_word(t)) {
      flag(item.page);
      continue;
    }
    stats.symbol_items |= is_symbol_soup(trimmed);
    ReplacementCount in_trimmed = count_replacements(t);
    if (in_trimmed.longest_run >= 2 || in_trimmed.count >= 3) {
      ReplacementCount in_whole = count_replacements(whole);
      stats.replacement_chars += in_whole.count;
      stats.replacement_items += 1;
      stats.longest_replacement_run = std::max(stats.longest_replacement_run, in_whole.longest_run);
    }
  }

  for (const auto& [page, stats] : pages) {
    if (out.reasons.contains(page)) continue;
    if (stats.replacement_chars > 0 && stats.chars > 0) {
      if (stats.chars < 81 && stats.longest_replacement_run >= 2) {
        flag(page);
        continue;
      }
      uint64_t rate = stats.replacement_chars * 10'000 / stats.chars;
      bool bad = stats.replacement_items > 2
                     ? rate >= 250
                     : (stats.replacement_chars >= 12 && rate >= 500) || (stats.longest_replacement_run >= 8 && rate >= 250);
      if (bad) {
        flag(page);
        continue;
      }
    }
    // Symbols and odd letter statistics are the notation of a page whose words read; they
    // are a broken font only where the words do not.
    if (reads_as_words(stats.words)) continue;
    if (stats.symbol_items || letters_look_garbled(stats.letter_stats)) flag(page);
  }
  for (const auto& [page, reasons] : out.reasons) out.pages.push_back(page);
  out.any = !out.pages.empty();
  return out;
}

}  // namespace pagewright::text_quality

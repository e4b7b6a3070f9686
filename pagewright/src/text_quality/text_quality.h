#pragma once
// Tests for text that decoded but is still wrong: private-use and replacement
// characters, C1 controls, symbol soup, and letters consistently substituted for others.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "types/page_reasons.h"
#include "types/records.h"

namespace pagewright::text_quality {

struct LetterStats {
  std::array<uint32_t, 26> letter_counts{};
  uint64_t letters = 0;
  uint64_t vowels = 0;
  uint64_t latin_extended = 0;
  uint64_t other_alphabetic = 0;
  uint64_t letter_pairs = 0;
  uint64_t case_switches = 0;
  // ASCII letters in runs of one or two (formula variables and indices rather than words).
  uint64_t short_run_letters = 0;
  // The counts of runs with upper case after lower case inside ("xAy", "kWh", "McKnight"),
  // included in the counts above.
  std::array<uint32_t, 26> mixed_case_counts{};
  uint64_t mixed_case_letters = 0;
  uint64_t mixed_case_vowels = 0;
};

// Plain words of a text (runs of two or more ASCII letters) and how many of them are among
// the most frequent words of English prose.
struct WordEvidence {
  uint64_t words = 0;
  uint64_t common = 0;
};

// Fewest frequent words that make a page read as prose.
inline constexpr uint64_t kMinCommonWords = 12;

struct GarbledPages {
  std::vector<uint32_t> pages;  // ascending
  PageReasons reasons;          // "suspected_garbled_text" for each page
  bool any = false;
};

bool is_garbled(std::string_view text);
bool looks_like_mojibake(std::string_view text);
bool is_mostly_symbols(std::string_view text);
// Mostly symbols, and not all of them a formula's: glyphs read through the wrong encoding.
bool is_symbol_soup(std::string_view text);
// Judges the Text items of each page.
GarbledPages flag_garbled_pages(std::span<const TextItem> items);

void add_letter_stats(LetterStats& stats, std::string_view text);
bool letters_look_garbled(const LetterStats& stats);
// Cosine similarity of the letter frequencies with English, letter by letter.
double english_similarity(const LetterStats& stats);
// The same over both frequency lists sorted: survives a consistent substitution.
double profile_similarity(const LetterStats& stats);
void add_word_evidence(WordEvidence& evidence, std::string_view text);
// Enough frequent words, and a tenth of all words at least: text a reader can read, however
// much notation stands between them.
bool reads_as_words(const WordEvidence& evidence);
// "$" standing between letters, as fonts with broken maps print for many glyphs.
bool has_dollar_words(std::string_view text);

}  // namespace pagewright::text_quality

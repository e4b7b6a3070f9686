#include <algorithm>
#include <cmath>

#include "text_quality/text_quality.h"
#include "unicode/chars.h"

namespace pagewright::text_quality {

namespace {

constexpr std::array<double, 26> kEnglish = {8.2, 1.5, 2.8, 4.3, 12.7, 2.2, 2.0, 6.1, 7.0, 0.15, 0.8, 4.0, 2.4,
                                             6.7, 7.5, 1.9, 0.1, 6.0,  6.3, 9.1, 2.8, 1.0, 2.4,  0.15, 2.0, 0.07};
constexpr double kEnglishNorm = 25.621668563932367;

bool is_ascii_letter(char32_t c) { return c < 0x80 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

std::array<double, 26> frequencies(const LetterStats& stats) {
  std::array<double, 26> p{};
  for (size_t i = 0; i < 26; ++i)
    p[i] = static_cast<double>(stats.letter_counts[i]) / static_cast<double>(stats.letters);
  return p;
}

}  // namespace

void add_letter_stats(LetterStats& stats, std::string_view text) {
  char32_t previous = 0;  // the previous character when it was an ASCII letter
  // The run of ASCII letters up to here, kept apart as well when it has upper case after
  // lower case inside.
  std::array<uint32_t, 26> run_counts{};
  uint64_t run = 0, run_vowels = 0;
  bool run_mixed = false;
  auto end_run = [&] {
    if (run == 0) return;
    for (size_t i = 0; i < 26; ++i) stats.letter_counts[i] += run_counts[i];
    stats.letters += run;
    stats.vowels += run_vowels;
    if (run_mixed) {
      for (size_t i = 0; i < 26; ++i) stats.mixed_case_counts[i] += run_counts[i];
      stats.mixed_case_letters += run;
      stats.mixed_case_vowels += run_vowels;
    } else if (run <= 2) {
      stats.short_run_letters += run;
    }
    run_counts.fill(0);
    run = run_vowels = 0;
    run_mixed = false;
  };
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (is_ascii_letter(c)) {
      ++run;
      char32_t lower = c | 0x20;
      ++run_counts[lower - 'a'];
      if (lower == 'a' || lower == 'e' || lower == 'i' || lower == 'o' || lower == 'u') ++run_vowels;
      if (previous) {
        ++stats.letter_pairs;
        if (c >= 'A' && c <= 'Z' && previous >= 'a' && previous <= 'z') {
          ++stats.case_switches;
          run_mixed = true;
        }
      }
      previous = c;
      continue;
    }
    previous = 0;
    end_run();
    if (c >= 0xAA && unicode::is_alphabetic(c)) {
      if ((c >= 0xC0 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF)) ++stats.latin_extended;
      else ++stats.other_alphabetic;
    }
  }
  end_run();
}

double english_similarity(const LetterStats& stats) {
  if (stats.letters == 0) return 1.0;
  auto p = frequencies(stats);
  double dot = 0, norm = 0;
  for (size_t i = 0; i < 26; ++i) {
    dot += p[i] * kEnglish[i];
    norm += p[i] * p[i];
  }
  return dot / (std::sqrt(norm) * kEnglishNorm);
}

double profile_similarity(const LetterStats& stats) {
  if (stats.letters == 0) return 1.0;
  auto p = frequencies(stats);
  auto e = kEnglish;
  std::sort(p.begin(), p.end());
  std::sort(e.begin(), e.end());
  double dot = 0, np = 0, ne = 0;
  for (size_t i = 0; i < 26; ++i) {
    dot += p[i] * e[i];
    np += p[i] * p[i];
    ne += e[i] * e[i];
  }
  return dot / (std::sqrt(np) * std::sqrt(ne));
}

namespace {

// Letters of a language substituted for others: its profile, but not English letter by letter.
bool substituted(const LetterStats& stats, double english_below) {
  if (stats.letters < 200) return false;
  if (stats.other_alphabetic > stats.letters + stats.latin_extended) return false;  // another script dominates
  if (static_cast<double>(stats.vowels) / static_cast<double>(stats.letters) > 0.3) return false;
  // A third of the letters standing alone or in pairs are the variables and indices of
  // formulas, not words: their frequencies say nothing about the language. A substitution
  // keeps words whole, and prose has only a fifth of its letters in such short words.
  if (3 * stats.short_run_letters >= stats.letters) return false;
  return english_similarity(stats) < english_below && profile_similarity(stats) >= 0.9;
}

}  // namespace

bool letters_look_garbled(const LetterStats& stats) {
  // Runs with upper case after lower case inside are no words of a language: a formula's
  // product ("xAy"), a unit ("kWh"), a name ("McKnight"), a test word ("tEsT"). Upper case
  // after lower case is no sign of garbage either. The words alone are judged; with those runs
  // counted, only letters far from English are (a map that scrambles the cases as well).
  LetterStats words = stats;
  for (size_t i = 0; i < 26; ++i) words.letter_counts[i] -= stats.mixed_case_counts[i];
  words.letters -= stats.mixed_case_letters;
  words.vowels -= stats.mixed_case_vowels;
  return substituted(words, 0.6) || substituted(stats, 0.45);
}

bool has_dollar_words(std::string_view text) {
  size_t dollars = static_cast<size_t>(std::count(text.begin(), text.end(), '$'));
  if (dollars < 11) return false;
  auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  size_t between = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '$' && letter(text[i - 1]) && letter(text[i + 1])) ++between;
  }
  return between >= 21 || 2 * between > dollars;
}

}  // namespace pagewright::text_quality

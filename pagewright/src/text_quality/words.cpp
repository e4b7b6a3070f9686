#include <algorithm>
#include <array>
#include <string>

#include "text_quality/text_quality.h"

namespace pagewright::text_quality {

namespace {

// The most frequent words of English prose, sorted. A substitution keeps the shape of words
// but turns these into nonsense, and a font read through the wrong encoding never spells them.
constexpr auto kCommonWords = std::to_array<std::string_view>({
    "about",   "after",   "all",     "also",    "an",      "and",     "any",     "are",     "as",      "at",
    "be",      "because", "been",    "before",  "being",   "between", "both",    "but",     "by",      "can",
    "could",   "did",     "do",      "does",    "done",    "down",    "during",  "each",    "either",  "even",
    "every",   "few",     "first",   "for",     "from",    "further", "given",   "had",     "has",     "have",
    "he",      "her",     "here",    "him",     "his",     "how",     "however", "if",      "in",      "into",
    "is",      "it",      "its",     "just",    "last",    "least",   "less",    "like",    "many",    "may",
    "more",    "most",    "much",    "must",    "my",      "never",   "new",     "no",      "nor",     "not",
    "now",     "of",      "off",     "often",   "on",      "once",    "one",     "only",    "or",      "other",
    "our",     "out",     "over",    "own",     "same",    "second",  "see",     "shall",   "she",     "should",
    "show",    "shown",   "since",   "so",      "some",    "such",    "than",    "that",    "the",     "their",
    "them",    "then",    "there",   "therefore", "these", "they",    "this",    "those",   "three",   "through",
    "thus",    "to",      "too",     "two",     "under",   "until",   "up",      "upon",    "us",      "use",
    "used",    "using",   "very",    "was",     "we",      "well",    "were",    "what",    "when",    "where",
    "whether", "which",   "while",   "who",     "whose",   "why",     "will",    "with",    "within",  "without",
    "would",   "yet",     "you",     "your",    "above",   "again",   "against", "along",   "among",   "around",
});

constexpr auto kSortedWords = [] {
  auto words = kCommonWords;
  std::sort(words.begin(), words.end());
  return words;
}();

bool is_ascii_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

constexpr size_t kLongestCommonWord = [] {
  size_t longest = 0;
  for (std::string_view word : kCommonWords) longest = std::max(longest, word.size());
  return longest;
}();

}  // namespace

void add_word_evidence(WordEvidence& evidence, std::string_view text) {
  // Only the letters that can still spell a common word are kept.
  std::array<char, kLongestCommonWord> word{};
  size_t length = 0;
  auto end_word = [&] {
    if (length >= 2) {
      ++evidence.words;
      if (length <= word.size() &&
          std::binary_search(kSortedWords.begin(), kSortedWords.end(), std::string_view(word.data(), length)))
        ++evidence.common;
    }
    length = 0;
  };
  for (char c : text) {
    if (is_ascii_letter(c)) {
      if (length < word.size()) word[length] = static_cast<char>(c | 0x20);
      ++length;
    } else {
      end_word();
    }
  }
  end_word();
}

bool reads_as_words(const WordEvidence& evidence) {
  return evidence.common >= kMinCommonWords && 10 * evidence.common >= evidence.words;
}

}  // namespace pagewright::text_quality

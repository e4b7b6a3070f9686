#include <array>
#include <span>
#include <string_view>

#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::text_utils {

namespace {

std::string_view skip_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::string_view trim_end_spaces(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The text's first word, letters only and in lower case: "While" and "while" read alike.
std::string first_word_lower(std::string_view text, std::string_view& rest) {
  std::string word;
  size_t pos = 0;
  while (pos < text.size() && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z'))) {
    word.push_back(static_cast<char>(text[pos] | 0x20));
    ++pos;
  }
  rest = text.substr(pos);
  return word;
}

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 8> kBlocks = {"for",       "while",    "if",   "loop",
                                                     "procedure", "function", "repeat", "foreach"};

// The text ends with `word` as a word of its own; a clause of prose puts a comma before it
// ("if the flow is high, then").
bool ends_with_word(std::string_view text, std::string_view word) {
  text = trim_end_spaces(text);
  if (!text.ends_with(word)) return false;
  const std::string_view before = text.substr(0, text.size() - word.size());
  if (before.empty()) return true;
  return before.back() == ' ' && !trim_end_spaces(before).ends_with(',');
}

}  // namespace

std::optional<ListingStep> listing_step(std::string_view text) {
  std::string_view rest = skip_spaces(text);
  size_t digits = 0;
  unsigned number = 0;
  while (digits < rest.size() && digits < 4 && rest[digits] >= '0' && rest[digits] <= '9') {
    number = number * 10 + static_cast<unsigned>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 3 || digits >= rest.size() || rest[digits] != ':') return std::nullopt;
  // "12:30" is a time of day, not a step.
  if (digits + 1 < rest.size() && rest[digits + 1] != ' ' && rest[digits + 1] != '\t') return std::nullopt;
  const std::string_view statement = skip_spaces(rest.substr(digits + 1));
  return ListingStep{number, text.size() - statement.size()};
}

PseudoCode pseudo_code_kind(std::string_view statement) {
  statement = skip_spaces(statement);
  static constexpr std::array<std::string_view, 5> kHeads = {"Input:", "Output:", "Require:", "Ensure:",
                                                             "Parameters:"};
  for (std::string_view head : kHeads) {
    if (statement.starts_with(head)) return PseudoCode::Head;
  }
  std::string_view rest;
  const std::string word = first_word_lower(statement, rest);
  // "end for", "endwhile", "end if", "end".
  if (word == "end") {
    std::string_view after;
    const std::string next = first_word_lower(skip_spaces(rest), after);
    if (is_one_of(next, kBlocks) || trim_end_spaces(rest).empty()) return PseudoCode::Closer;
  }
  if (word == "endfor" || word == "endwhile" || word == "endif" || word == "endprocedure" || word == "endfunction")
    return PseudoCode::Closer;
  const bool spaced = rest.empty() || rest.front() == ' ';
  if (spaced && (word == "else" || word == "repeat" || word == "loop") && trim_end_spaces(rest).empty())
    return PseudoCode::Opener;
  if (spaced && (is_one_of(word, kBlocks) || word == "forall" || word == "elseif" || word == "else")) {
    // The head of a block ends in "do" or "then"; a counted loop runs "to" a bound.
    if (ends_with_word(rest, "do") || ends_with_word(rest, "then")) return PseudoCode::Opener;
    if ((word == "for" || word == "forall") && rest.find(" to ") != std::string_view::npos &&
        rest.find('=') != std::string_view::npos)
      return PseudoCode::Opener;
  }
  if (spaced && word == "return" && !trim_end_spaces(rest).empty()) return PseudoCode::Statement;
  // An assignment by arrow or ":=", or a comment by triangle or slashes (not those of a URL).
  for (std::string_view mark : {std::string_view("←"), std::string_view(":="), std::string_view("⊲"),
                                std::string_view("▷")}) {
    if (statement.find(mark) != std::string_view::npos) return PseudoCode::Statement;
  }
  if (statement.starts_with("//") || statement.find(" //") != std::string_view::npos) return PseudoCode::Statement;
  return PseudoCode::None;
}

}  // namespace pagewright::text_utils

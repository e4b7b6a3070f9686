#pragma once
// Words of a line: maximal runs of characters that are not Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace pagewright::markdown {

std::vector<std::string_view> split_words(std::string_view text);
// The first `limit` words, or all when there are fewer.
std::vector<std::string_view> first_words(std::string_view text, size_t limit);
size_t count_words(std::string_view text);
// Counting stops at `limit`: enough to tell a short line from a long one.
size_t count_words_up_to(std::string_view text, size_t limit);
// Empty when the text has no word.
std::string_view first_word(std::string_view text);
// Some character is Unicode alphabetic.
bool has_alphabetic(std::string_view text);
// The text's letters alone, lower-cased: "Abstract—" and "A B S T R A C T" give "abstract".
std::string lowered_letters(std::string_view text);
// One of the 30 lower-case function words ("the", "of", "and"...) that never end a title.
bool is_function_word(std::string_view lowered);
// Letters all in upper case, at least three of them: "INTRODUCTION", small capitals.
bool in_capitals(std::string_view text);

// The text ends in a word broken at a line end after a letter ("exam-").
bool ends_with_broken_word(std::string_view text);
// `before` ends in a broken word that `after`, the next line's text, completes: it goes on
// in lower case and the hyphen is not an identifier's own ("gr-" / "qc/0512081"). The
// hyphen then goes.
bool joins_broken_word(std::string_view before, std::string_view after);
// `before` ends in a URL cut at a line end ("http://mallet." or "https://code.google.com/p/")
// and `after`, the next line's text, starts with its rest ("cs.umass.edu.", "word2vec/"):
// the two are one URL, joined without a space.
bool url_runs_on(std::string_view before, std::string_view after);

}  // namespace pagewright::markdown

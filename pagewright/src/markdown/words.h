#pragma once
// Words of a line: maximal runs of characters that are not Unicode white space.

#include <string_view>
#include <vector>

namespace pagewright::markdown {

std::vector<std::string_view> split_words(std::string_view text);
size_t count_words(std::string_view text);
// Counting stops at `limit`: enough to tell a short line from a long one.
size_t count_words_up_to(std::string_view text, size_t limit);
// Empty when the text has no word.
std::string_view first_word(std::string_view text);
// Some character is Unicode alphabetic.
bool has_alphabetic(std::string_view text);
// One of the 30 lower-case function words ("the", "of", "and"...) that never end a title.
bool is_function_word(std::string_view lowered);
// Letters all in upper case, at least three of them: "INTRODUCTION", small capitals.
bool in_capitals(std::string_view text);

}  // namespace pagewright::markdown

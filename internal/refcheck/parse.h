#pragma once
// Finds the GB/T 7714-style reference list of an answer ("[1] Authors. Title[J]. Journal,
// year, volume(issue): pages.") and splits its entries into fields. Never fails: text that
// does not fit is ignored.

#include <string>
#include <string_view>
#include <vector>

namespace quillary::refcheck {

// An entry longer than this is no reference entry (a real one is a few hundred bytes); it is
// dropped so that comparing it stays cheap.
inline constexpr size_t kMaxEntryBytes = 4096;

// The parts of one entry.
struct Fields {
  std::vector<std::string> authors;
  std::string title;
  std::vector<std::string> years;  // up to four year-like numbers, in order
  std::string journal;
  std::string volume;
  std::string issue;
  std::string pages;     // first + "-" + last
  std::string typeMark;  // the document-type letter ("J", "M", ...), empty without one

  bool operator==(const Fields&) const = default;
};

// The entry bodies of the text's reference list, in order: without their numbers and
// Markdown emphasis, continuation lines joined, only those that look like citations.
std::vector<std::string> Parse(std::string_view text);

Fields parseFields(std::string_view entry);

// Names split at "，" "," "；" ";" "、", trimmed of white space and full stops.
std::vector<std::string> splitAuthors(std::string_view text);

// Without "**", "__" and "*", trimmed of white space.
std::string stripMarks(std::string_view text);

}  // namespace quillary::refcheck

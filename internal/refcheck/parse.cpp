/*
 * Finds the entries of an answer's reference list line by line. Parse keeps at most one open
 * entry. A line that starts an entry (a table row, or a "[n]", "n." or "(n)" number after optional
 * quote, list or emphasis marks) closes the open entry and opens its own. An indented line extends
 * the open entry, and any other line, a blank one included, closes it. A closed entry is kept only
 * if it is within kMaxEntryBytes and isCitation accepts it.
 */
#include "refcheck/parse.h"

#include <optional>

#include "refcheck/patterns.h"
#include "refcheck/text.h"

namespace quillary::refcheck {
namespace {

void erase_all(std::string& s, std::string_view what) {
  // Searching again at the same position is right because the match there was erased. In
  // stripMarks "**" goes before "*", so "***" loses one pair and then the single mark.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

std::string_view trim_ascii(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

// The body of the entry that `line` starts, or nothing when it starts none.
std::optional<std::string> entryBody(std::string_view line) {
  // Cells are joined by one space and keep their own padding. "| 1 | 周志华… |" therefore becomes "1
  // 周志华…", with three spaces: the cell's trailing space, the joiner and the next cell's leading
  // space.
  if (patterns::prefixLength(patterns::tableRow(), line)) {
    // Every table row is a candidate; rows without a year (the separator row) are dropped later.
    std::string_view inner = trim_ascii(line, " \t|");
    std::string joined;
    size_t from = 0;
    while (true) {
      size_t bar = inner.find('|', from);
      if (from > 0) joined += ' ';
      joined += inner.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
      if (bar == std::string_view::npos) break;
      from = bar + 1;
    }
    return stripMarks(joined);
  }
  // The prefixes are tried in this order and the first match at the line start is removed.
  for (const RE2* start : {&patterns::bracketStart(), &patterns::numberStart(), &patterns::parenStart()}) {
    if (auto len = patterns::prefixLength(*start, line)) return stripMarks(line.substr(*len));
  }
  return std::nullopt;
}

// A year alone is not enough: it also needs a type mark, a volume(issue), a colon page range or a
// page range at the end. So "A. T. J, 2020." is rejected.
bool isCitation(std::string_view entry) {
  if (!patterns::find(patterns::year(), entry)) return false;
  return patterns::find(patterns::typeMark(), entry) || patterns::find(patterns::volumeIssue(), entry) ||
         patterns::find(patterns::colonPages(), entry) || patterns::find(patterns::endPages(), entry);
}

}  // namespace

// The marks are removed anywhere in the text, not only at its ends, so "**Kim Y**. ..." becomes
// "Kim Y. ...".
std::string stripMarks(std::string_view text) {
  std::string s(text);
  erase_all(s, "**");
  erase_all(s, "__");
  erase_all(s, "*");
  return std::string(trimSpace(s));
}

std::vector<std::string> Parse(std::string_view text) {
  std::vector<std::string> entries;
  std::optional<std::string> open;
  auto close = [&] {
    if (open && open->size() <= kMaxEntryBytes && isCitation(*open)) entries.push_back(std::move(*open));
    open.reset();
  };
  size_t from = 0;
  // Using <= lets a last line without a newline be read. Setting from past the end stops the loop
  // after it.
  while (from <= text.size()) {
    size_t nl = text.find('\n', from);
    std::string_view line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    from = nl == std::string_view::npos ? text.size() + 1 : nl + 1;

    // Trailing spaces, tabs and "\r" are cut so that CRLF text behaves like LF. An all-space line
    // becomes empty and so closes the open entry.
    size_t keep = line.find_last_not_of(" \t\r");
    line = keep == std::string_view::npos ? std::string_view() : line.substr(0, keep + 1);
    if (auto body = entryBody(line)) {
      close();
      open = std::move(*body);
    } else if (open && (line.starts_with("  ") || line.starts_with('\t'))) {
      // Continuation lines join without a separator; past the size limit the entry is lost
      // anyway, so stop growing it.
      if (open->size() <= kMaxEntryBytes) open->append(trimSpace(line));
    } else {
      close();
    }
  }
  // The entry still open at the end of the text is checked like any other.
  close();
  return entries;
}

}  // namespace quillary::refcheck

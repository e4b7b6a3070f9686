/*
 * Splits one reference entry into Fields. parseFields strips Markdown marks and collects up to
 * kMaxYears year numbers. It then cuts the entry into a head and a publication part: at the type
 * mark such as "[J]" when there is one, otherwise at the last comma before the first year.
 * fillAuthorTitle splits the head at its first full stop into authors and title. fillPub takes the
 * volume and issue, a page range and the journal from the rest.
 */
#include <algorithm>

#include "refcheck/parse.h"
#include "refcheck/patterns.h"
#include "refcheck/text.h"

namespace quillary::refcheck {
namespace {

constexpr size_t kMaxYears = 4;

bool has_year(std::string_view s) { return patterns::find(patterns::year(), s).has_value(); }

// Both numbers hold a year, so "2019-2020" is a span of years, not pages.
bool yearShaped(std::string_view first, std::string_view second) { return has_year(first) && has_year(second); }

// The earliest of the given separators in `s`: its position and length.
std::optional<std::pair<size_t, size_t>> first_of(std::string_view s, std::initializer_list<std::string_view> seps) {
  std::optional<std::pair<size_t, size_t>> best;
  for (auto sep : seps) {
    size_t at = s.find(sep);
    if (at != std::string_view::npos && (!best || at < best->first)) best = {{at, sep.size()}};
  }
  return best;
}

// Without any full stop the whole head is the title and no authors are set. Full stops after the
// first one stay in the title.
void fillAuthorTitle(std::string_view head, Fields& f) {
  head = trimSpace(head);
  // The earliest of the ASCII, full-width and ideographic full stops wins, so "张三，李四、王五，等．题目"
  // splits at the "．".
  auto stop = first_of(head, {".", "．", "。"});
  if (!stop) {
    f.title = std::string(head);
    return;
  }
  f.authors = splitAuthors(head.substr(0, stop->first));
  f.title = std::string(trimSpace(head.substr(stop->first + stop->second)));
}

void fillPub(std::string_view rest, Fields& f) {
  rest = trimSpace(rest);
  if (rest.empty()) return;

  // For example "12(3)" gives volume 12 and issue 3, while "2020(5)" gives only issue 5.
  if (auto vi = patterns::find(patterns::volumeIssue(), rest)) {
    // "2020(5)": the number is the year, so only the issue is known.
    if (!has_year(vi->group1)) f.volume = std::string(vi->group1);
    f.issue = std::string(vi->group2);
  }

  // A colon range is preferred to one at the end. In "2021: 2019-2020, 33-41." the colon range is
  // a span of years and is rejected, so the end range 33-41 is used.
  auto colon = patterns::find(patterns::colonPages(), rest);
  if (colon && !yearShaped(colon->group1, colon->group2)) {
    // Pages are stored with "-" whatever dash was written; "1746~1751" becomes "1746-1751".
    f.pages = std::string(colon->group1) + "-" + std::string(colon->group2);
  } else if (auto end = patterns::find(patterns::endPages(), rest); end && !yearShaped(end->group1, end->group2)) {
    f.pages = std::string(end->group1) + "-" + std::string(end->group2);
  }

  // The journal is the text before the first year, trimmed of spaces, commas and full stops:
  // "Journal of Y, 2020, ..." gives "Journal of Y". When the year comes first, no journal is set.
  if (auto y = patterns::find(patterns::year(), rest)) {
    size_t at = static_cast<size_t>(y->whole.data() - rest.data());
    std::string_view journal = trimChars(rest.substr(0, at), U" ,，.．");
    if (!journal.empty()) f.journal = std::string(journal);
  }
}

}  // namespace

// Each round finds the nearest of the separators from `from`. An unfound separator returns npos,
// which is never below cut. Pieces that are empty after trimming are skipped, so ",," adds
// nothing. Spaces do not split, so "王五 等" stays one name.
std::vector<std::string> splitAuthors(std::string_view text) {
  static constexpr std::string_view kSeparators[] = {"，", ",", "；", ";", "、"};
  std::vector<std::string> names;
  size_t from = 0;
  // Using <= lets the last piece after the final separator be read; the loop ends through the npos
  // break.
  while (from <= text.size()) {
    size_t cut = std::string_view::npos, cut_len = 0;
    for (auto sep : kSeparators) {
      size_t at = text.find(sep, from);
      if (at < cut) cut = at, cut_len = sep.size();
    }
    std::string_view piece = text.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
    piece = trimChars(trimSpace(piece), U".。． ");
    if (!piece.empty()) names.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    from = cut + cut_len;
  }
  return names;
}

Fields parseFields(std::string_view entry) {
  Fields f;
  std::string s = stripMarks(entry);
  std::string_view sv = s;
  // Each search resumes after the previous match, and collection stops at kMaxYears: "1990, 1991,
  // 2001, 2002, 2003" keeps the first four.
  for (size_t from = 0; f.years.size() < kMaxYears;) {
    auto y = patterns::find(patterns::year(), sv, from);
    if (!y) break;
    f.years.emplace_back(y->whole);
    from = static_cast<size_t>(y->whole.data() - sv.data()) + y->whole.size();
  }

  // The first type mark found decides the split. Leading punctuation of the publication part is
  // trimmed, so "．哲学研究" starts at "哲".
  if (auto mark = patterns::find(patterns::typeMark(), sv)) {
    size_t at = static_cast<size_t>(mark->whole.data() - sv.data());
    f.typeMark = std::string(mark->group1);
    fillAuthorTitle(sv.substr(0, at), f);
    fillPub(trimLeftChars(sv.substr(at + mark->whole.size()), U".。．:：,， "), f);
  } else if (auto y = patterns::find(patterns::year(), sv)) {
    std::string_view before = sv.substr(0, static_cast<size_t>(y->whole.data() - sv.data()));
    // An ASCII comma before the year is used even when a full-width comma comes after it; the
    // full-width comma is tried only when there is no ASCII one.
    size_t comma = before.rfind(',');
    size_t comma_len = 1;
    if (comma == std::string_view::npos) {
      comma = before.rfind("，");
      comma_len = std::string_view("，").size();
    }
    if (comma != std::string_view::npos) {
      fillAuthorTitle(sv.substr(0, comma), f);
      fillPub(sv.substr(comma + comma_len), f);
    } else {
      fillAuthorTitle(sv, f);
    }
  }
  return f;
}

}  // namespace quillary::refcheck

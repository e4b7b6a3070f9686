/*
 * Matches one citation marker with anchored RE2 patterns and writes its replacement. rewriteMarker
 * checks the first bytes before calling any pattern, then chooses the form. A plain allowed marker
 * is copied as written, while fragment and full-width markers are rebuilt from their number. The
 * two finder functions only report a number and a length, writing nothing.
 */
#include "citation/markers.h"

#include <re2/re2.h>

#include <string>

namespace quillary::citation {
namespace {

// The bracket class [\s　] holds tab, line feed, form feed, carriage return, space and the
// ideographic space; RE2's \s is exactly those ASCII five.
const RE2& list_form() {
  // At least two numbers of one to three ASCII digits, separated by a comma, full-width comma or
  // enumeration comma, with optional spaces.
  static const RE2 re(R"(\[(\d{1,3})(?:[\s　]*[,，、][\s　]*\d{1,3})+\])");
  return re;
}
const RE2& fragment_form() {
  static const RE2 re(R"(\[片段[\s　]*(\d{1,3})\])");
  return re;
}
const RE2& full_width_form() {
  // Opening and closing full-width brackets may be mixed, so "［3】" matches.
  static const RE2 re(R"([【［](\d{1,3})[】］])");
  return re;
}
const RE2& plain_form() {
  static const RE2 re(R"(\[(\d{1,3})\])");
  return re;
}
const RE2& brace_form() {
  static const RE2 re(R"(\{(\d{1,2})\})");
  return re;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// At most three ASCII digits, so no overflow.
int decimal(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// The whole anchored match and its first group.
struct Match {
  std::string_view whole;
  std::string_view number;
};

// Anchored at the start of `rest` and unanchored at its end, so only a prefix needs to match.
// groups[0] is the whole match.
std::optional<Match> match_at(const RE2& re, std::string_view rest) {
  re2::StringPiece groups[2];
  if (!re.Match(re2::StringPiece(rest.data(), rest.size()), 0, rest.size(), RE2::ANCHOR_START, groups, 2)) {
    return std::nullopt;
  }
  return Match{std::string_view(groups[0].data(), groups[0].size()), std::string_view(groups[1].data(), groups[1].size())};
}

// A null rule allows nothing.
bool allowed(const ValidFn& valid, int n) { return valid && valid(n); }

// Rebuilds the marker from the parsed number, so "[片段 03]" becomes "[3]". A disallowed number
// appends nothing and consumes the whole marker.
size_t rewrite_single(const Match& m, const ValidFn& valid, MarkerCounts* counts, std::string& out) {
  int n = decimal(m.number);
  if (allowed(valid, n)) {
    out += '[';
    out += std::to_string(n);
    out += ']';
    if (counts) ++counts->normalized;
  } else if (counts) {
    ++counts->stripped;
  }
  return m.whole.size();
}

// Splits the list into digit runs and keeps each allowed run as written, so "[01、3]" gives
// "[01][3]". The list counts as one normalized marker even when every number is stripped.
size_t rewrite_list(const Match& m, const ValidFn& valid, MarkerCounts* counts, std::string& out) {
  std::string_view s = m.whole;
  size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    std::string_view digits = s.substr(start, i - start);
    if (allowed(valid, decimal(digits))) {
      out += '[';
      out += digits;
      out += ']';
    } else if (counts) {
      ++counts->stripped;
    }
  }
  if (counts) ++counts->normalized;
  return s.size();
}

}  // namespace

size_t rewriteMarker(std::string_view rest, const ValidFn& valid, MarkerCounts* counts, std::string& out) {
  if (rest.starts_with('[')) {
    // The list and plain forms need a digit right behind the bracket, the fragment form "片";
    // checking first keeps ordinary brackets away from the matcher.
    if (rest.size() > 1 && is_digit(rest[1])) {
      if (auto m = match_at(list_form(), rest)) return rewrite_list(*m, valid, counts, out);
      // An allowed plain marker is copied unchanged and counts nothing. A disallowed one is
      // dropped and counted as stripped.
      if (auto m = match_at(plain_form(), rest)) {
        if (allowed(valid, decimal(m->number))) {
          out += m->whole;
        } else if (counts) {
          ++counts->stripped;
        }
        return m->whole.size();
      }
      return 0;
    }
    if (rest.substr(1).starts_with("片段")) {
      if (auto m = match_at(fragment_form(), rest)) return rewrite_single(*m, valid, counts, out);
    }
    return 0;
  }
  if (rest.starts_with("【") || rest.starts_with("［")) {
    if (auto m = match_at(full_width_form(), rest)) return rewrite_single(*m, valid, counts, out);
  }
  return 0;
}

// Requires the marker at the very start of `rest`. The length lets the caller skip past it.
std::optional<NumberedMarker> plainMarkerAt(std::string_view rest) {
  if (!rest.starts_with('[')) return std::nullopt;
  auto m = match_at(plain_form(), rest);
  if (!m) return std::nullopt;
  return NumberedMarker{decimal(m->number), m->whole.size()};
}

std::optional<NumberedMarker> braceMarkerAt(std::string_view rest) {
  if (!rest.starts_with('{')) return std::nullopt;
  auto m = match_at(brace_form(), rest);
  if (!m) return std::nullopt;
  return NumberedMarker{decimal(m->number), m->whole.size()};
}

}  // namespace quillary::citation

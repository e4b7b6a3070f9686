/*
 * The regular expressions the parser uses, each built once as a function-local static, and two
 * match helpers. prefixLength matches anchored at the start and gives the match length. find
 * searches from an offset and returns the whole match and up to two groups as views into the
 * searched text. The entry-start patterns allow white space, quote, emphasis and list marks before
 * the number.
 */
#include "refcheck/patterns.h"

namespace quillary::refcheck::patterns {
namespace {

std::string_view view(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

}  // namespace

// \s is tab, line feed, form feed, carriage return and space, as in RE2; the bracket classes
// that also take the ideographic space spell it out.
const RE2& bracketStart() {
  static const RE2 re(R"([\s>*_-]*\[\d{1,3}\][\s　]*)");
  return re;
}
const RE2& numberStart() {
  static const RE2 re(R"([\s>*_-]*\d{1,3}[.、)．]\s*)");
  return re;
}
const RE2& parenStart() {
  static const RE2 re(R"([\s>*_-]*[（(]\d{1,3}[)）]\s*)");
  return re;
}
const RE2& tableRow() {
  static const RE2 re(R"(\s*\|)");
  return re;
}
const RE2& year() {
  // Any four digits starting with 19 or 20 count as a year, with no boundary required, so they can
  // also match inside a longer number.
  static const RE2 re(R"((19|20)\d{2})");
  return re;
}
const RE2& typeMark() {
  static const RE2 re(R"(\[([JMDCNRSAP])\])");
  return re;
}
const RE2& volumeIssue() {
  // The issue is 1 to 16 characters that are not parentheses, so "3" and supplement-style labels
  // both fit.
  static const RE2 re(R"((\d{1,4})\s*[（(]\s*([^)（）]{1,16})\s*[)）])");
  return re;
}
const RE2& colonPages() {
  static const RE2 re(R"([:：]\s*(\d{1,4})\s*[-–—~～至]\s*(\d{1,4}))");
  return re;
}
const RE2& endPages() {
  // Anchored at the end with an optional final full stop; unlike colonPages it does not accept
  // "至".
  static const RE2 re(R"((\d{1,4})\s*[-–—~～]\s*(\d{1,4})\s*[.。]?\s*$)");
  return re;
}

std::optional<size_t> prefixLength(const RE2& re, std::string_view text) {
  re2::StringPiece whole;
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_START, &whole, 1)) {
    return std::nullopt;
  }
  return whole.size();
}

std::optional<Found> find(const RE2& re, std::string_view text, size_t from) {
  re2::StringPiece groups[3];
  // Asks for the whole match plus at most two groups; groups the pattern lacks stay empty views. A
  // start past the end gives nothing.
  int n = std::min(3, re.NumberOfCapturingGroups() + 1);
  if (from > text.size() ||
      !re.Match(re2::StringPiece(text.data(), text.size()), from, text.size(), RE2::UNANCHORED, groups, n)) {
    return std::nullopt;
  }
  return Found{view(groups[0]), view(groups[1]), view(groups[2])};
}

}  // namespace quillary::refcheck::patterns

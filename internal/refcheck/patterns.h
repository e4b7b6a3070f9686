#pragma once
// The patterns of reference entries, compiled once (RE2: matching time is linear in the
// text).

#include <re2/re2.h>

#include <optional>
#include <string_view>

namespace quillary::refcheck::patterns {

const RE2& bracketStart();    // [1] ...
const RE2& numberStart();     // 1. 1、 1) 1． ...
const RE2& parenStart();      // (1) （1） ...
const RE2& tableRow();
const RE2& year();
const RE2& typeMark();
const RE2& volumeIssue();     // groups: number, text in the brackets
const RE2& colonPages();      // groups: first, last
const RE2& endPages();        // groups: first, last

// Length of the match anchored at the start of `text`, if any.
std::optional<size_t> prefixLength(const RE2& re, std::string_view text);

// The leftmost match in `text` from `from` on: the whole match and up to two groups.
struct Found {
  std::string_view whole;
  std::string_view group1;
  std::string_view group2;
};
std::optional<Found> find(const RE2& re, std::string_view text, size_t from = 0);

}  // namespace quillary::refcheck::patterns

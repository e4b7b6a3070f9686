#pragma once
// The part of CSS the HTML reader honours: whether an element is shown and whether its text is
// bold, italic or struck through. Selectors are an element name, a class, or both; anything
// else is ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/core/convert_error.h"

namespace ondrel::html {

enum class TriState : std::uint8_t { unset, off, on };

struct CssProperties {
  TriState bold = TriState::unset;
  TriState italic = TriState::unset;
  TriState strike = TriState::unset;
  TriState code = TriState::unset;  // never declared; kept so the four text flags cascade alike
  TriState hidden = TriState::unset;
  bool all_unset() const;
  bool operator==(const CssProperties&) const = default;
};

struct CssDeclarations {
  CssProperties normal;
  CssProperties important;
};

struct CssRule {
  std::optional<std::string> element;  // ASCII-lowercased
  std::optional<std::string> class_name;
  std::uint32_t specificity = 0;
  CssProperties properties;
  bool operator==(const CssRule&) const = default;
};

inline constexpr std::uint32_t style_attribute_specificity = 100000;
inline constexpr std::uint32_t important_bonus = 1000000;

// Appends the rules of one style sheet. Never fails.
void parse_css_rules(std::string_view css, std::vector<CssRule>& rules);
CssDeclarations parse_css_declarations(std::string_view text);

// What one element declares itself (no inheritance): the matching rules and its style
// attribute, by specificity, later rules winning among equals.
CssProperties cascade_properties(std::string_view local_name, std::optional<std::string_view> class_attribute,
                                 std::optional<std::string_view> style_attribute, const std::vector<CssRule>& rules);

// The cascade over one rule list for many elements: only the rules for an element's name and
// classes are looked at, and elements alike in name, class and style share one result. The
// rules matched in total are bounded, so a hostile sheet over a large chapter cannot stall
// the conversion: beyond the budget the cascade fails with ResourceLimit.
class CssCascade {
 public:
  static constexpr std::uint64_t max_matched_rules = 50'000'000;

  explicit CssCascade(const std::vector<CssRule>& rules, std::uint64_t max_matched = max_matched_rules);
  Result<CssProperties> properties(std::string_view local_name, std::optional<std::string_view> class_attribute,
                                   std::optional<std::string_view> style_attribute);

 private:
  const std::vector<CssRule>& rules_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> element_rules_;  // rules without a class
  std::unordered_map<std::string, std::vector<std::uint32_t>> class_rules_;    // rules with a class
  std::unordered_map<std::string, CssProperties> known_;
  std::uint64_t matched_ = 0;
  std::uint64_t max_matched_;
};

}  // namespace ondrel::html

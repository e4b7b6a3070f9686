#include "shared/html/css.h"

#include <algorithm>
#include <charconv>

#include "shared/core/utf8.h"

namespace ondrel::html {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string strip_comments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  std::size_t pos = 0;
  while (pos < css.size()) {
    const auto open = css.find("/*", pos);
    if (open == std::string_view::npos) {
      out.append(css.substr(pos));
      break;
    }
    out.append(css.substr(pos, open - pos));
    const auto close = css.find("*/", open + 2);
    if (close == std::string_view::npos) break;  // an unclosed comment runs to the end
    pos = close + 2;
  }
  return out;
}

// "600", "+700": an unsigned 32-bit number; anything else (units, signs, overflow) is none.
std::optional<std::uint32_t> css_weight_number(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

void apply_declaration(std::string_view name, std::string_view value, CssProperties& target) {
  auto flag = [](bool on) { return on ? TriState::on : TriState::off; };
  if (name == "display") {
    target.hidden = flag(value == "none");
  } else if (name == "font-style") {
    target.italic = flag(value == "italic" || value == "oblique");
  } else if (name == "font-weight") {
    const auto number = css_weight_number(value);
    target.bold = flag(value == "bold" || value == "bolder" || (number && *number >= 600));
  } else if (name == "text-decoration" || name == "text-decoration-line") {
    if (value == "none") target.strike = TriState::off;
    else if (value.find("line-through") != std::string_view::npos) target.strike = TriState::on;
  }
}

void overlay(CssProperties& into, const CssProperties& from) {
  auto take = [](TriState& a, TriState b) {
    if (b != TriState::unset) a = b;
  };
  take(into.bold, from.bold);
  take(into.italic, from.italic);
  take(into.strike, from.strike);
  take(into.code, from.code);
  take(into.hidden, from.hidden);
}

void add_selector_rules(std::string_view selector, const CssDeclarations& declarations, std::vector<CssRule>& rules) {
  CssRule rule;
  const auto dot = selector.find('.');
  if (dot == std::string_view::npos) {
    rule.element = ascii_lower(selector);
    rule.specificity = 1;
  } else {
    if (dot > 0) rule.element = ascii_lower(selector.substr(0, dot));
    rule.class_name = std::string(selector.substr(dot + 1));
    rule.specificity = rule.element ? 11 : 10;
  }
  if (!declarations.normal.all_unset()) {
    rule.properties = declarations.normal;
    rules.push_back(rule);
  }
  if (!declarations.important.all_unset()) {
    rule.properties = declarations.important;
    rule.specificity += important_bonus;
    rules.push_back(std::move(rule));
  }
}

}  // namespace

bool CssProperties::all_unset() const {
  return bold == TriState::unset && italic == TriState::unset && strike == TriState::unset &&
         code == TriState::unset && hidden == TriState::unset;
}

CssDeclarations parse_css_declarations(std::string_view text) {
  CssDeclarations result;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto semi = text.find(';', pos);
    if (semi == std::string_view::npos) semi = text.size();
    const std::string_view declaration = text.substr(pos, semi - pos);
    pos = semi + 1;
    const auto colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = ascii_lower(utf8::trim_white_space(declaration.substr(0, colon)));
    std::string value = ascii_lower(utf8::trim_white_space(declaration.substr(colon + 1)));
    CssProperties* target = &result.normal;
    if (const auto bang = value.find('!'); bang != std::string::npos) {
      if (utf8::trim_white_space(std::string_view(value).substr(bang + 1)) == "important") target = &result.important;
      value = std::string(utf8::trim_white_space(std::string_view(value).substr(0, bang)));
    }
    apply_declaration(name, value, *target);
  }
  return result;
}

void parse_css_rules(std::string_view css, std::vector<CssRule>& rules) {
  const std::string text = strip_comments(css);
  const std::string_view all(text);
  std::size_t pos = 0;
  while (pos <= all.size()) {
    auto close = all.find('}', pos);
    if (close == std::string_view::npos) close = all.size();
    const std::string_view piece = all.substr(pos, close - pos);
    pos = close + 1;
    const auto open = piece.find('{');
    if (open == std::string_view::npos) continue;
    const CssDeclarations declarations = parse_css_declarations(piece.substr(open + 1));
    if (declarations.normal.all_unset() && declarations.important.all_unset()) continue;
    const std::string_view selectors = piece.substr(0, open);
    std::size_t at = 0;
    while (at <= selectors.size()) {
      auto comma = selectors.find(',', at);
      if (comma == std::string_view::npos) comma = selectors.size();
      const std::string_view selector = utf8::trim_white_space(selectors.substr(at, comma - at));
      at = comma + 1;
      // Descendant, pseudo-class and attribute selectors are beyond what is honoured.
      if (selector.empty() || selector.find_first_of(" :[") != std::string_view::npos) continue;
      add_selector_rules(selector, declarations, rules);
    }
  }
}

CssProperties cascade_properties(std::string_view local_name, std::optional<std::string_view> class_attribute,
                                 std::optional<std::string_view> style_attribute, const std::vector<CssRule>& rules) {
  if (rules.empty() && !style_attribute) return {};
  struct Contribution {
    std::uint32_t specificity;
    const CssProperties* properties;
  };
  std::vector<std::string_view> classes;
  if (class_attribute) {
    std::string_view rest = *class_attribute;
    std::size_t pos = 0;
    while (pos < rest.size()) {
      std::size_t start = pos;
      std::size_t next = pos;
      char32_t cp = utf8::next(rest, next);
      if (utf8::is_white_space(cp)) {
        pos = next;
        continue;
      }
      while (pos < rest.size()) {
        next = pos;
        cp = utf8::next(rest, next);
        if (utf8::is_white_space(cp)) break;
        pos = next;
      }
      classes.push_back(rest.substr(start, pos - start));
    }
  }
  std::vector<Contribution> contributions;
  for (const auto& rule : rules) {
    if (rule.element && *rule.element != local_name) continue;
    if (rule.class_name && std::find(classes.begin(), classes.end(), *rule.class_name) == classes.end()) continue;
    contributions.push_back({rule.specificity, &rule.properties});
  }
  CssDeclarations inline_style;
  if (style_attribute) {
    inline_style = parse_css_declarations(*style_attribute);
    contributions.push_back({style_attribute_specificity, &inline_style.normal});
    contributions.push_back({style_attribute_specificity + important_bonus, &inline_style.important});
  }
  std::stable_sort(contributions.begin(), contributions.end(),
                   [](const Contribution& a, const Contribution& b) { return a.specificity < b.specificity; });
  CssProperties result;
  for (const auto& c : contributions) overlay(result, *c.properties);
  return result;
}

}  // namespace ondrel::html

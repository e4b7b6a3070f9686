/*
 * Parses a small subset of CSS into rules and works out, for each element, the bold, italic,
 * strike and hidden flags that its matching rules and its style attribute set. parse_css_rules
 * strips comments, splits the sheet at '}' and each selector list at ','. It keeps only name,
 * class or name.class selectors, and emits separate rules for the normal and the !important
 * declarations; the important ones are raised by important_bonus. Resolution stable-sorts the
 * contributions by specificity and overlays them, so any set flag from a later entry replaces an
 * earlier one. cascade_properties scans every rule. CssCascade indexes the rules by element and
 * class, caches results by name, class and style text, and fails once its total of matched rules
 * passes the budget.
 */
#include "shared/html/css.h"

#include <algorithm>
#include <charconv>

#include "shared/core/utf8.h"

namespace ondrel::html {

namespace {

// Only ASCII letters change. Bytes of 0x80 and above are left alone, so UTF-8 sequences survive
// intact.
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
  // Trailing text such as "px" leaves end short of the value's end. Values above 4294967295 set an
  // error. Both cases return none.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

// Only these properties are mapped; unknown names leave target untouched. A later declaration in
// the same block overwrites an earlier one. text-decoration stays unset unless the value is "none"
// or contains "line-through".
void apply_declaration(std::string_view name, std::string_view value, CssProperties& target) {
  auto flag = [](bool on) { return on ? TriState::on : TriState::off; };
  if (name == "display") {
    target.hidden = flag(value == "none");
  } else if (name == "font-style") {
    target.italic = flag(value == "italic" || value == "oblique");
  } else if (name == "font-weight") {
    const auto number = css_weight_number(value);
    // An unparsed or small number gives off rather than unset: both "550" and "700px" turn bold
    // off.
    target.bold = flag(value == "bold" || value == "bolder" || (number && *number >= 600));
  } else if (name == "text-decoration" || name == "text-decoration-line") {
    if (value == "none") target.strike = TriState::off;
    else if (value.find("line-through") != std::string_view::npos) target.strike = TriState::on;
  }
}

// Only set flags in from replace flags in into. Unset ones keep the earlier value, which is how
// lower-specificity contributions survive.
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

// The selector splits at its first dot. "p.note" becomes element p and class note with specificity
// 11, ".x" gets 10, and a bare name gets 1. Only the element part is lowercased.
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
    // Copied rather than moved, because the same rule is reused for the important half below.
    rules.push_back(rule);
  }
  if (!declarations.important.all_unset()) {
    rule.properties = declarations.important;
    // Important sheet rules therefore fall between 1000001 and 1000011.
    rule.specificity += important_bonus;
    rules.push_back(std::move(rule));
  }
}

// One layer of the cascade. properties points into a rule or a CssDeclarations, which must outlive
// the combine call that reads it.
struct Contribution {
  std::uint32_t specificity;
  const CssProperties* properties;
};

// The class attribute split at white space, empty parts dropped.
std::vector<std::string_view> split_classes(std::optional<std::string_view> class_attribute) {
  std::vector<std::string_view> classes;
  if (!class_attribute) return classes;
  const std::string_view text = *class_attribute;
  std::size_t pos = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t here = pos;
    // The end check comes first, so next is never called at the end of the text. here keeps the
    // position from before the read, so a class ends where the white space begins.
    if (pos == text.size() || utf8::is_white_space(utf8::next(text, pos))) {
      if (here > start) classes.push_back(text.substr(start, here - start));
      if (here == text.size()) return classes;
      start = pos;
    }
  }
}

// The contributions in list order, then the style attribute's, applied by specificity.
CssProperties combine(std::vector<Contribution>& contributions, std::optional<std::string_view> style_attribute) {
  // Declared at function scope so the pointers pushed below stay valid until the overlay loop has
  // finished.
  CssDeclarations inline_style;
  if (style_attribute) {
    inline_style = parse_css_declarations(*style_attribute);
    // 100000 beats every sheet rule of at most 11, and 1100000 beats every important sheet rule of
    // at most 1000011. A sheet's !important therefore beats a plain style attribute but loses to
    // an important one.
    contributions.push_back({style_attribute_specificity, &inline_style.normal});
    contributions.push_back({style_attribute_specificity + important_bonus, &inline_style.important});
  }
  // The stable sort keeps the incoming order among equal specificities, so later rules are
  // overlaid last and win.
  std::stable_sort(contributions.begin(), contributions.end(),
                   [](const Contribution& a, const Contribution& b) { return a.specificity < b.specificity; });
  CssProperties result;
  for (const auto& c : contributions) overlay(result, *c.properties);
  return result;
}

}  // namespace

bool CssProperties::all_unset() const {
  return bold == TriState::unset && italic == TriState::unset && strike == TriState::unset &&
         code == TriState::unset && hidden == TriState::unset;
}

CssDeclarations parse_css_declarations(std::string_view text) {
  CssDeclarations result;
  std::size_t pos = 0;
  // Using <= means the last piece is read even without a trailing ';'. Pieces without a ':' are
  // skipped.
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
    // The value is already lowercased, so "! IMPORTANT" matches. Any other text after '!' leaves
    // the declaration normal, but the '!' part is still cut off: "bold !ignored" counts as normal
    // bold.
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
    // Only '}' splits the sheet, so an unclosed final block is still read as a piece that runs to
    // the end.
    auto close = all.find('}', pos);
    if (close == std::string_view::npos) close = all.size();
    const std::string_view piece = all.substr(pos, close - pos);
    pos = close + 1;
    // The first '{' ends the selectors. For "@media print { p { display: none " the declaration
    // name becomes "p { display", which matches nothing, so that inner rule is lost together with
    // the at-rule.
    const auto open = piece.find('{');
    if (open == std::string_view::npos) continue;
    const CssDeclarations declarations = parse_css_declarations(piece.substr(open + 1));
    // Rules that set nothing are never produced, whatever their selectors.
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

// rules_ is held by reference, so the vector must outlive the cascade and stay unchanged. A rule
// with a class goes only into the class index, and its element is checked at lookup.
CssCascade::CssCascade(const std::vector<CssRule>& rules, std::uint64_t max_matched)
    : rules_(rules), max_matched_(max_matched) {
  for (std::uint32_t i = 0; i < rules.size(); ++i) {
    const CssRule& rule = rules[i];
    if (rule.class_name) {
      class_rules_[*rule.class_name].push_back(i);
    } else if (rule.element) {
      element_rules_[*rule.element].push_back(i);
    }
  }
}

Result<CssProperties> CssCascade::properties(std::string_view local_name,
                                             std::optional<std::string_view> class_attribute,
                                             std::optional<std::string_view> style_attribute) {
  // With no rules and no style attribute nothing can be set. The default is returned without
  // touching the cache or the budget.
  if (rules_.empty() && !style_attribute) return CssProperties{};
  // The '\0' separators and the 'c' and 's' markers keep a missing attribute apart from an empty
  // one. For example, "p" with no class gives "p\0\0", while class "" gives "p\0c\0".
  std::string key(local_name);
  key += '\0';
  if (class_attribute) key.append("c").append(*class_attribute);
  key += '\0';
  if (style_attribute) key.append("s").append(*style_attribute);
  // A cached answer costs nothing against the budget, so repeated alike elements are free.
  if (auto found = known_.find(key); found != known_.end()) return found->second;

  // Sorting and removing duplicates means a class listed twice, as in " b\t b ", adds its rules
  // only once.
  std::vector<std::string_view> classes = split_classes(class_attribute);
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  std::vector<std::uint32_t> matching;
  // local_name is looked up as given, while rule names are lowercased, so "H1" matches no element
  // rule.
  if (auto found = element_rules_.find(std::string(local_name)); found != element_rules_.end()) {
    matching = found->second;
  }
  for (std::string_view class_name : classes) {
    auto found = class_rules_.find(std::string(class_name));
    if (found == class_rules_.end()) continue;
    for (std::uint32_t i : found->second) {
      if (!rules_[i].element || *rules_[i].element == local_name) matching.push_back(i);
    }
  }
  // The total grows across every uncached call on this cascade.
  matched_ += matching.size();
  // The check comes after adding, and matched_ keeps its raised value. With 100 matches per
  // element and a limit of 1000, ten distinct elements pass, the eleventh fails, and every later
  // uncached call fails too.
  if (matched_ > max_matched_) {
    return std::unexpected(resource_limit(Limit::max_expansion, "style rules matched too often"));
  }
  // Back into list order, so equal specificities keep it.
  std::sort(matching.begin(), matching.end());
  std::vector<Contribution> contributions;
  contributions.reserve(matching.size() + 2);
  for (std::uint32_t i : matching) contributions.push_back({rules_[i].specificity, &rules_[i].properties});
  CssProperties result = combine(contributions, style_attribute);
  // Only successful results are cached.
  known_.emplace(std::move(key), result);
  return result;
}

// Scans every rule with no index, cache or budget, and CssCascade must agree with it. Class names
// compare exactly, so they are case-sensitive. Each rule is tested once, so a class listed twice
// does not double its contribution.
CssProperties cascade_properties(std::string_view local_name, std::optional<std::string_view> class_attribute,
                                 std::optional<std::string_view> style_attribute, const std::vector<CssRule>& rules) {
  const std::vector<std::string_view> classes = split_classes(class_attribute);
  std::vector<Contribution> contributions;
  for (const auto& rule : rules) {
    if (rule.element && *rule.element != local_name) continue;
    if (rule.class_name && std::find(classes.begin(), classes.end(), *rule.class_name) == classes.end()) continue;
    contributions.push_back({rule.specificity, &rule.properties});
  }
  return combine(contributions, style_attribute);
}

}  // namespace ondrel::html

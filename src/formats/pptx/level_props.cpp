/*
 * Reads DrawingML paragraph-property elements into per-level bullet, numbering and run-flag
 * values, and merges two levels so that only the values an upper level actually sets override the
 * inherited ones. It also matches a shape's placeholder against a master's or layout's placeholder
 * list. Tri keeps "not set" apart from "off", which is what lets a merge tell an explicit b="0"
 * from an absent attribute.
 */
#include "formats/pptx/level_props.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "formats/pptx/names.h"
#include "package/xml_query.h"

namespace ondrel::formats::pptx {

using package::XmlElement;

namespace {

// Lets read_level_props return all-unset properties for an element with no child elements,
// whatever attributes it carries.
bool has_child_element(const XmlElement& element) {
  for (const auto& node : element.children) {
    if (node.is_element()) return true;
  }
  return false;
}

// The sign is removed before std::from_chars, which does not accept a leading "+". Trailing
// characters and out-of-range digits give none. Example: "-3" gives -3, while "+" and "x" give
// none.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

// The marker comes from the first seven characters. Example: "romanUcParenR" gives upper_roman.
// Schemes of six characters or fewer, and any other prefix such as "arabicPeriod", give decimal.
model::ListMarker marker_of_scheme(std::string_view scheme) {
  if (scheme.size() <= 6) return model::ListMarker::decimal;
  std::string_view head = scheme.substr(0, 7);
  if (head == "alphaLc") return model::ListMarker::lower_alpha;
  if (head == "alphaUc") return model::ListMarker::upper_alpha;
  if (head == "romanLc") return model::ListMarker::lower_roman;
  if (head == "romanUc") return model::ListMarker::upper_roman;
  return model::ListMarker::decimal;
}

// The suffix picks the punctuation. Example: "alphaLcParenBoth" gives paren_both, "arabicPlain"
// gives plain, and "arabicPeriod" gives other.
NumberPunctuation punctuation_of_scheme(std::string_view scheme) {
  if (scheme.size() > 8 && scheme.ends_with("ParenBoth")) return NumberPunctuation::paren_both;
  if (scheme.size() >= 6 && scheme.ends_with("ParenR")) return NumberPunctuation::paren_right;
  if (scheme.size() >= 5 && scheme.ends_with("Plain")) return NumberPunctuation::plain;
  return NumberPunctuation::other;
}

// Besides "1" and "true", this also accepts "on". Any other present value counts as off, and only
// a missing attribute is unset.
Tri flag_of(const XmlElement& element, std::string_view name) {
  auto value = package::attr(element, a_ns, name);
  if (!value) return Tri::unset;
  return (*value == "1" || *value == "true" || *value == "on") ? Tri::on : Tri::off;
}

Tri merge_flag(Tri base, Tri over) { return over == Tri::unset ? base : over; }

}  // namespace

// std::from_chars on an unsigned type rejects a "-". Values above the uint32 range give none, as
// do "+" alone and any trailing text.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_title_type(std::string_view type) { return type == "title" || type == "ctrTitle"; }

// The type defaults to "body" when the ph element has none. The idx is kept as text and later
// compared as a string, so "01" and "1" do not match.
std::optional<PlaceholderRef> placeholder_of(const XmlElement& shape) {
  const XmlElement* ph = package::find_descendant(shape, p_ns, "ph");
  if (!ph) return std::nullopt;
  PlaceholderRef ref;
  if (auto type = package::attr(*ph, p_ns, "type")) ref.type = std::string(*type);
  if (auto idx = package::attr(*ph, p_ns, "idx")) ref.idx = std::string(*idx);
  return ref;
}

RunFlags read_run_flags(const XmlElement& element) {
  RunFlags flags;
  flags.bold = flag_of(element, "b");
  flags.italic = flag_of(element, "i");
  // "sngStrike" and "dblStrike" turn strike on, any other value turns it off, and no attribute
  // leaves it unset.
  if (auto strike = package::attr(element, a_ns, "strike")) {
    flags.strike = (*strike == "sngStrike" || *strike == "dblStrike") ? Tri::on : Tri::off;
  }
  return flags;
}

LevelProps read_level_props(const XmlElement& element) {
  LevelProps props;
  if (!has_child_element(element)) return props;
  // Priority, not document order: an explicit "no bullet" wins over everything.
  if (package::child(element, a_ns, "buNone")) {
    props.bullet = BulletKind::none;
  } else if (const XmlElement* auto_num = package::child(element, a_ns, "buAutoNum")) {
    // The start defaults to 1. A parsable startAt is clamped to the range 1 to 32767, and an
    // unparsable one keeps 1. Example: "0" and "-3" give 1, and "70000" gives 32767.
    props.bullet = BulletKind::auto_number;
    std::string_view scheme = package::attr(*auto_num, a_ns, "type").value_or("");
    props.marker = marker_of_scheme(scheme);
    props.punctuation = punctuation_of_scheme(scheme);
    props.start = 1;
    if (auto start_at = package::attr(*auto_num, a_ns, "startAt")) {
      if (auto value = parse_signed(*start_at)) props.start = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, 1, 32767));
    }
  } else if (package::child(element, a_ns, "buChar")) {
    // Any other bullet child leaves the bullet unset, so it is inherited.
    props.bullet = BulletKind::character;
  }
  // Without a defRPr child, all run flags stay unset.
  if (const XmlElement* def = package::child(element, a_ns, "defRPr")) props.flags = read_run_flags(*def);
  return props;
}

// A null element gives all nine levels unset. lvlNpPr maps to index N-1, and a missing level stays
// unset.
ListStyle read_list_style(const XmlElement* element) {
  ListStyle style{};
  if (!element) return style;
  for (unsigned k = 1; k <= list_style_levels; ++k) {
    if (const XmlElement* level = package::child(*element, a_ns, fmt::format("lvl{}pPr", k))) {
      style[k - 1] = read_level_props(*level);
    }
  }
  return style;
}

LevelProps merge_level_props(const LevelProps& base, const LevelProps& over) {
  // Bullet kind, marker, punctuation and start are taken together from whichever side defines the
  // bullet. Example: a base with auto_number starting at 4, merged under an over with buChar,
  // gives a character bullet with start 1. The run flags are then merged one by one.
  LevelProps merged = over.bullet != BulletKind::unset ? over : base;
  merged.flags.bold = merge_flag(base.flags.bold, over.flags.bold);
  merged.flags.italic = merge_flag(base.flags.italic, over.flags.italic);
  merged.flags.strike = merge_flag(base.flags.strike, over.flags.strike);
  merged.flags.code = merge_flag(base.flags.code, over.flags.code);
  return merged;
}

// Matching goes in this order: equal idx, then title-to-title, then exact type, then the first
// non-title entry. A title shape never falls back to a non-title entry and gets null when no title
// entry exists. An idx with no equal entry falls through to the type rules.
const Placeholder* match_placeholder(const std::vector<Placeholder>& placeholders, const PlaceholderRef& shape) {
  if (shape.idx) {
    for (const auto& entry : placeholders) {
      if (entry.ref.idx && *entry.ref.idx == *shape.idx) return &entry;
    }
  }
  if (is_title_type(shape.type)) {
    for (const auto& entry : placeholders) {
      if (is_title_type(entry.ref.type)) return &entry;
    }
    return nullptr;
  }
  for (const auto& entry : placeholders) {
    if (entry.ref.type == shape.type) return &entry;
  }
  for (const auto& entry : placeholders) {
    if (!is_title_type(entry.ref.type)) return &entry;
  }
  return nullptr;
}

}  // namespace ondrel::formats::pptx

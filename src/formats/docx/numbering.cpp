/*
 * Turns the numbering part into a table of numbering instances, each with nine ready-to-use
 * levels. read_numbering makes two passes: the first collects abstractNum definitions by their
 * text id and num instances by their numeric id, a later duplicate replacing an earlier one. The
 * second resolves each instance to an abstract definition, following numStyleLink through a
 * style's numId to another instance's abstract until a definition without a usable link is
 * reached, then copies its levels and applies the instance's lvlOverride elements to the copy.
 * read_numbering_level, parse_level_text and parse_level_start turn a single lvl element into a
 * NumberingLevel.
 */
#include "formats/docx/numbering.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "formats/docx/names.h"
#include "package/xml_query.h"
#include "shared/core/log.h"

namespace ondrel::formats::docx {

using model::ListMarker;
using package::XmlElement;

namespace {

// Requires both the local name and a namespace equal to w_ns; an element with no namespace never
// matches.
bool is_w(const XmlElement& element, std::string_view name) {
  return element.name == name && element.ns && *element.ns == w_ns;
}

// The w:val attribute of the w-namespace child that package::child finds; nullopt when that child
// or its attribute is absent.
std::optional<std::string_view> child_val(const XmlElement& element, std::string_view name) {
  const XmlElement* found = package::child(element, w_ns, name);
  if (!found) return std::nullopt;
  return package::attr(*found, w_ns, "val");
}

// Absent or unreadable gives level 0; 9 or more gives none (the element is skipped).
std::optional<std::size_t> element_level(const XmlElement& element) {
  auto raw = package::attr(element, w_ns, "ilvl");
  auto value = raw ? read_decimal(*raw, std::numeric_limits<std::uint64_t>::max()) : std::nullopt;
  std::uint64_t level = value.value_or(0);
  // numbering_levels is 9, so ilvl "12" drops the element, while "x" is unreadable and is treated
  // as level 0.
  if (level >= numbering_levels) return std::nullopt;
  return static_cast<std::size_t>(level);
}

std::optional<std::string> level_style(const XmlElement& lvl) {
  auto val = child_val(lvl, "pStyle");
  if (!val) return std::nullopt;
  return std::string(*val);
}

// What one abstractNum yields; a level it never defines keeps the NumberingLevel defaults (bullet,
// start 1). When num_style_link resolves, read_numbering uses another abstract in place of this
// one's levels.
struct AbstractNumbering {
  std::array<NumberingLevel, numbering_levels> levels;
  LevelStyleIds level_styles;
  std::optional<std::string> num_style_link;
};

}  // namespace

// Splits lvlText into literal text and zero-based level references: "%" followed by a digit 1 to 9
// becomes digit − 1. "Chapter %1.%2" gives "Chapter ", 0, ".", 1; in "%%1" the first "%" stays
// literal; "%0" and a trailing "%" stay literal too.
model::LabelTemplate parse_level_text(std::string_view text) {
  model::LabelTemplate label;
  std::string literal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // The pending literal is flushed first so pieces keep their order; clear() is needed because
      // a moved-from string has an unspecified value.
      if (!literal.empty()) label.pieces.emplace_back(std::move(literal));
      literal.clear();
      label.pieces.emplace_back(static_cast<std::uint8_t>(text[i + 1] - '1'));
      ++i;
      continue;
    }
    literal.push_back(text[i]);
  }
  if (!literal.empty()) label.pieces.emplace_back(std::move(literal));
  return label;
}

// Accepts an optional sign and then decimal digits only. A magnitude up to 2^63 is read; a
// negative value yields 0 and a positive one is clamped to 2^31 − 1. Empty text, a lone sign, any
// other character, or a larger magnitude gives nullopt.
std::optional<std::uint64_t> parse_level_start(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // limit is 2^63, the magnitude of INT64_MIN; it still fits in uint64 so the checks below cannot
  // wrap.
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // magnitude * 10 + digit <= limit exactly when magnitude <= (limit − digit) / 10 with integer
    // division, so the test rejects overflow before multiplying; a 20-digit "99999999999999999999"
    // fails here.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude == limit) return std::nullopt;  // one past INT64_MAX
  if (negative) return 0;
  // "99999999999" is in range but above 2^31 − 1, so it comes back as 2147483647.
  return std::min<std::uint64_t>(magnitude, 2'147'483'647);
}

// Any numFmt value not named here, for example "decimalZero", becomes decimal; an absent numFmt
// counts as bullet.
NumberingLevel read_numbering_level(const XmlElement& lvl) {
  NumberingLevel level;
  auto format = child_val(lvl, "numFmt");
  if (!format || *format == "bullet") {
    level.kind = ListMarker::bullet;
  } else if (*format == "none") {
    level.kind = std::nullopt;
  } else if (*format == "lowerLetter") {
    level.kind = ListMarker::lower_alpha;
  } else if (*format == "upperLetter") {
    level.kind = ListMarker::upper_alpha;
  } else if (*format == "lowerRoman") {
    level.kind = ListMarker::lower_roman;
  } else if (*format == "upperRoman") {
    level.kind = ListMarker::upper_roman;
  } else {
    level.kind = ListMarker::decimal;
  }
  auto start = child_val(lvl, "start");
  // An absent or unparseable start, such as "abc", leaves 1.
  level.start = (start ? parse_level_start(*start) : std::nullopt).value_or(1);
  if (auto restart = child_val(lvl, "lvlRestart")) {
    // lvlRestart is kept only when it reads as a uint32; otherwise restart stays empty.
    if (auto value = read_decimal(*restart, std::numeric_limits<std::uint32_t>::max())) {
      level.restart = static_cast<std::uint32_t>(*value);
    }
  }
  // Only numbered levels get a label, so a bullet's lvlText glyph and a none level's text are
  // dropped.
  if (level.kind && *level.kind != ListMarker::bullet) {
    if (auto text = child_val(lvl, "lvlText")) level.label = parse_level_text(*text);
  }
  // isLgl is read for every level, bullet and none included.
  level.label.legal = on_off_property(lvl, "isLgl") == OnOff::on;
  return level;
}

// Follows style id → style element → pPr → numPr → numId; nullopt if the style is unknown, has no
// element, lacks any of those children, or its numId does not read as a decimal.
std::optional<std::uint64_t> style_num_id(const DocxStyles& styles, std::string_view style_id) {
  auto found = styles.styles.find(std::string(style_id));
  if (found == styles.styles.end() || !found->second.element) return std::nullopt;
  const XmlElement* ppr = package::child(*found->second.element, w_ns, "pPr");
  const XmlElement* numpr = ppr ? package::child(*ppr, w_ns, "numPr") : nullptr;
  if (!numpr) return std::nullopt;
  auto val = child_val(*numpr, "numId");
  if (!val) return std::nullopt;
  return read_decimal(*val, std::numeric_limits<std::uint64_t>::max());
}

NumberingDefinitions read_numbering(const XmlElement& root, const DocxStyles& styles) {
  // Abstract ids stay raw attribute text, so "01" and "1" are different keys. Each instance keeps
  // a pointer to its num element inside root for reading overrides in the second pass.
  std::map<std::string, AbstractNumbering, std::less<>> abstracts;
  std::map<std::uint64_t, std::pair<std::string, const XmlElement*>> instances;
  for (const auto& node : root.children) {
    const XmlElement* element = node.element();
    if (!element) continue;
    // An abstractNum without abstractNumId is skipped; one with a repeated id replaces the earlier
    // definition through insert_or_assign.
    if (is_w(*element, "abstractNum")) {
      auto id = package::attr(*element, w_ns, "abstractNumId");
      if (!id) continue;
      AbstractNumbering definition;
      for (const auto& lvl_node : element->children) {
        const XmlElement* lvl = lvl_node.element();
        if (!lvl || !is_w(*lvl, "lvl")) continue;
        auto index = element_level(*lvl);
        if (!index) continue;
        // A later lvl with the same resolved index overwrites an earlier one, so ilvl "x" after
        // ilvl "0" replaces level 0.
        definition.levels[*index] = read_numbering_level(*lvl);
        definition.level_styles[*index] = level_style(*lvl);
      }
      if (auto link = child_val(*element, "numStyleLink")) definition.num_style_link = std::string(*link);
      abstracts.insert_or_assign(std::string(*id), std::move(definition));
    } else if (is_w(*element, "num")) {
      // The numId must read as a decimal and an abstractNumId child must exist; whether that
      // abstract exists is checked only in the second pass.
      auto raw_id = package::attr(*element, w_ns, "numId");
      auto id = raw_id ? read_decimal(*raw_id, std::numeric_limits<std::uint64_t>::max()) : std::nullopt;
      if (!id) continue;
      auto abstract_id = child_val(*element, "abstractNumId");
      if (!abstract_id) continue;
      instances.insert_or_assign(*id, std::make_pair(std::string(*abstract_id), element));
    }
  }

  NumberingDefinitions definitions;
  // instances is a std::map, so instances are resolved in ascending numId order.
  for (const auto& [instance_id, source] : instances) {
    const auto& [own_abstract, num_element] = source;
    std::string current = own_abstract;
    // visited holds every abstract id reached for this instance; finding current in it again means
    // the link chain loops.
    std::vector<std::string> visited;
    const AbstractNumbering* used = nullptr;
    while (true) {
      if (std::find(visited.begin(), visited.end(), current) != visited.end()) {
        // A cyclic link cannot be settled; treat it like a missing definition rather than
        // losing the whole document over one list.
        log::warn(numbering_log_target, "numbering indirection cycle at abstract {}; instance {} left out", current,
                  instance_id);
        break;
      }
      visited.push_back(current);
      auto found = abstracts.find(current);
      // The warning names the instance's own abstract id, own_abstract, even when current was
      // reached through a link.
      if (found == abstracts.end()) {
        log::warn(numbering_log_target, "numbering instance {} references unknown abstract {}", instance_id,
                  own_abstract);
        break;
      }
      // A link redirects only when the style has a numId and that number is a known instance; then
      // the walk moves to that instance's abstract. Example: A links ListStyle, ListStyle has
      // numId 7, instance 7 uses B, so the instance gets B's levels. If either lookup fails, this
      // abstract's own levels are used.
      if (found->second.num_style_link) {
        auto linked = style_num_id(styles, *found->second.num_style_link);
        if (linked) {
          auto target = instances.find(*linked);
          if (target != instances.end()) {
            current = target->second.first;
            continue;
          }
        }
      }
      used = &found->second;
      break;
    }
    // An instance that could not be resolved is left out, so paragraphs that reference it are not
    // treated as list items.
    if (!used) continue;
    // The levels are copied, so overrides change only this instance and never the shared abstract.
    NumberingInstance instance{used->levels, used->level_styles};
    for (const auto& node : num_element->children) {
      const XmlElement* override_element = node.element();
      if (!override_element || !is_w(*override_element, "lvlOverride")) continue;
      auto index = element_level(*override_element);
      if (!index) continue;
      // A full lvl inside lvlOverride replaces the level and its style; startOverride is applied
      // after it and so wins over that lvl's own start (5 then 10 gives 10). An unparseable
      // startOverride leaves start as it was.
      if (const XmlElement* lvl = package::child(*override_element, w_ns, "lvl")) {
        instance.levels[*index] = read_numbering_level(*lvl);
        instance.level_styles[*index] = level_style(*lvl);
      }
      if (auto start = child_val(*override_element, "startOverride")) {
        if (auto value = parse_level_start(*start)) instance.levels[*index].start = *value;
      }
    }
    definitions.insert_or_assign(instance_id, std::move(instance));
  }
  return definitions;
}

}  // namespace ondrel::formats::docx

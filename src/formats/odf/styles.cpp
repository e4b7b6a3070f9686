#include "formats/odf/styles.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "formats/odf/names.h"
#include "package/xml_query.h"

namespace ondrel::formats::odf {

using package::XmlElement;

namespace {

constexpr std::uint64_t max_start_value = 4294967295ull;

model::ListMarker marker_from_num_format(std::optional<std::string_view> format) {
  using model::ListMarker;
  if (!format) return ListMarker::decimal;
  if (format->empty()) return ListMarker::bullet;
  if (*format == "a") return ListMarker::lower_alpha;
  if (*format == "A") return ListMarker::upper_alpha;
  if (*format == "i") return ListMarker::lower_roman;
  if (*format == "I") return ListMarker::upper_roman;
  return ListMarker::decimal;
}

OdfListLevel read_level(const XmlElement& element) {
  OdfListLevel level;
  level.kind = marker_from_num_format(package::attr(element, style_ns, "num-format"));
  if (auto start = package::attr(element, text_ns, "start-value")) {
    level.start = std::min(parse_odf_unsigned(*start).value_or(1), max_start_value);
  }
  level.prefix = std::string(package::attr(element, style_ns, "num-prefix").value_or(""));
  if (auto suffix = package::attr(element, style_ns, "num-suffix")) level.suffix = std::string(*suffix);
  if (auto shown = package::attr(element, text_ns, "display-levels")) {
    level.display_levels = parse_odf_unsigned(*shown).value_or(1);
  }
  return level;
}

std::optional<bool> font_weight_bold(std::optional<std::string_view> weight) {
  if (!weight) return std::nullopt;
  if (*weight == "bold") return true;
  auto number = parse_odf_unsigned(*weight);
  return number && *number <= 4294967295ull && *number >= 600;
}

void overlay(OdfTextProps& acc, const OdfTextProps& props) {
  if (props.bold) acc.bold = props.bold;
  if (props.italic) acc.italic = props.italic;
  if (props.strike) acc.strike = props.strike;
}

}  // namespace

std::optional<std::uint64_t> parse_odf_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string odf_style_key(std::string_view family, std::string_view name) {
  std::string key(family);
  key.push_back('\0');
  key.append(name);
  return key;
}

void read_odf_styles(OdfStyles& styles, const XmlElement& document_root) {
  for (const auto& top_node : document_root.children) {
    const XmlElement* top = top_node.element();
    if (!top) continue;
    for (const auto& section_node : top->children) {
      const XmlElement* section = section_node.element();
      if (!section || !(is_element(*section, office_ns, "styles") || is_element(*section, office_ns, "automatic-styles"))) {
        continue;
      }
      for (const auto& entry_node : section->children) {
        const XmlElement* entry = entry_node.element();
        if (!entry) continue;
        if (is_element(*entry, style_ns, "style")) {
          auto name = package::attr(*entry, style_ns, "name");
          if (!name) continue;
          std::string_view family = package::attr(*entry, style_ns, "family").value_or("");
          OdfStyleEntry value{entry, std::nullopt};
          if (auto parent = package::attr(*entry, style_ns, "parent-style-name")) {
            value.parent_key = odf_style_key(family, *parent);
          }
          styles.styles[odf_style_key(family, *name)] = std::move(value);
        } else if (is_element(*entry, text_ns, "list-style")) {
          auto name = package::attr(*entry, style_ns, "name");
          if (!name) continue;
          styles.list_styles[std::string(*name)] = read_odf_list_level_style(*entry);
        } else if (is_element(*entry, style_ns, "default-style")) {
          auto family = package::attr(*entry, style_ns, "family");
          if (!family) continue;
          styles.defaults[std::string(*family)] = read_odf_text_properties(*entry);
        } else if (is_element(*entry, text_ns, "outline-style")) {
          styles.outline = read_odf_list_level_style(*entry);
        }
      }
    }
  }
}

OdfListStyle read_odf_list_level_style(const XmlElement& list_style) {
  OdfListStyle result;
  for (const auto& node : list_style.children) {
    const XmlElement* element = node.element();
    if (!element) continue;
    if (!is_element(*element, text_ns, "list-level-style-number") &&
        !is_element(*element, text_ns, "outline-level-style")) {
      continue;
    }
    auto level_text = package::attr(*element, text_ns, "level");
    if (!level_text) continue;
    auto level = parse_odf_unsigned(*level_text);
    if (!level || *level < 1 || *level > odf_list_levels) continue;
    result.levels[*level - 1] = read_level(*element);
  }
  return result;
}

OdfTextProps read_odf_text_properties(const XmlElement& style) {
  const XmlElement* properties = package::child(style, style_ns, "text-properties");
  OdfTextProps props;
  if (!properties) return props;
  props.bold = font_weight_bold(package::attr(*properties, fo_ns, "font-weight"));
  if (auto italic = package::attr(*properties, fo_ns, "font-style")) {
    props.italic = *italic == "italic" || *italic == "oblique";
  }
  if (auto strike = package::attr(*properties, style_ns, "text-line-through-style")) {
    props.strike = *strike != "none";
  }
  return props;
}

Result<OdfTextProps> resolve_odf_style(OdfStyles& styles, std::string_view family, std::string_view name) {
  std::string key = odf_style_key(family, name);
  if (auto cached = styles.cache.find(key); cached != styles.cache.end()) return cached->second;
  std::vector<std::string> chain;
  std::unordered_set<std::string> visited;
  std::optional<std::string> current = key;
  while (current) {
    auto found = styles.styles.find(*current);
    if (found == styles.styles.end()) break;
    if (!visited.insert(*current).second) {
      return std::unexpected(malformed("style inheritance cycle at " + *current));
    }
    chain.push_back(*current);
    current = found->second.parent_key;
  }
  OdfTextProps acc;
  if (auto fallback = styles.defaults.find(std::string(family)); fallback != styles.defaults.end()) {
    acc = fallback->second;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    overlay(acc, read_odf_text_properties(*styles.styles.at(*it).element));
    styles.cache[*it] = acc;
  }
  return acc;
}

BlockStyle odf_paragraph_block_style(const OdfStyles& styles, std::string_view name) {
  std::unordered_set<std::string> visited;
  std::vector<std::string> walked;
  std::string key = odf_style_key("paragraph", name);
  BlockStyle result = BlockStyle::none;
  // Every key walked leads to the same answer: the first classified style after it, or none
  // (a missing style, the end of the chain or a cycle).
  while (visited.insert(key).second) {
    if (auto known = styles.block_style_cache.find(key); known != styles.block_style_cache.end()) {
      result = known->second;
      break;
    }
    walked.push_back(key);
    auto found = styles.styles.find(key);
    if (found == styles.styles.end()) break;
    BlockStyle style = classify_style_name(package::attr(*found->second.element, style_ns, "name").value_or(""));
    if (style != BlockStyle::none) {
      result = style;
      break;
    }
    if (!found->second.parent_key) break;
    key = *found->second.parent_key;
  }
  for (auto& walked_key : walked) styles.block_style_cache.emplace(std::move(walked_key), result);
  return result;
}

OdfListLevel odf_list_level(const OdfStyles& styles, std::string_view name, std::size_t index) {
  const OdfListStyle* style = find_list_style(styles, name);
  if (!style || index >= odf_list_levels) return {};
  return style->levels[index];
}

const OdfListStyle* find_list_style(const OdfStyles& styles, std::string_view name) {
  auto found = styles.list_styles.find(std::string(name));
  return found == styles.list_styles.end() ? nullptr : &found->second;
}

model::LabelTemplate odf_level_template(const OdfListLevel& level, std::size_t index) {
  model::LabelTemplate label;
  if (!level.prefix.empty()) label.pieces.emplace_back(level.prefix);
  std::uint64_t shown = std::min<std::uint64_t>(std::max<std::uint64_t>(level.display_levels, 1), index + 1);
  for (std::uint64_t placeholder = index + 1 - shown; placeholder <= index; ++placeholder) {
    if (placeholder != index + 1 - shown) label.pieces.emplace_back(std::string("."));
    label.pieces.emplace_back(static_cast<std::uint8_t>(placeholder));
  }
  if (level.suffix && !level.suffix->empty()) label.pieces.emplace_back(*level.suffix);
  return label;
}

}  // namespace ondrel::formats::odf

#pragma once
// Inherited paragraph properties of slide text: bullets, auto-numbering and the bold, italic
// and strike run flags, read per list level and merged along the chain presentation ->
// master -> master placeholder -> layout placeholder -> shape -> paragraph.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "package/xml.h"

namespace ondrel::formats::pptx {

enum class Tri : std::uint8_t { unset, off, on };

struct RunFlags {
  Tri bold = Tri::unset;
  Tri italic = Tri::unset;
  Tri strike = Tri::unset;
  Tri code = Tri::unset;  // never set by this reader
  bool operator==(const RunFlags&) const = default;
};

enum class BulletKind : std::uint8_t { unset, none, character, auto_number };
enum class NumberPunctuation : std::uint8_t { other, paren_right, paren_both, plain };

struct LevelProps {
  BulletKind bullet = BulletKind::unset;
  model::ListMarker marker = model::ListMarker::decimal;
  NumberPunctuation punctuation = NumberPunctuation::other;
  std::uint32_t start = 1;
  RunFlags flags;
  bool operator==(const LevelProps&) const = default;
};

inline constexpr unsigned list_style_levels = 9;
using ListStyle = std::array<LevelProps, list_style_levels>;

struct PlaceholderRef {
  std::string type = "body";
  std::optional<std::string> idx;
};

struct Placeholder {
  PlaceholderRef ref;
  ListStyle list_style{};
};

LevelProps read_level_props(const package::XmlElement& element);
RunFlags read_run_flags(const package::XmlElement& element);
ListStyle read_list_style(const package::XmlElement* element);
LevelProps merge_level_props(const LevelProps& base, const LevelProps& over);
const Placeholder* match_placeholder(const std::vector<Placeholder>& placeholders, const PlaceholderRef& shape);

bool is_title_type(std::string_view type);
// Decimal digits with an optional leading "+", no overflow.
std::optional<std::uint32_t> parse_unsigned(std::string_view text);
// The placeholder of the first p:ph below a shape, if any.
std::optional<PlaceholderRef> placeholder_of(const package::XmlElement& shape);

}  // namespace ondrel::formats::pptx

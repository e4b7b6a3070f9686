#pragma once
// What the slide, notes and table-cell conversions of one presentation share: the package,
// the asset store, the presentation's default list style, layouts and masters with their
// placeholders, and the slide anchors that links to slides resolve to.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/pptx/level_props.h"
#include "model/document.h"
#include "package/archive.h"
#include "package/relationships.h"
#include "shared/assets.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::pptx {

struct LayoutInfo {
  std::vector<Placeholder> placeholders;
  std::optional<std::string> master;
};

struct MasterStyles {
  std::vector<Placeholder> placeholders;
  ListStyle title_style{};
  ListStyle body_style{};
  ListStyle other_style{};
};

// Per conversion, shared by every part.
struct PresentationState {
  package::Archive& archive;
  AssetStore assets;
  ListStyle presentation_style{};
  std::uint64_t text_body_counter = 0;
  std::map<std::string, std::string, std::less<>> slide_anchors;  // slide part name -> anchor id
  // Table slots created in the whole presentation, charged against max_expansion so that
  // many tables cannot together exceed what one may.
  std::uint64_t table_expansion = 0;
};

struct SlideContext {
  PresentationState* state = nullptr;
  const package::Relationships* relationships = nullptr;
  std::string part_name;
  const LayoutInfo* layout = nullptr;
  const MasterStyles* master = nullptr;
  unsigned depth = 0;  // groups and compatibility branches entered
};

// Groups and alternate-content branches nested deeper than this are dropped, so hostile
// nesting never recurses further.
inline constexpr unsigned max_shape_depth = 64;

LevelProps resolve_level_props(const SlideContext& context, const std::optional<PlaceholderRef>& placeholder,
                               const ListStyle& shape_style, unsigned level);

// A paragraph's resolved properties: the inheritance chain, then its own pPr on top.
LevelProps paragraph_props(const package::XmlElement& paragraph, const SlideContext& context,
                           const std::optional<PlaceholderRef>& placeholder, const ListStyle& shape_style);
model::Style paragraph_style(const LevelProps& props);

// The shape walk of a slide (spTree, grpSp or a compatibility branch).
Result<void> walk_shape_tree(const package::XmlElement& tree, const SlideContext& context,
                             std::vector<model::Block>& blocks);
// The paragraphs of one text body (the children of a txBody).
Result<void> convert_text_body(const package::XmlElement& body, const SlideContext& context,
                               const std::optional<PlaceholderRef>& placeholder, std::vector<model::Block>& blocks);
std::vector<model::Inline> convert_text_runs(const package::XmlElement& paragraph, const SlideContext& context,
                                             const model::Style& paragraph_flags);
std::optional<std::string> auto_number_label(NumberPunctuation punctuation, model::ListMarker marker,
                                             std::uint64_t number);
Result<void> convert_graphic_frame(const package::XmlElement& frame, const SlideContext& context,
                                   std::vector<model::Block>& blocks);

std::vector<Placeholder> collect_placeholders(const package::XmlElement& tree);

}  // namespace ondrel::formats::pptx

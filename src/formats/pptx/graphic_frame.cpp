// Graphic frames of a slide: a table, an embedded object, a chart or a SmartArt diagram; the
// first kind found decides.

#include <algorithm>
#include <limits>

#include "formats/drawingml/chart.h"
#include "formats/drawingml/diagram.h"
#include "formats/pptx/context.h"
#include "formats/pptx/names.h"
#include "model/table_builder.h"
#include "package/xml_query.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"
#include "shared/header_rows.h"

namespace ondrel::formats::pptx {

using model::Block;
using package::XmlElement;

namespace {

// Only the exact values "true" and "1" count as set. A missing attribute, or any other value such
// as "on" or "TRUE", gives false.
bool truthy(const XmlElement& element, std::string_view name) {
  auto value = package::attr(element, a_ns, name);
  return value && (*value == "true" || *value == "1");
}

// Returns the parsed span only when it is at least 2, otherwise 1. Example: "3" gives 3, while
// "0", "1", "+", "x" or a missing attribute give 1. Values too large for uint32 fail to parse and
// also give 1.
std::uint32_t span_of(const XmlElement& cell, std::string_view name) {
  auto value = package::attr(cell, a_ns, name);
  if (!value) return 1;
  auto parsed = parse_unsigned(*value);
  return parsed && *parsed >= 2 ? *parsed : 1;
}

// The total lives on the shared PresentationState, so it grows across every table of every slide.
// Many small tables can use up the budget together. The addition saturates rather than wrapping.
// Example: a total of max-5 plus 10 slots becomes max, which is always over the limit.
Result<void> charge_presentation(PresentationState& state, std::uint64_t slots) {
  constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();
  state.table_expansion = state.table_expansion > max_u64 - slots ? max_u64 : state.table_expansion + slots;
  if (state.table_expansion > limits::max_expansion) {
    return std::unexpected(resource_limit(Limit::max_expansion, "table cells exceed the presentation's expansion budget"));
  }
  return {};
}

// Only direct a:tr children of the table and direct a:tc children of each row are read. Other
// elements, such as a:tblGrid, are skipped. An error from a cell's text or from the builder aborts
// the whole table.
Result<void> convert_table(const XmlElement& table, const SlideContext& context, std::vector<Block>& blocks) {
  const XmlElement* props = package::child(table, a_ns, "tblPr");
  // The first-row flag is only a hint passed to infer_header_rows below.
  bool header = props && truthy(*props, "firstRow");
  model::TableBuilder builder;
  for (const auto& row_node : table.children) {
    const XmlElement* row = row_node.element();
    if (!row || !row->ns || *row->ns != a_ns || row->name != "tr") continue;
    builder.start_row();
    for (const auto& cell_node : row->children) {
      const XmlElement* cell = cell_node.element();
      if (!cell || !cell->ns || *cell->ns != a_ns || cell->name != "tc") continue;
      // A cell continuing a horizontal or vertical merge still takes a grid slot as an empty cell,
      // so later cells keep their column positions. Its own text is dropped.
      if (truthy(*cell, "hMerge") || truthy(*cell, "vMerge")) {
        if (auto pushed = builder.push_empty_cell(); !pushed) return std::unexpected(pushed.error());
        continue;
      }
      std::vector<Block> content;
      if (const XmlElement* body = package::child(*cell, a_ns, "txBody")) {
        if (auto converted = convert_text_body(*body, context, std::nullopt, content); !converted) return converted;
      }
      model::Cell placed{std::move(content), span_of(*cell, "gridSpan"), span_of(*cell, "rowSpan")};
      if (auto pushed = builder.push_cell(std::move(placed)); !pushed) return std::unexpected(pushed.error());
    }
  }
  auto finished = builder.finish_table(model::TableKind::data);
  if (!finished) return std::unexpected(finished.error());
  // The expansion is charged before the empty-grid check, so a table that yields no rows still
  // spends budget.
  if (auto charged = charge_presentation(*context.state, builder.expansion()); !charged) return charged;
  if (finished->grid.empty()) return {};
  // With firstRow set, a hint of one header row is passed, otherwise zero. The final count comes
  // from infer_header_rows.
  finished->header_rows = infer_header_rows(finished->grid, header ? 1 : 0);
  blocks.push_back(Block::table(std::move(*finished)));
  return {};
}

// The label is the trimmed name attribute. If it is empty, the label is "Embedded object: " plus
// progId, or plus "object" when progId is missing too. The source stays unavailable unless there
// is an r:id and the slide has relationships. A failed lookup aborts the frame instead of leaving
// the object unavailable.
Result<void> convert_object(const XmlElement& object, const SlideContext& context, std::vector<Block>& blocks) {
  std::string label(utf8::trim_white_space(package::attr(object, p_ns, "name").value_or("")));
  if (label.empty()) {
    label = "Embedded object: " + std::string(package::attr(object, p_ns, "progId").value_or("object"));
  }
  model::ImageSource source = model::ImageSource::unavailable();
  if (auto id = package::attr_ns(object, r_ns, "id"); id && context.relationships) {
    auto found = object_from_relationship(*context.relationships, *id, context.part_name, context.state->archive,
                                          context.state->assets);
    if (!found) return std::unexpected(found.error());
    source = std::move(*found);
  }
  std::vector<model::Inline> content;
  content.push_back(model::Inline::image(std::move(label), std::move(source)));
  blocks.push_back(Block::paragraph(std::move(content)));
  return {};
}

// The bytes of the part a relationship names, none when it does not lead to one.
Result<std::optional<package::ResolvedPart>> related(const SlideContext& context, std::optional<std::string_view> id) {
  if (!id || !context.relationships) return std::optional<package::ResolvedPart>{};
  return package::resolve_relationship_target(context.state->archive, *context.relationships, context.part_name, *id);
}

// Parses a chart or diagram part; none (with a warning) when it is not well-formed.
Result<std::optional<package::XmlDocument>> parse_related(const package::ResolvedPart& part, std::string_view what) {
  // A resource-limit error still fails the conversion. Any other parse error becomes a warning, so
  // one corrupt chart or diagram does not cost the rest of the slide.
  auto parsed = package::parse_xml(part.bytes);
  if (!parsed) {
    if (parsed.error().is<ResourceLimit>()) return std::unexpected(parsed.error());
    log::warn(log_target, "skipping corrupt {} part {}: {}", what, part.name, parsed.error().message());
    return std::optional<package::XmlDocument>{};
  }
  return std::optional<package::XmlDocument>{std::move(*parsed)};
}

// Only the first dgm:relIds found below the frame is used, through its r:dm relationship. A
// missing id, an unresolved target or a corrupt part all yield no blocks and no error.
Result<void> convert_diagram(const XmlElement& frame, const SlideContext& context, std::vector<Block>& blocks) {
  const XmlElement* ids = package::find_descendant(frame, dgm_ns, "relIds");
  if (!ids) return {};
  auto part = related(context, package::attr_ns(*ids, r_ns, "dm"));
  if (!part) return std::unexpected(part.error());
  if (!*part) return {};
  auto parsed = parse_related(**part, "diagram");
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return {};
  if (const XmlElement* root = (*parsed)->document_element()) {
    for (auto& block : drawingml::read_diagram_text(*root)) blocks.push_back(std::move(block));
  }
  return {};
}

}  // namespace

// Precedence is table, then embedded object, then chart, then diagram. find_descendant searches
// the whole frame, so a table nested anywhere wins over everything else. A chart whose
// relationship resolves to no part does not return here; control falls through to the diagram
// check.
Result<void> convert_graphic_frame(const XmlElement& frame, const SlideContext& context, std::vector<Block>& blocks) {
  if (const XmlElement* table = package::find_descendant(frame, a_ns, "tbl")) return convert_table(*table, context, blocks);
  if (const XmlElement* object = package::find_descendant(frame, p_ns, "oleObj")) {
    return convert_object(*object, context, blocks);
  }
  if (const XmlElement* chart = package::find_descendant(frame, c_ns, "chart")) {
    auto part = related(context, package::attr_ns(*chart, r_ns, "id"));
    if (!part) return std::unexpected(part.error());
    if (*part) {
      auto parsed = parse_related(**part, "chart");
      if (!parsed) return std::unexpected(parsed.error());
      if (*parsed) {
        if (const XmlElement* root = (*parsed)->document_element()) {
          for (auto& block : drawingml::read_chart_part(*root)) blocks.push_back(std::move(block));
        }
      }
      return {};
    }
  }
  return convert_diagram(frame, context, blocks);
}

}  // namespace ondrel::formats::pptx

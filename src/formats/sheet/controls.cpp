// Legacy checkbox form controls of a sheet, kept in the VML drawings linked from it.

#include <algorithm>
#include <set>

#include "formats/sheet/sheet_grid.h"
#include "formats/sheet/workbook.h"
#include "formats/sheet/xlsx_values.h"
#include "package/archive.h"
#include "package/part_reference.h"
#include "package/relationships.h"
#include "package/xml.h"
#include "package/xml_query.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::sheet {

namespace {

using package::XmlElement;

constexpr std::string_view vml_ns = "urn:schemas-microsoft-com:vml";
constexpr std::string_view excel_ns = "urn:schemas-microsoft-com:office:excel";
constexpr std::string_view vml_drawing_rel_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";

// xl/worksheets/sheet1.xml gives xl/worksheets/_rels/sheet1.xml.rels; a part with no slash gives
// _rels/ followed by the part and .rels.
std::string sheet_rels_path(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

struct Anchor {
  std::uint32_t row;
  std::uint32_t column;
};

// The first three comma-separated fields are column, offset and row; the offset must parse but is
// dropped, and anything after a third comma is never read. Fewer fields or an unparsable one
// yields no anchor.
std::optional<Anchor> parse_anchor(std::string_view text) {
  std::vector<std::string_view> fields;
  while (fields.size() < 3) {
    const std::size_t comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (fields.size() < 3) return std::nullopt;
  auto column = parse_u32(fields[0]);
  auto offset = parse_u32(fields[1]);
  auto row = parse_u32(fields[2]);
  if (!column || !offset || !row) return std::nullopt;
  return Anchor{*row, *column};
}

void read_shape(const XmlElement& shape, SheetCells& cells) {
  const XmlElement* data = package::child(shape, excel_ns, "ClientData");
  // Only ClientData whose ObjectType is exactly Checkbox is taken; other shapes are skipped
  // without a log.
  if (!data || package::attr_unqualified(*data, "ObjectType") != std::optional<std::string_view>("Checkbox")) return;
  if (auto style = package::attr_unqualified(shape, "style")) {
    std::string compact;
    // Spaces are dropped so "visibility: hidden" matches as well.
    for (char c : *style) {
      if (c != ' ') compact.push_back(c);
    }
    if (compact.find("visibility:hidden") != std::string::npos) return;
  }
  const XmlElement* anchor_element = package::child(*data, excel_ns, "Anchor");
  std::optional<Anchor> anchor;
  if (anchor_element) anchor = parse_anchor(package::text_content(*anchor_element));
  if (!anchor) {
    log::debug(controls_log_target, "skipping a checkbox with no readable anchor");
    return;
  }
  bool checked = false;
  // No Checked element means unchecked; a trimmed 1 or 0 sets the state, and any other value drops
  // the checkbox.
  if (const XmlElement* state = package::child(*data, excel_ns, "Checked")) {
    const std::string text = package::text_content(*state);
    const std::string_view trimmed = utf8::trim_white_space(text);
    if (trimmed == "1") {
      checked = true;
    } else if (trimmed != "0") {
      return;
    }
  }
  std::string label;
  if (const XmlElement* box = package::child(shape, vml_ns, "textbox")) {
    // A shape with no textbox gets an empty label.
    label = std::string(utf8::trim_white_space(collapse_whitespace(clean_text(package::text_content(*box)))));
  }
  // Checkboxes on one cell accumulate in order rather than replacing each other.
  cells.checkboxes[cell_key(anchor->row, anchor->column)].push_back(SheetCheckbox{std::move(label), checked});
}

}  // namespace

Result<void> read_sheet_checkboxes(package::Archive& archive, const std::string& sheet_part, SheetCells& cells) {
  auto rels = package::read_relationships(archive, sheet_rels_path(sheet_part));
  if (!rels) return std::unexpected(rels.error());
  // The set reads each drawing once even when several relationships name it, in sorted path order.
  std::set<std::string> drawings;
  for (const auto& [id, rel] : rels->all()) {
    if (rel.external || rel.rel_type != vml_drawing_rel_type) continue;
    auto target = package::resolve_part_reference(sheet_part, rel.target);
    if (target && !target->path.empty()) drawings.insert(target->path);
  }
  for (const std::string& drawing : drawings) {
    // A read error aborts the whole scan, while a drawing that comes back empty is skipped.
    auto parsed = package::parse_optional_part(archive, drawing);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) continue;
    for (const auto& node : package::descendants((*parsed)->root())) {
      const XmlElement* element = node.element();
      // Every VML shape is examined, however deeply nested.
      if (element && element->ns && *element->ns == vml_ns && element->name == "shape") read_shape(*element, cells);
    }
  }
  return {};
}

}  // namespace ondrel::formats::sheet

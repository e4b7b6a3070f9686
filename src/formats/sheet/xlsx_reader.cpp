// SpreadsheetML (XLSX, XLSM) workbooks: workbook part, shared strings, styles, then every
// visible sheet into a cell store and a table.

#include <algorithm>
#include <map>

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

constexpr std::string_view x_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view r_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool is_x(const XmlElement& element, std::string_view name) {
  return element.ns && *element.ns == x_ns && element.name == name;
}

template <class Visit>
void for_each_child(const XmlElement& parent, std::string_view name, Visit&& visit) {
  for (const auto& node : parent.children) {
    const XmlElement* element = node.element();
    if (element && is_x(*element, name)) visit(*element);
  }
}

const XmlElement* first_child(const XmlElement& parent, std::string_view name) { return package::child(parent, x_ns, name); }

std::string_view attribute(const XmlElement& element, std::string_view name) {
  return package::attr_unqualified(element, name).value_or(std::string_view());
}

// The text of t children and of the first t of every rich-text run; phonetic runs add nothing.
std::string string_item_text(const XmlElement& item) {
  std::string text;
  for (const auto& node : item.children) {
    const XmlElement* element = node.element();
    if (!element) continue;
    if (is_x(*element, "t")) {
      text += package::text_content(*element);
    } else if (is_x(*element, "r")) {
      if (const XmlElement* t = first_child(*element, "t")) text += package::text_content(*t);
    }
  }
  return text;
}

std::string rels_path_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

struct WorkbookState {
  bool date1904 = false;
  std::vector<std::string> shared_strings;
  std::vector<NumberFormatSlot> slots;
};

struct SheetEntry {
  std::string name;
  std::string part;
};

Result<void> read_shared_strings(package::Archive& archive, const std::string& part, WorkbookState& state) {
  auto parsed = package::parse_optional_part(archive, part);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return {};
  const XmlElement* root = (*parsed)->document_element();
  if (!root || !is_x(*root, "sst")) return {};
  for_each_child(*root, "si", [&](const XmlElement& si) { state.shared_strings.push_back(clean_text(string_item_text(si))); });
  return {};
}

Result<void> read_styles(package::Archive& archive, const std::string& part, WorkbookState& state) {
  auto parsed = package::parse_optional_part(archive, part);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return {};
  const XmlElement& root = (*parsed)->root();
  std::map<std::uint32_t, std::string> custom;
  const XmlElement* cell_xfs = nullptr;
  for (const auto& node : package::descendants(root)) {
    const XmlElement* element = node.element();
    if (!element) continue;
    if (is_x(*element, "numFmts")) {
      for_each_child(*element, "numFmt", [&](const XmlElement& fmt) {
        auto id = parse_u32(attribute(fmt, "numFmtId"));
        auto code = package::attr_unqualified(fmt, "formatCode");
        if (id && code) custom[*id] = std::string(*code);
      });
    } else if (!cell_xfs && is_x(*element, "cellXfs")) {
      cell_xfs = element;
    }
  }
  if (!cell_xfs) return {};
  std::vector<std::uint32_t> ids;
  for_each_child(*cell_xfs, "xf", [&](const XmlElement& xf) { ids.push_back(parse_u32(attribute(xf, "numFmtId")).value_or(0)); });
  state.slots = resolve_format_slots(ids, custom);
  return {};
}

std::string cell_display_text(const XmlElement& cell, const NumberFormatSlot& slot, const WorkbookState& state) {
  std::string_view type = package::attr_unqualified(cell, "t").value_or("n");
  const XmlElement* value_element = first_child(cell, "v");
  const std::string value = value_element ? package::text_content(*value_element) : std::string();
  if (type == "inlineStr") {
    const XmlElement* is = first_child(cell, "is");
    return format_text_cell(slot, clean_text(is ? string_item_text(*is) : std::string()));
  }
  if (type == "str") return format_text_cell(slot, clean_text(value));
  if (type == "d" || type == "e") return clean_text(value);
  const std::string_view trimmed = utf8::trim_white_space(value);
  if (type == "b") {
    if (trimmed == "true" || trimmed == "1") return "TRUE";
    if (trimmed == "false" || trimmed == "0") return "FALSE";
    return {};
  }
  if (type == "s") {
    auto index = parse_u64(trimmed);
    if (index && *index < state.shared_strings.size()) return format_text_cell(slot, state.shared_strings[*index]);
    log::debug(xlsx_log_target, "shared string index {} out of range", value);
    return {};
  }
  if (trimmed.empty()) return {};
  auto number = parse_cell_number(trimmed);
  if (!number) {
    log::debug(xlsx_log_target, "unparseable numeric cell value {}", trimmed);
    return {};
  }
  return format_number_cell(slot, *number, state.date1904);
}

void read_sheet_cells(const XmlElement& worksheet, const WorkbookState& state, SheetCells& store) {
  for_each_child(worksheet, "cols", [&](const XmlElement& cols) {
    for_each_child(cols, "col", [&](const XmlElement& col) {
      if (!parse_bool_attribute(attribute(col, "hidden"))) return;
      auto min = parse_u32(attribute(col, "min"));
      auto max = parse_u32(attribute(col, "max"));
      if (!min || !max || *min < 1 || *min > *max) return;
      store.hidden_column_ranges.emplace_back(*min - 1, std::min<std::uint32_t>(*max - 1, sheet_columns - 1));
    });
  });

  std::uint64_t next_row = 0;
  for_each_child(worksheet, "sheetData", [&](const XmlElement& sheet_data) {
    for_each_child(sheet_data, "row", [&](const XmlElement& row) {
      auto r = parse_u32(attribute(row, "r"));
      const std::uint64_t index = (r && *r != 0) ? *r - 1 : next_row;
      if (index >= sheet_rows) return;
      const auto row_index = static_cast<std::uint32_t>(index);
      if (parse_bool_attribute(attribute(row, "hidden"))) store.hidden_rows.insert(row_index);
      next_row = index + 1;
      std::uint64_t next_column = 0;
      for_each_child(row, "c", [&](const XmlElement& cell) {
        std::uint64_t cell_row = row_index;
        std::uint64_t cell_column = next_column;
        if (auto reference = package::attr_unqualified(cell, "r")) {
          auto parsed = parse_cell_ref(*reference);
          if (!parsed) return;
          cell_row = parsed->row;
          cell_column = parsed->column;
        }
        next_column = cell_column + 1;
        if (cell_row >= sheet_rows || cell_column >= sheet_columns) return;
        auto style = parse_u64(attribute(cell, "s")).value_or(0);
        static const NumberFormatSlot general;
        const NumberFormatSlot& slot = style < state.slots.size() ? state.slots[style] : general;
        set_cell_text(store, static_cast<std::uint32_t>(cell_row), static_cast<std::uint32_t>(cell_column),
                      cell_display_text(cell, slot, state));
      });
    });
  });

  for_each_child(worksheet, "mergeCells", [&](const XmlElement& merge_cells) {
    for_each_child(merge_cells, "mergeCell", [&](const XmlElement& merge) {
      auto ref = package::attr_unqualified(merge, "ref");
      if (!ref) return;
      const std::size_t colon = ref->find(':');
      std::string_view first = utf8::trim_white_space(ref->substr(0, colon));
      std::string_view second = colon == std::string_view::npos ? first : utf8::trim_white_space(ref->substr(colon + 1));
      auto a = parse_cell_ref(first);
      auto b = parse_cell_ref(second);
      if (!a || !b) {
        log::debug(xlsx_log_target, "skipping unparseable merge reference");
        return;
      }
      if (a->row == b->row && a->column == b->column) return;
      store.merges.push_back(MergeRegion{std::min(a->row, b->row), std::min(a->column, b->column),
                                         std::max(a->row, b->row), std::max(a->column, b->column)});
    });
  });
}

}  // namespace

Result<model::Document> read_xlsx(package::Archive& archive, const std::string& main_part) {
  auto workbook = package::parse_required_part(archive, main_part);
  if (!workbook) return std::unexpected(workbook.error());
  const XmlElement* root = workbook->document_element();
  if (!root || !is_x(*root, "workbook")) return std::unexpected(malformed("main part is not a workbook"));

  auto rels = package::read_relationships(archive, rels_path_of(main_part));
  if (!rels) return std::unexpected(rels.error());

  WorkbookState state;
  if (const XmlElement* pr = package::find_descendant(*root, x_ns, "workbookPr")) {
    state.date1904 = parse_bool_attribute(attribute(*pr, "date1904"));
  }
  if (auto r = read_shared_strings(archive, find_workbook_part(*rels, main_part, shared_strings_rel_type, "sharedStrings.xml"), state);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = read_styles(archive, find_workbook_part(*rels, main_part, styles_rel_type, "styles.xml"), state); !r) {
    return std::unexpected(r.error());
  }

  std::vector<SheetEntry> sheets;
  if (const XmlElement* list = package::find_descendant(*root, x_ns, "sheets")) {
    for_each_child(*list, "sheet", [&](const XmlElement& sheet) {
      auto sheet_state = package::attr_unqualified(sheet, "state");
      if (sheet_state && (*sheet_state == "hidden" || *sheet_state == "veryHidden")) return;
      std::string name(attribute(sheet, "name"));
      auto id = package::attr_ns(sheet, r_ns, "id");
      const package::Relationship* rel = id ? rels->find(*id) : nullptr;
      if (!rel || rel->external) {
        log::warn(xlsx_log_target, "skipping sheet {} with no worksheet relationship", name);
        return;
      }
      auto target = package::resolve_part_reference(main_part, rel->target);
      if (!target) {
        log::warn(xlsx_log_target, "skipping sheet {} with unresolvable target: {}", name, target.error());
        return;
      }
      sheets.push_back({std::move(name), target->path});
    });
  }

  model::Document document;
  std::uint64_t grid_slots_used = 0;
  std::size_t unreadable = 0;
  // A sheet part listed twice is parsed once; its store is copied for the second listing.
  std::map<std::string, std::optional<SheetCells>> parsed_sheets;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const SheetEntry& sheet = sheets[i];
    auto cached = parsed_sheets.find(sheet.part);
    if (cached == parsed_sheets.end()) {
      std::optional<SheetCells> store;
      auto parsed = package::parse_optional_part(archive, sheet.part);
      if (!parsed) return std::unexpected(parsed.error());
      const XmlElement* worksheet = *parsed ? (*parsed)->document_element() : nullptr;
      if (worksheet && is_x(*worksheet, "worksheet")) {
        store.emplace();
        read_sheet_cells(*worksheet, state, *store);
        parsed->reset();
        if (auto boxes = read_sheet_checkboxes(archive, sheet.part, *store); !boxes) return std::unexpected(boxes.error());
      }
      cached = parsed_sheets.emplace(sheet.part, std::move(store)).first;
    }
    if (!cached->second) {
      log::warn(xlsx_log_target, "skipping unreadable sheet {}", sheet.name);
      ++unreadable;
      continue;
    }
    const bool used_later = std::any_of(sheets.begin() + static_cast<std::ptrdiff_t>(i) + 1, sheets.end(),
                                        [&](const SheetEntry& later) { return later.part == sheet.part; });
    SheetCells store = used_later ? *cached->second : std::move(*cached->second);
    auto table = build_sheet_grid(std::move(store), grid_slots_used);
    if (!table) return std::unexpected(table.error());
    append_sheet_blocks(document.blocks, std::move(*table), sheet.name, sheets.size() > 1);
  }
  if (!sheets.empty() && unreadable == sheets.size()) {
    return std::unexpected(malformed("no sheet in the workbook could be read"));
  }
  return document;
}

}  // namespace ondrel::formats::sheet

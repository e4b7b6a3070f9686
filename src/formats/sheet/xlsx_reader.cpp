// SpreadsheetML (XLSX, XLSM) workbooks: workbook part, shared strings, styles, then every
// visible sheet into a cell store and a table.

#include <algorithm>
#include <map>

#include "formats/sheet/sheet_grid.h"
#include "formats/sheet/workbook.h"
#include "formats/sheet/xlsx_sheet.h"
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

// The transitional SpreadsheetML namespace; is_x compares only against this URI, so the workbook,
// shared strings and styles elements are recognised only in it.
constexpr std::string_view x_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view r_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// An element with no namespace never matches, even when its local name does.
bool is_x(const XmlElement& element, std::string_view name) {
  return element.ns && *element.ns == x_ns && element.name == name;
}

// Walks direct children only, in document order, skipping non-element nodes and any element that
// is outside x_ns or has another name.
template <class Visit>
void for_each_child(const XmlElement& parent, std::string_view name, Visit&& visit) {
  for (const auto& node : parent.children) {
    const XmlElement* element = node.element();
    if (element && is_x(*element, name)) visit(*element);
  }
}

const XmlElement* first_child(const XmlElement& parent, std::string_view name) { return package::child(parent, x_ns, name); }

// A missing attribute and an empty one both give an empty view; where absence matters, read_styles
// calls attr_unqualified itself.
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

// For "xl/workbook.xml" this gives "xl/_rels/workbook.xml.rels"; for a bare "workbook.xml" it
// gives "_rels/workbook.xml.rels".
std::string rels_path_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// One visible sheet: its display name and the resolved path of its worksheet part. Two entries can
// name the same part.
struct SheetEntry {
  std::string name;
  std::string part;
};

// A missing part, or a root that is not sst, leaves shared_strings empty and still succeeds. Each
// si pushes exactly one entry, even an empty one, so the positions stay in line with the indices
// that t='s' cells hold.
Result<void> read_shared_strings(package::Archive& archive, const std::string& part, XlsxBook& state) {
  auto parsed = package::parse_optional_part(archive, part);
  if (!parsed) return std::unexpected(parsed.error());
  if (!*parsed) return {};
  const XmlElement* root = (*parsed)->document_element();
  if (!root || !is_x(*root, "sst")) return {};
  for_each_child(*root, "si", [&](const XmlElement& si) { state.shared_strings.push_back(clean_text(string_item_text(si))); });
  return {};
}

// Custom numFmt codes are gathered from anywhere in the tree, but only the first cellXfs is used.
// Without a cellXfs, slots is left as it was, and every cell then falls back to General in the
// sheet scanner.
Result<void> read_styles(package::Archive& archive, const std::string& part, XlsxBook& state) {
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
        // An entry without both a parseable id and a formatCode is dropped; a repeated id keeps
        // the last code, because the map assignment overwrites.
        if (id && code) custom[*id] = std::string(*code);
      });
    } else if (!cell_xfs && is_x(*element, "cellXfs")) {
      cell_xfs = element;
    }
  }
  if (!cell_xfs) return {};
  std::vector<std::uint32_t> ids;
  // An xf's position is the cell's s index. For example, <xf numFmtId='0'/><xf numFmtId='14'/>
  // gives ids {0, 14}, so s='1' uses format 14; a missing or unparseable id counts as 0.
  for_each_child(*cell_xfs, "xf", [&](const XmlElement& xf) { ids.push_back(parse_u32(attribute(xf, "numFmtId")).value_or(0)); });
  state.slots = resolve_format_slots(ids, custom);
  return {};
}

}  // namespace

// Shared strings and styles must be in state before any sheet is scanned, because read_xlsx_sheet
// formats each cell as it reads it. An error from any part fails the whole read, while missing or
// unreadable sheets only log a warning.
Result<model::Document> read_xlsx(package::Archive& archive, const std::string& main_part) {
  auto workbook = package::parse_required_part(archive, main_part);
  if (!workbook) return std::unexpected(workbook.error());
  const XmlElement* root = workbook->document_element();
  if (!root || !is_x(*root, "workbook")) return std::unexpected(malformed("main part is not a workbook"));

  auto rels = package::read_relationships(archive, rels_path_of(main_part));
  if (!rels) return std::unexpected(rels.error());

  XlsxBook state;
  // find_descendant searches the whole tree, and only the first workbookPr it finds is read.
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
  // Hidden and veryHidden sheets are dropped before any part is read. A sheet without r:id, with
  // an unknown id or with an external target is warned about and left out of sheets, so it never
  // counts as unreadable.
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
  RepeatedText repeated;
  std::size_t unreadable = 0;
  // A sheet part listed twice is parsed once; its store is copied for the second listing.
  std::map<std::string, std::optional<SheetCells>> parsed_sheets;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const SheetEntry& sheet = sheets[i];
    auto cached = parsed_sheets.find(sheet.part);
    if (cached == parsed_sheets.end()) {
      std::optional<SheetCells> store;
      // A missing part leaves store empty. The empty store is cached too, so every later listing
      // of that part is skipped without reading it again.
      auto bytes = package::read_optional_part(archive, sheet.part);
      if (!bytes) return std::unexpected(bytes.error());
      if (*bytes) {
        auto read = read_xlsx_sheet(as_chars(***bytes), state, repeated);
        if (!read) return std::unexpected(read.error());
        store = std::move(*read);
      }
      if (store) {
        // Checkboxes are added only to a sheet whose part parsed as a worksheet.
        if (auto boxes = read_sheet_checkboxes(archive, sheet.part, *store); !boxes) return std::unexpected(boxes.error());
      }
      // The sheet's cells are in the store now; its XML, often the bulk of the workbook, goes.
      package::forget_entry(archive, sheet.part);
      // cached now points at the new entry, so the code below handles first and later listings the
      // same way.
      cached = parsed_sheets.emplace(sheet.part, std::move(store)).first;
    }
    if (!cached->second) {
      log::warn(xlsx_log_target, "skipping unreadable sheet {}", sheet.name);
      ++unreadable;
      continue;
    }
    // Decides whether this listing may move the cached store. If the same part is listed again
    // further on, the cache must stay whole and is copied; the last listing moves it out. For
    // parts [p, p, p], the first two listings copy and the third moves.
    const bool used_later = std::any_of(sheets.begin() + static_cast<std::ptrdiff_t>(i) + 1, sheets.end(),
                                        [&](const SheetEntry& later) { return later.part == sheet.part; });
    if (used_later) {
      // Every listing that has a later duplicate is charged to the workbook's RepeatedText before
      // its copy is made, so n listings of one part are charged n−1 times.
      if (auto charged = repeated.charge_sheet_again(*cached->second); !charged) return std::unexpected(charged.error());
    }
    SheetCells store = used_later ? *cached->second : std::move(*cached->second);
    // The same grid_slots_used counter is passed for every sheet of the workbook.
    auto table = build_sheet_grid(std::move(store), grid_slots_used);
    if (!table) return std::unexpected(table.error());
    // Headings are used when more than one sheet survived the filtering above, counting unreadable
    // ones. So two listed sheets with one unreadable still give the readable one a heading.
    append_sheet_blocks(document.blocks, std::move(*table), sheet.name, sheets.size() > 1);
  }
  // An error only when every listed sheet was unreadable; a workbook with no visible sheet returns
  // an empty document.
  if (!sheets.empty() && unreadable == sheets.size()) {
    return std::unexpected(malformed("no sheet in the workbook could be read"));
  }
  return document;
}

}  // namespace ondrel::formats::sheet

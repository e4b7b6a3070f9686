/*
 * Turns parsed structure elements into lookups keyed by page number. resolve_role follows /RoleMap
 * links to a standard type or a custom name; build_mcid_roles records, per page, which role owns
 * each marked-content id; collect_tagged_tables turns Table elements into rows of cells listing
 * their content ids. Both use a PageNumbers map built from the page list and drop any id whose
 * page is unset or not in that list. read_structure_info joins these with the outline.
 */
#include <fmt/format.h>

#include "loader/objects.h"
#include "loader/struct_names.h"
#include "log/log.h"
#include "structure/structure_tree.h"

namespace pagewright::structure {

namespace {

// Role-map chains end here, which also stops cycles in the map.
constexpr int kMaxRoleLookups = 8;

using PageNumbers = std::map<objects::ObjId, uint32_t>;

PageNumbers page_numbers(const PageList& pages) {
  PageNumbers out;
  // Inverts the page list to object id to page number; emplace keeps the first number for a
  // repeated id.
  for (const auto& [number, id] : pages) out.emplace(id, number);
  return out;
}

void collect_roles(const StructElement& element, const PageNumbers& pages, McidRoles& out) {
  for (const McidRef& ref : element.mcids) {
    if (!ref.page_ref) continue;
    auto page = pages.find(*ref.page_ref);
    if (page == pages.end()) continue;
    // insert_or_assign lets a later claim win: an element's own MCIDs come before its children's,
    // so for the same MCID a child's role replaces its parent's.
    out[page->second].insert_or_assign(ref.mcid, element.role);
  }
  for (const StructElement& child : element.children) collect_roles(child, pages, out);
}

void cell_mcids(const StructElement& element, const PageNumbers& pages, TaggedCell& cell) {
  for (const McidRef& ref : element.mcids) {
    if (!ref.page_ref) continue;
    auto page = pages.find(*ref.page_ref);
    if (page != pages.end()) cell.mcids.emplace_back(ref.mcid, page->second);
  }
  // Own MCIDs first, then each child's depth-first: a TD with /K [<< /S /P /K 4 >> 5] lists 5
  // before 4.
  for (const StructElement& child : element.children) cell_mcids(child, pages, cell);
}

void gather_rows(const StructElement& element, const PageNumbers& pages, TaggedTable& rows) {
  for (const StructElement& child : element.children) {
    switch (child.role.type) {
      // Row groups are looked through; any other wrapper, such as a Div, hides the rows inside it.
      case StructType::THead:
      case StructType::TBody:
      case StructType::TFoot:
        gather_rows(child, pages, rows);
        break;
      case StructType::TR: {
        std::vector<TaggedCell> row;
        for (const StructElement& cell_element : child.children) {
          // Only TH and TD kids become cells; a TR with none still adds an empty row.
          if (cell_element.role.type != StructType::TH && cell_element.role.type != StructType::TD) continue;
          TaggedCell cell;
          cell.header = cell_element.role.type == StructType::TH;
          cell_mcids(cell_element, pages, cell);
          row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
        break;
      }
      default:
        break;
    }
  }
}

void find_tables(const StructElement& element, const PageNumbers& pages, std::vector<TaggedTable>& out) {
  if (element.role.type == StructType::Table) {
    TaggedTable rows;
    gather_rows(element, pages, rows);
    bool any_cell = false;
    for (const auto& row : rows) any_cell |= !row.empty();
    // A table needs two rows and at least one cell, so two empty TRs fail; returning here means
    // tables nested inside a table are not looked for.
    if (rows.size() >= 2 && any_cell) out.push_back(std::move(rows));
    return;
  }
  for (const StructElement& child : element.children) find_tables(child, pages, out);
}

size_t count_mcid_refs(const std::vector<StructElement>& elements) {
  size_t n = 0;
  for (const StructElement& e : elements) n += e.mcids.size() + count_mcid_refs(e.children);
  return n;
}

}  // namespace

std::optional<StructType> standard_type(std::string_view name) {
  const auto& names = loader::kStandardStructureTypes;
  for (size_t i = 0; i < names.size(); ++i) {
    // The enum value is the name's index in kStandardStructureTypes, so the enum must follow that
    // list's order.
    if (names[i] == name) return static_cast<StructType>(i);
  }
  return std::nullopt;
}

StructRole resolve_role(const std::string& name, const RoleMap& role_map) {
  std::string current = name;
  for (int lookups = 0;;) {
    // Standard names are tested first, so the role map never remaps them.
    if (auto type = standard_type(current)) return StructRole::standard(*type);
    auto mapped = role_map.find(current);
    // An unmapped custom name ends the chain with that name: X mapped to Y gives Y.
    if (mapped == role_map.end()) return StructRole::other_name(current);
    // Eight map steps give up with the original name: C1 through C7 to TD takes seven and
    // resolves, while D1 through D8 to TD needs an eighth and stays D1.
    if (++lookups >= kMaxRoleLookups) return StructRole::other_name(name);
    current = mapped->second;
  }
}

McidRoles build_mcid_roles(const std::vector<StructElement>& elements, const PageList& pages) {
  McidRoles out;
  PageNumbers numbers = page_numbers(pages);
  for (const StructElement& e : elements) collect_roles(e, numbers, out);
  return out;
}

std::vector<TaggedTable> collect_tagged_tables(const std::vector<StructElement>& elements, const PageList& pages) {
  std::vector<TaggedTable> out;
  PageNumbers numbers = page_numbers(pages);
  for (const StructElement& e : elements) find_tables(e, numbers, out);
  return out;
}

StructureInfo read_structure_info(PdfDocument& doc) {
  StructureInfo info;
  info.outline = read_outline(doc);
  auto elements = parse_structure_tree(doc);
  if (!elements) return info;
  PageList pages;
  try {
    const auto& handles = objects::pages(doc);
    for (size_t i = 0; i < handles.size(); ++i) {
      // Numbers follow position in the page list, so a page without a reference id is skipped but
      // still uses up its number.
      if (auto id = objects::reference_id(handles[i])) pages.emplace_back(static_cast<uint32_t>(i + 1), *id);
    }
  } catch (const std::exception&) {
    return info;
  }
  McidRoles roles = build_mcid_roles(*elements, pages);
  info.tagged_tables = collect_tagged_tables(*elements, pages);
  // mcid_roles stays unset when no MCID had a listed page; tagged_tables is stored either way.
  if (!roles.empty()) {
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, "pagewright",
                 fmt::format("structure tree: {} pages with MCID roles, {} total MCIDs, {} tagged tables",
                             roles.size(), count_mcid_refs(*elements), info.tagged_tables.size()));
    info.mcid_roles = std::move(roles);
  }
  return info;
}

}  // namespace pagewright::structure

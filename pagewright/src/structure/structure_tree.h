#pragma once
// The tagged structure of a document reduced to what layout needs: the role of every
// marked-content sequence by page and MCID, and the tables the tags declare.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/document.h"
#include "loader/object_id.h"
#include "structure/outline.h"

namespace pagewright::structure {

// The standard structure types in their fixed order, then Other for any other name.
enum class StructType : uint8_t {
  Document, Part, Art, Sect, Div, BlockQuote, Caption, TOC, TOCI, Index, NonStruct, Private,
  H, H1, H2, H3, H4, H5, H6, P, L, LI, Lbl, LBody, Table, TR, TH, TD, THead, TBody, TFoot,
  Span, Quote, Note, Reference, BibEntry, Code, Link, Annot, Figure, Formula, Form, Ruby, RB, RT,
  RP, Warichu, WT, WP, Other
};

struct StructRole {
  StructType type = StructType::Other;
  // The structure type name that maps to no standard one; empty for standard types.
  std::string other;

  static StructRole standard(StructType t) { return {t, {}}; }
  static StructRole other_name(std::string name) { return {StructType::Other, std::move(name)}; }
  bool operator==(const StructRole&) const = default;
};

// The standard type of that exact (case-sensitive) name.
std::optional<StructType> standard_type(std::string_view name);

struct McidRef {
  int64_t mcid = 0;
  std::optional<objects::ObjId> page_ref;
  bool operator==(const McidRef&) const = default;
};

struct StructElement {
  StructRole role;
  std::vector<McidRef> mcids;
  std::vector<StructElement> children;
};

struct TaggedCell {
  std::vector<std::pair<int64_t, uint32_t>> mcids;  // (MCID, page number)
  bool header = false;
  bool operator==(const TaggedCell&) const = default;
};
using TaggedTable = std::vector<std::vector<TaggedCell>>;

using McidRoles = std::map<uint32_t, std::map<int64_t, StructRole>>;

struct StructureInfo {
  std::vector<TaggedTable> tagged_tables;
  // Absent when no MCID could be placed on a page; every inner map is non-empty.
  std::optional<McidRoles> mcid_roles;
  // The bookmarks, tagged document or not.
  std::vector<OutlineEntry> outline;
};

// (page number from 1, page object), page-tree order.
using PageList = std::vector<std::pair<uint32_t, objects::ObjId>>;

using RoleMap = std::map<std::string, std::string>;

// The walk's limits; running into one keeps what was read and logs one warning.
inline constexpr uint64_t kNodeBudget = 500'000;
inline constexpr uint64_t kTraversalBudget = 2'000'000;
inline constexpr int kMaxDepth = 64;

// The top-level elements; none without a catalog, a dictionary /StructTreeRoot or any element.
std::optional<std::vector<StructElement>> parse_structure_tree(PdfDocument& doc);
StructRole resolve_role(const std::string& name, const RoleMap& role_map);
McidRoles build_mcid_roles(const std::vector<StructElement>& elements, const PageList& pages);
std::vector<TaggedTable> collect_tagged_tables(const std::vector<StructElement>& elements, const PageList& pages);
// Parse, roles and tables in one: the record the later stages read.
StructureInfo read_structure_info(PdfDocument& doc);

}  // namespace pagewright::structure

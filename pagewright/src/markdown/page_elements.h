#pragma once
// The tagged role of a line, and tables and image placeholders placed among a page's lines.

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "markdown/blocks.h"

namespace pagewright::markdown {

// The first role of the line's tagged items that is not a grouping role (Div, Sect, Span...).
std::optional<structure::StructRole> line_struct_role(const TextLine& line, const structure::McidRoles* roles);
// H and H1 give 1, H2 to H6 their number; other roles none.
std::optional<int> heading_role_level(structure::StructType type);
// Lists, tables, captions, quotes, notes, code, formulas and forms: never headings.
bool is_non_heading_role(structure::StructType type);

enum class ElementKind : uint8_t { Table = 0, Image = 1 };

struct PageElement {
  size_t index = 0;  // position in the page's block list of its kind
  ElementKind kind = ElementKind::Table;
  const PlacedBlock* block = nullptr;
};

using ElementsByPage = std::map<uint32_t, std::vector<PageElement>>;

// Written elements by (page, index), one set per kind.
struct WrittenElements {
  std::set<std::pair<uint32_t, size_t>> tables;
  std::set<std::pair<uint32_t, size_t>> images;

  bool contains(uint32_t page, const PageElement& e) const;
  void insert(uint32_t page, const PageElement& e);
};

// On a chart-split page: above the chart band, beside it, below it; left of the gutter before
// right of it; top to bottom. Elsewhere tables before images in the order they were made.
std::strong_ordering page_block_order(const PageElement& a, const PageElement& b);
std::vector<PageElement> collect_page_blocks(uint32_t page, const BlockMap& table_blocks, const BlockMap& image_blocks);
// Writes the page's elements not written yet, closing an open paragraph first.
void flush_page_blocks(uint32_t page, const ElementsByPage& elements, WrittenElements& written, std::string& out,
                       bool& pending);

// "\n", the block's text and a blank line.
void write_element(std::string& out, const PlacedBlock& block);

// Zone of a y against a chart split's band: 0 above, 1 beside, 2 below.
int chart_zone(const ChartSplit& split, float y);

}  // namespace pagewright::markdown

/*
 * Supports tagged-structure roles and the placing of table and image blocks in a page's Markdown.
 * heading_role_level and is_non_heading_role classify structure types, and line_struct_role reads
 * a line's role from its items' marked-content ids. collect_page_blocks gathers a page's placed
 * blocks in page_block_order. flush_page_blocks writes each block not yet recorded in
 * WrittenElements and records it, so that no block is written twice.
 */
#include "markdown/page_elements.h"

#include <algorithm>
#include <cmath>

#include "types/numeric.h"

namespace pagewright::markdown {

namespace {

using structure::StructType;

// Grouping types carry no role of their own, so line_struct_role looks past them.
bool is_grouping(StructType t) {
  switch (t) {
    case StructType::Document:
    case StructType::Part:
    case StructType::Art:
    case StructType::Sect:
    case StructType::Div:
    case StructType::NonStruct:
    case StructType::Private:
    case StructType::Span:
      return true;
    default:
      return false;
  }
}

// max/min over the band where a NaN operand gives y0.
float band_max(float y0, float y1) { return std::isnan(y0) || std::isnan(y1) ? y0 : std::max(y0, y1); }
float band_min(float y0, float y1) { return std::isnan(y0) || std::isnan(y1) ? y0 : std::min(y0, y1); }

// Compares through total_order_key, giving the strong ordering that page_block_order returns.
std::strong_ordering total_cmp(float a, float b) { return total_order_key(a) <=> total_order_key(b); }

}  // namespace

// H and H1 both give level 1.
std::optional<int> heading_role_level(StructType t) {
  switch (t) {
    case StructType::H:
    case StructType::H1:
      return 1;
    case StructType::H2:
      return 2;
    case StructType::H3:
      return 3;
    case StructType::H4:
      return 4;
    case StructType::H5:
      return 5;
    case StructType::H6:
      return 6;
    default:
      return std::nullopt;
  }
}

bool is_non_heading_role(StructType t) {
  switch (t) {
    case StructType::BlockQuote:
    case StructType::Caption:
    case StructType::TOC:
    case StructType::TOCI:
    case StructType::Index:
    case StructType::L:
    case StructType::LI:
    case StructType::Lbl:
    case StructType::LBody:
    case StructType::Table:
    case StructType::TR:
    case StructType::TH:
    case StructType::TD:
    case StructType::THead:
    case StructType::TBody:
    case StructType::TFoot:
    case StructType::Quote:
    case StructType::Note:
    case StructType::Reference:
    case StructType::BibEntry:
    case StructType::Code:
    case StructType::Formula:
    case StructType::Form:
      return true;
    default:
      return false;
  }
}

// The first item whose mcid has a known role that is not a grouping type decides the result. Items
// with no mcid, or with an unknown one, are skipped.
std::optional<structure::StructRole> line_struct_role(const TextLine& line, const structure::McidRoles* roles) {
  if (!roles || roles->empty()) return std::nullopt;
  auto page = roles->find(line.page);
  if (page == roles->end()) return std::nullopt;
  for (const TextItem& item : line.items) {
    if (!item.mcid) continue;
    auto role = page->second.find(*item.mcid);
    if (role == page->second.end() || is_grouping(role->second.type)) continue;
    return role->second;
  }
  return std::nullopt;
}

bool WrittenElements::contains(uint32_t page, const PageElement& e) const {
  // Tables and images are tracked apart because each index counts within its own kind on a page.
  const auto& set = e.kind == ElementKind::Table ? tables : images;
  return set.contains({page, e.index});
}

void WrittenElements::insert(uint32_t page, const PageElement& e) {
  (e.kind == ElementKind::Table ? tables : images).insert({page, e.index});
}

void write_element(std::string& out, const PlacedBlock& block) {
  out += "\n";
  out += block.markdown;
  // A blank line ends the block: text or a table right after a table's rows would be read as
  // more rows.
  out += "\n\n";
}

// Zone 0 is above the box, 2 below it and 1 within 8 units of its band. For a box from y 100 to
// 300, y 305 gives 1, y 310 gives 0 and y 90 gives 2.
int chart_zone(const ChartSplit& split, float y) {
  float hi = band_max(split.box.y0, split.box.y1) + 8.0f;
  float lo = band_min(split.box.y0, split.box.y1) - 8.0f;
  if (y > hi) return 0;
  if (y < lo) return 2;
  return 1;
}

// When both blocks are split by a chart, they are ordered by zone. Outside the middle zone, blocks
// left of split_x come before those right of it. Then higher y comes first, then smaller x. All
// other cases, and ties, fall back to kind and then index.
std::strong_ordering page_block_order(const PageElement& a, const PageElement& b) {
  const PlacedBlock& ba = *a.block;
  const PlacedBlock& bb = *b.block;
  if (ba.chart_split && bb.chart_split) {
    int za = chart_zone(*ba.chart_split, ba.y), zb = chart_zone(*bb.chart_split, bb.y);
    if (za != zb) return za <=> zb;
    // A block counts as on the right when it starts at or past split_x; in the middle zone this
    // test does not apply.
    bool ra = za != 1 && ba.chart_split->split_x <= ba.x;
    bool rb = zb != 1 && bb.chart_split->split_x <= bb.x;
    if (ra != rb) return ra ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = total_cmp(bb.y, ba.y); c != 0) return c;
    if (auto c = total_cmp(ba.x, bb.x); c != 0) return c;
  }
  if (a.kind != b.kind) return a.kind <=> b.kind;
  return a.index <=> b.index;
}

std::vector<PageElement> collect_page_blocks(uint32_t page, const BlockMap& table_blocks,
                                             const BlockMap& image_blocks) {
  std::vector<PageElement> out;
  auto take = [&](const BlockMap& blocks, ElementKind kind) {
    auto it = blocks.find(page);
    if (it == blocks.end()) return;
    // Elements point into the vectors of the BlockMap. The map must outlive the returned elements
    // and stay unchanged while they are used.
    for (size_t i = 0; i < it->second.size(); ++i) out.push_back({i, kind, &it->second[i]});
  };
  take(table_blocks, ElementKind::Table);
  take(image_blocks, ElementKind::Image);
  // A stable sort keeps tables before images, each in map order, whenever page_block_order calls
  // two blocks equal.
  std::stable_sort(out.begin(), out.end(), [](const PageElement& a, const PageElement& b) {
    return page_block_order(a, b) == std::strong_ordering::less;
  });
  return out;
}

// When pending is set, a paragraph break goes before the first block written and pending is
// cleared. If nothing is written, pending stays as it was.
void flush_page_blocks(uint32_t page, const ElementsByPage& elements, WrittenElements& written, std::string& out,
                       bool& pending) {
  auto it = elements.find(page);
  if (it == elements.end()) return;
  for (const PageElement& e : it->second) {
    if (written.contains(page, e)) continue;
    if (pending) {
      out += "\n\n";
      pending = false;
    }
    write_element(out, *e.block);
    written.insert(page, e);
  }
}

}  // namespace pagewright::markdown

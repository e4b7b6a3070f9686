// The ruled-line detector: every hypothesis of a page's rules, and the selection among them.
#include "tables/detect_lines.h"

#include <algorithm>

#include "tables/detect_lines_steps.h"
#include "tables/framed_tables.h"
#include "tables/text_anchor.h"
#include "types/on_page.h"

namespace pagewright::tables {

namespace {

// The tables beside the text-anchor tables: the page again without the lines of their
// rule boxes, then one selection that keeps no item twice.
std::vector<DetectedTable> around_text_anchor_tables(std::span<const TextItem> items, std::span<const PdfLine> lines,
                                                     uint32_t page, std::vector<TextAnchorTable> anchored,
                                                     std::vector<DetectedTable> alternatives) {
  std::vector<PdfLine> remaining;
  for (const PdfLine& line : lines) {
    bool inside = std::any_of(anchored.begin(), anchored.end(), [&](const auto& t) { return line_meets_box(line, t.rules); });
    if (!inside) remaining.push_back(line);
  }
  std::vector<DetectedTable> grids =
      detect_lines(items, remaining, page, {.text_anchor_stage = false, .anchor_columns = false});
  std::vector<DetectedTable> with_anchor_columns =
      detect_lines(items, remaining, page, {.text_anchor_stage = false, .anchor_columns = true});

  std::vector<DetectedTable> text_anchor;
  text_anchor.reserve(anchored.size());
  for (auto& t : anchored) text_anchor.push_back(std::move(t.table));
  drop_overlapping(with_anchor_columns, text_anchor);
  std::vector<DetectedTable> follow_up = merge_without_overlap(std::move(with_anchor_columns), std::move(grids));
  drop_overlapping(alternatives, text_anchor);
  text_anchor.insert(text_anchor.end(), std::make_move_iterator(alternatives.begin()),
                     std::make_move_iterator(alternatives.end()));
  return merge_without_overlap(select_hypotheses(std::move(text_anchor)), std::move(follow_up));
}

}  // namespace

std::vector<DetectedTable> detect_lines(std::span<const TextItem> items, std::span<const PdfLine> lines, uint32_t page,
                                        LineStages stages) {
  std::vector<const PdfLine*> page_lines = lines_on_page(lines, page);
  if (page_lines.empty()) return {};
  ClassifiedRules rules = classify_rule_segments(page_lines);
  if (rules.horizontal.empty()) return {};
  // Tables under a lone rule come last: every other reading of the rules goes first.
  auto with_header_rules = [&](std::vector<DetectedTable> found) {
    if (!stages.text_anchor_stage) return found;
    const std::vector<RuleSegment> logical = merge_collinear_rules(rules.horizontal);
    return merge_without_overlap(std::move(found),
                                 header_rule_tables({items, logical, rules.horizontal, rules.vertical, page}));
  };
  if (rules.horizontal.size() < 2) return with_header_rules({});
  // A boxed grid ruled cell by cell: its column rules come one piece per row.
  std::vector<RuleSegment> pieces;
  for (const RuleSegment& v : classify_rule_segments(page_lines, {.min_length = 0}).vertical) {
    if (v.end - v.start < RuleLimits{}.min_length) pieces.push_back(v);
  }
  for (const RuleSegment& column : boxed_grid_columns(pieces, merge_collinear_rules(rules.horizontal)))
    rules.vertical.push_back(column);

  std::vector<DetectedTable> alternatives;
  if (stages.anchor_columns) {
    if (auto table = anchor_column_table(items, rules.horizontal, rules.vertical, page)) {
      alternatives.push_back(std::move(*table));
    }
  }
  std::vector<RuleSegment> logical = merge_collinear_rules(rules.horizontal);
  const GapText gap_text(items, page);
  for (DetectedTable& table : grids_from_stacks({items, logical, rules.vertical, page}, gap_text)) {
    alternatives.push_back(std::move(table));
  }
  // Framed tables come first: the other hypotheses read their rules as rows or their header's
  // rule ends as columns.
  std::vector<DetectedTable> framed;
  if (stages.text_anchor_stage) framed = framed_tables({items, logical, rules.horizontal, rules.vertical, page}, gap_text);
  auto beside_framed = [&](std::vector<DetectedTable> others) {
    return framed.empty() ? others : merge_without_overlap(std::move(framed), std::move(others));
  };

  if (stages.text_anchor_stage) {
    auto anchored = text_anchor_rule_tables(items, rules.horizontal, rules.vertical, page_lines, page);
    if (!anchored.empty()) {
      return with_header_rules(
          beside_framed(around_text_anchor_tables(items, lines, page, std::move(anchored), std::move(alternatives))));
    }
  }
  return with_header_rules(beside_framed(
      legacy_grid_step(items, rules.horizontal, rules.vertical, page_lines.size(), page, std::move(alternatives))));
}

}  // namespace pagewright::tables

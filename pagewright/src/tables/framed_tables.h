#pragma once
// Tables framed by horizontal rules of one extent (a rule over the header or under it, a rule
// at the bottom, shorter rules under the group labels of the header) whose body rows are
// drawn without rules between them, as statistical reports and papers set them. The rules
// bound the table and part its header from its body; the rows come from the text lines and
// the columns from the whitespace that runs down the body.

#include <cstdint>
#include <span>
#include <vector>

#include "tables/detected_table.h"
#include "tables/rule_segments.h"
#include "types/records.h"

namespace pagewright::tables {

class GapText;

struct FrameContext {
  std::span<const TextItem> items;
  // Every logical horizontal rule of the page (collinear pieces joined), topmost first.
  std::span<const RuleSegment> logical;
  // The horizontal rules as drawn, pieces apart.
  std::span<const RuleSegment> horizontal;
  std::span<const RuleSegment> vertical;
  uint32_t page = 0;
};

// The framed tables of the page, no two sharing an item, topmost first.
std::vector<DetectedTable> framed_tables(const FrameContext& context, const GapText& text);

// Tables under one rule and nothing drawn below them: the header over the rule (a line or
// two), the body the lines under it that keep to the same columns. The frame's foot is the
// body's last line.
std::vector<DetectedTable> header_rule_tables(const FrameContext& context);

// The columns of a table body: the x ranges (left, right) that the text of its lines covers
// and the whitespace between them leaves free. Each line is given as the x ranges of its
// text runs. A range crossed by no more than a tenth of the lines is still free.
std::vector<std::pair<float, float>> body_columns(std::span<const std::vector<std::pair<float, float>>> lines,
                                                  float min_gap);

}  // namespace pagewright::tables

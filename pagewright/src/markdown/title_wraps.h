#pragma once
// Where a title's line may have wrapped: a section title runs on to the next line only when its
// line was full.

#include <cstdint>
#include <map>
#include <span>
#include <utility>

#include "types/records.h"

namespace pagewright::markdown {

// The measure of the column a line is set in: the width most lines of its page that start at
// its left edge (to the point) reach.
class ColumnMeasures {
 public:
  explicit ColumnMeasures(std::span<const TextLine> lines);
  // 0 when no line starts where `line` does.
  float of(const TextLine& line) const;

 private:
  std::map<std::pair<uint32_t, int32_t>, float> measures_;
};

// `title`, a section title (words set under 1.4 times the body size), ends its line at
// `last_baseline` with much room to spare: `next`'s first word would have fitted after it well
// within the column, so `next`, words too, is no part of it ("Experiment" over "Task and
// stimuli"). A paper's title is left alone: its author breaks its lines anywhere.
bool title_stops_short(const TextLine& title, float last_baseline, const TextLine& next, float body_size,
                       const ColumnMeasures& measures);

}  // namespace pagewright::markdown

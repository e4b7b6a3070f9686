#pragma once
// Lines that may be headings, measured and keyed by how they look; the document-wide heading
// pass promotes the candidates whose look recurs as a heading sequence.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "markdown/heading.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"

namespace pagewright::markdown {

// How a line looks: its dominant font, the 24-point column bucket its first item starts in,
// and whether at least half of its characters are bold.
struct VisualStyle {
  std::string font;
  int32_t x_bucket = 0;
  bool bold = false;
  bool operator==(const VisualStyle&) const = default;
};
struct VisualStyleHash {
  size_t operator()(const VisualStyle& style) const;
};
// VisualStyle { font: "Helvetica-Bold", x_bucket: 3, bold: true }
std::string debug_form(const VisualStyle& style);

struct HeadingCandidate {
  VisualStyle style;
  std::optional<SectionNumber> number;
  size_t line = 0;
  float size = 0;  // dominant size, a multiple of 0.1
};

// Line measures. Each item weighs the characters of its trimmed text.
// The size (tenths of a point) carrying the most weight, at least 1 per item; ties to the larger.
float dominant_size(const TextLine& line);
// The font carrying the most weight, at least 1 per item; ties to the name first in byte order.
std::string dominant_font(const TextLine& line);
// The first item's x in 24-point buckets, rounded half away from zero.
int32_t column_bucket(const TextLine& line);

// Candidates in line order, at most one per line; excluded lines never are one.
std::vector<HeadingCandidate> select_heading_candidates(std::span<const TextLine> lines, float body_size,
                                                        const LineSet& isolated, const LineSet& excluded);
// The same over texts already built (`texts[i]` the trimmed plain text of line i).
std::vector<HeadingCandidate> select_heading_candidates(std::span<const TextLine> lines,
                                                        std::span<const std::string> texts, float body_size,
                                                        const LineSet& isolated, const LineSet& excluded);

// Level 1 to 6: a section number's depth, else by size against the body and heading sizes.
int heading_level(const HeadingCandidate& candidate, float body_size, std::span<const float> heading_sizes);

}  // namespace pagewright::markdown

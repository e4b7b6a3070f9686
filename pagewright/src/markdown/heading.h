#pragma once
// Headings: the document-wide evidence about which lines may be headings, the document-wide
// heading pass, and the decision for one line while the lines are written.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "markdown/font_stats.h"

namespace pagewright::markdown {

using LineSet = std::unordered_set<size_t>;

struct HeadingEvidence {
  // Short lines standing apart from their neighbours.
  LineSet isolated;
  // Long runs of bold body-size lines: body text set in bold.
  LineSet bold_paragraph_lines;
  // Lines that never become headings.
  LineSet excluded;
  // Tagged heading levels used too often to be headings.
  std::set<int> suppressed_levels;
  // Short lines in a style of their own that end where the paragraph below them starts.
  LineSet own_line;
  // Lines that are never headings whatever their size: the authors of a title block.
  LineSet not_headings;
  // The paper's title: the first heading, of the first level.
  std::optional<size_t> title;
  // Lines whose heading tag the page contradicts: title-block lines set no larger than the
  // body text (author blocks in a heading style) and running sentences of a notice at a
  // page's foot set no larger than it.
  LineSet untrusted_tags;
};

// The four sets over the final line list, in this order.
HeadingEvidence find_heading_evidence(std::span<const TextLine> lines, std::span<const std::string> texts,
                                      float body_size, float paragraph_gap, const TableHints& hint_boxes,
                                      const structure::McidRoles* structure);

// Lines of one to six words, at least body size, more than the paragraph gap away from the
// lines above and below on their page, that do not end like running text; pages where over a
// quarter of ten or more lines qualify (slides, forms) give none.
LineSet find_isolated_lines(std::span<const TextLine> lines, float body_size, float paragraph_gap);
// Runs of three or more bold lines with 21 words or more.
LineSet find_bold_paragraph_lines(std::span<const TextLine> lines, float body_size, float paragraph_gap);
// Bold body text, lines near a chart region, and tagged lines whose role is never a heading.
LineSet find_excluded_lines(std::span<const TextLine> lines, const LineSet& bold_paragraph_lines,
                            const TableHints& hint_boxes, const structure::McidRoles* structure);
// Tagged heading levels carried by more than 15 % of at least 20 tagged lines.
std::set<int> find_suppressed_levels(std::span<const TextLine> lines, const structure::McidRoles* structure);

// Short lines set apart by size, weight or capitals (or numbered and in title case) that end
// where the body-size paragraph directly below them starts: headings on a line of their own,
// which a run-in lead never is (it shares its line with the body). The last line of a wrapped
// styled line, a table's header row and running text are not.
LineSet find_own_line_headings(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size,
                               float paragraph_gap);
// A title wrapped over two lines of one style above the paragraph it opens, as such a title
// on one line would be found by `find_own_line_headings`, joined into one line.
std::vector<TextLine> merge_wrapped_titles(std::vector<TextLine> lines, float body_size, float paragraph_gap);
// The lines of a first page's title block that are never headings: those before the title
// (badges, the journal), short ones above it, a subtitle right under it, and the name lists
// between it and the first section or paragraph.
LineSet find_author_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size);
// Lines in the lowest quarter of their page's text that read as running sentences (eight words
// or more, a function word, a sentence's end or a lower-case start) set no larger than the
// body text: a notice ("Copyright is held by…"), never a heading whatever its tag says.
LineSet find_foot_notice_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size);

// Levels the document-wide pass promotes by numbering and style, by line index (`texts[i]`
// the trimmed plain text of line i).
std::unordered_map<size_t, int> detect_heading_sequence(std::span<const TextLine> lines,
                                                        std::span<const std::string> texts, float body_size,
                                                        std::span<const float> heading_sizes, const LineSet& isolated,
                                                        const LineSet& excluded);

// Everything the decision for one line reads.
struct HeadingInputs {
  const TextLine* line = nullptr;
  size_t index = 0;
  std::string_view plain_text;  // trimmed, without markup
  std::optional<int> role_level;
  // The depth of the bookmark whose title the line carries.
  std::optional<int> outline_depth;
  bool non_heading_role = false;
  float body_size = 12.0f;
  float paragraph_gap = 0;
  std::span<const float> heading_sizes;
  const FontStats* stats = nullptr;
  const HeadingEvidence* evidence = nullptr;
  const std::unordered_map<size_t, int>* heading_map = nullptr;
  bool pending = false;
  // The open paragraph stops mid-sentence: a line at line spacing below goes on with it.
  bool sentence_open = false;
  bool in_list = false;
  std::optional<float> list_x;
  uint32_t contents_page = 0;
  bool contents_seen = false;
  float step = 0;  // y-step from the previous line of the page
  bool code_line = false;
  bool detect_headings = true;
};

// A level from 1 to 6, or nothing when the line is not a heading.
std::optional<int> decide_heading(const HeadingInputs& in);

}  // namespace pagewright::markdown

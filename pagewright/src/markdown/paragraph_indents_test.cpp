// Paragraphs set apart only by the indent of their first line, told from formulas, lists,
// centred lines and hanging entries.
#include "markdown/paragraph_indents.h"

#include <gtest/gtest.h>

#include "markdown/line_facts.h"
#include "markdown/line_testing.h"
#include "markdown/reference_entries.h"

namespace pagewright::markdown {
namespace {

using testing::Face;
using testing::line;

// A row: its indent past the left edge, its text, its step down from the row above (12 points
// unless set) and whether it is bold.
struct Row {
  float indent;
  std::string text;
  float step = 12;
  bool bold = false;
};

struct Case {
  const char* name;
  std::vector<Row> rows;
  std::vector<bool> starts;
};

std::vector<bool> starts_of(const std::vector<Row>& rows) {
  std::vector<TextLine> lines;
  float y = 712;
  for (const Row& r : rows) {
    y -= r.step;
    Face face;
    face.bold = r.bold;
    lines.push_back(line(r.text, 72 + r.indent, y, face));
  }
  const std::vector<std::string> texts = plain_texts(lines);
  const std::vector<bool> code(lines.size(), false);
  const std::vector<bool> hanging = find_hanging_entry_starts(lines, texts, 10, 15);
  return find_indented_paragraph_starts(lines, texts, code, hanging, 10, 15);
}

TEST(IndentedParagraphs, FirstLinesIndentedAfterAParagraphsEnd) {
  // Lines are five points a character: a full line is 80 characters (400 points) at the edge,
  // 77 past a 15-point indent.
  const std::string full = "the stones that started on the bar heads moved least of all in every one of them";
  const std::string full_end = "the stones that started on the bar heads moved least of all in every one of them.";
  const std::string opening = "The tagged stones travelled further in the wet seasons than in the dry ones a";
  const std::string lower = "the tagged stones travelled further in the wet seasons than in the dry ones a";
  const Case cases[] = {
      {"after a short last line and after a full one ending a sentence",
       {{0, full}, {0, "We read this as a sign."}, {15, opening}, {0, full}, {0, full_end}, {15, opening}, {0, full}},
       {false, false, true, false, false, true, false}},
      {"a full line that runs on is no paragraph's end", {{0, full}, {0, full}, {15, opening}, {0, full}},
       {false, false, false, false}},
      {"a display formula, short and set apart",
       {{0, full}, {0, "so that"}, {20, "Q = a + b (1)", 16}, {0, "where the stones are counted at each gauge.", 16},
        {0, full}},
       {false, false, false, false, false}},
      {"an indented line that goes on in lower case", {{0, full}, {0, "short end."}, {15, lower}, {0, full}},
       {false, false, false, false}},
      {"a centred line keeps room at its right",
       {{0, full}, {0, "short end."}, {15, "The tagged stones travelled further in the wet seasons than in the"},
        {0, full}},
       {false, false, false, false}},
      {"list items and the lead-in that opens them",
       {{0, full},
        {0, "the faults are these:"},
        {10, "- Days when the well was silted and the float stuck at one level for hours"},
        {0, full}},
       {false, false, false, false}},
      {"a bold lead would read as a title",
       {{0, full}, {0, "short end."}, {15, opening, 12, true}, {0, full}},
       {false, false, false, false}},
      {"two indented lines in a row are no first line", {{0, full}, {0, "short end."}, {15, opening}, {15, opening}, {0, full}},
       {false, false, false, false, false}},
      {"a hanging list reads the other way round",
       {{0, "Halvorsen, I. and Ngata, A. 2015. Tracing tagged stones through three flood sea"},
        {10, "Sons on a braided reach. Earth Surface Notes 12, 101-140 and further on the sea."},
        {0, "Castellanos, R. 2008. Gauges for gravel. Field Notes 2, 11-19."},
        {0, "Okafor, B. and Lindqvist, S. 2020. Cameras on the bank: watching channels migrat"},
        {10, "Overnight in the flood season. In Proceedings of the Workshop on Field Methods."},
        {0, "Pereira, T. 2018. Hydrophones on gravel beds. River Methods 6, 12-20."}},
       {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(starts_of(c.rows), c.starts) << c.name;
}

// A paragraph gap ends the run: a line right under it is already a paragraph's start, and the
// lines on either side of it are measured apart.
TEST(IndentedParagraphs, AParagraphGapEndsTheRun) {
  const std::string full = "the stones that started on the bar heads moved least of all in every one of them";
  const std::string opening = "The tagged stones travelled further in the wet seasons than in the dry ones a";
  EXPECT_EQ(starts_of({{0, full}, {0, "short end."}, {15, opening, 30}, {0, full}, {0, full}}),
            (std::vector<bool>{false, false, false, false, false}));
}

}  // namespace
}  // namespace pagewright::markdown

// Entries of lists set with hanging indents, told from paragraphs indented on their first line.
#include "markdown/reference_entries.h"

#include <gtest/gtest.h>

#include "markdown/line_facts.h"
#include "markdown/line_testing.h"

namespace pagewright::markdown {
namespace {

using testing::line;

// Lines from the top at a 12-point pitch, each given as its indent past the left edge and its
// text; `starts` lists the lines that open an entry.
struct Case {
  const char* name;
  std::vector<std::pair<float, std::string>> rows;
  std::vector<bool> starts;
};

TEST(HangingEntries, EdgeLinesOpenEntriesOnlyInAHangingList) {
  // Full lines are 80 characters (400 points) wide, 78 past the indent.
  const std::string full_on = "Halvorsen, I. and Ngata, A. 2015. Tracing tagged stones through three flood sea";
  const std::string full_end = "the stones that started on the bar heads moved least of all in every one of them.";
  const Case cases[] = {
      {"entries of one, two and three lines",
       {{0, full_on},
        {10, "sons on a braided reach. Earth Surface Notes 12, 101-140."},
        {0, "Castellanos, R. 2008. Gauges for gravel. Field Notes 2, 11-19."},
        {0, "Okafor, B. and Lindqvist, S. 2020. Cameras on the bank: watching channels migrat"},
        {10, "e overnight in the flood season. In Proceedings of the Workshop on Field Me"},
        {10, "thods and Tools. 55-61."},
        {0, full_on},
        {10, "sons. River Methods 6, 12-20."}},
       {true, false, true, true, false, false, true, false}},
      {"paragraphs indented on their first line",
       {{0, full_end},
        {0, "We read this as a sign."},
        {15, "The tagged stones travelled further in the wet seasons than in the dry ones, and"},
        {0, full_end},
        {0, "So the bars shelter their gravel."},
        {15, "In the last season a camera station watched the upper bar through the whole flo"},
        {0, "od and the channel moved."}},
       {false, false, false, false, false, false, false}},
      {"footnotes after their marks",
       {{0, "*"},
        {5, "Supported by the projects of the valley and the rangers of the upper reach, and by"},
        {0, "the gauging fund of the plain."},
        {0, "+"},
        {5, "The author is with the river office."},
        {0, "Permission to copy is granted without fee."}},
       {false, false, false, false, false, false}},
      {"formula lines inside a paragraph",
       {{0, full_on},
        {20, "x = a + b,"},
        {0, "where the stones are counted at each gauge over the whole of the flood season and"},
        {20, "y = c + d,"},
        {0, "with the bars counted apart."}},
       {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<TextLine> lines;
    float y = 700;
    for (const auto& [indent, text] : c.rows) {
      lines.push_back(line(text, 72 + indent, y));
      y -= 12;
    }
    EXPECT_EQ(find_hanging_entry_starts(lines, plain_texts(lines), 10, 15), c.starts) << c.name;
  }
}

// A gap between lines ends the list: the lines past it are read on their own.
TEST(HangingEntries, AParagraphGapEndsTheRun) {
  const std::string full_on = "Halvorsen, I. and Ngata, A. 2015. Tracing tagged stones through three flood sea";
  std::vector<TextLine> lines = {line(full_on, 72, 700), line("sons. Notes 12.", 82, 688),
                                 line(full_on, 72, 676), line("sons. Notes 14.", 82, 664),
                                 line("Plain text after a gap stays in its paragraph here.", 72, 630),
                                 line("and goes on.", 72, 618)};
  EXPECT_EQ(find_hanging_entry_starts(lines, plain_texts(lines), 10, 15),
            (std::vector<bool>{true, false, true, false, false, false}));
}

}  // namespace
}  // namespace pagewright::markdown

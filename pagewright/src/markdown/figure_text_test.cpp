// The lines of a figure and a caption's legend, never headings, on hand-made lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "markdown/float_placement.h"
#include "markdown/line_facts.h"
#include "markdown/line_testing.h"

namespace pagewright::markdown {
namespace {

using testing::Face;
using testing::line_of;
using testing::run;

const Face kBold{10, "Times-Bold", true};

const std::string kBody = "The gauges along the braided reach record the height of the water every six minutes.";

std::vector<size_t> sorted(std::vector<size_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Rows of labels spread across a figure, larger than the body or bold, and a bold word between
// two rows, are the figure's; the title above the figure is not.
TEST(FigureText, LabelRowsAcrossTheFigure) {
  std::vector<TextLine> lines = {
      line_of({run(kBody, 72, 740)}),
      line_of({run("Stations", 72, 716, {14, "Times-Bold", true})}),
      line_of({run("Upper gauge", 80, 690, {12}), run("Lower gauge", 250, 690, {12}), run("Camera station", 420, 690, {12})}),
      line_of({run("Sheltered", 250, 670, kBold)}),
      line_of({run("Bar head", 80, 650), run("Bar tail", 250, 650), run("Side channel", 420, 650)}),
      line_of({run("Figure 1: Stations along the braided reach.", 150, 620)}),
      line_of({run(kBody, 72, 590)}),
  };
  EXPECT_EQ(sorted(find_figure_text(lines, plain_texts(lines), 10)), (std::vector<size_t>{2, 3, 4}));
}

// The lines right under a bold caption in its face go with it; under a caption set like the
// body, the body goes on.
TEST(FigureText, LegendUnderABoldCaption) {
  auto lines_under = [](bool bold) {
    const Face face = bold ? kBold : Face{};
    return std::vector<TextLine>{
        line_of({run("Figure 3: Translations between the gauges.", 150, 620, face)}),
        line_of({run("Solid: a gauge read daily, dashed: the flood line.", 150, 608, face)}),
        line_of({run(kBody, 72, 596)}),
    };
  };
  std::vector<TextLine> bold = lines_under(true), plain = lines_under(false);
  EXPECT_EQ(find_caption_legends(bold, plain_texts(bold), 10), std::vector<size_t>{1});
  EXPECT_TRUE(find_caption_legends(plain, plain_texts(plain), 10).empty());
}

}  // namespace
}  // namespace pagewright::markdown

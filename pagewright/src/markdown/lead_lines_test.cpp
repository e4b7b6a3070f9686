// Body lines that look like titles but lead into text, on hand-made lines.
#include "markdown/lead_lines.h"

#include <gtest/gtest.h>

#include "markdown/line_facts.h"
#include "markdown/line_testing.h"

namespace pagewright::markdown {
namespace {

using testing::Face;
using testing::line;
using testing::line_of;
using testing::run;

// An italic face one point over the body size of 10 that the test passes to find_lead_lines; the
// run-in heads are set in it.
const Face kHead{11, "Times-Italic", false, true};
// kCaps is the label's face. kSans sets the statement in a different face, and a case with the
// statement in kCaps shows the contrast.
const Face kCaps{10, "CMCSC10"};
const Face kSans{10, "CMSS10"};

TextItem head(std::string text, float x, float y) { return run(std::move(text), x, y, kHead); }

// A long line of ordinary text, so the lines around the one judged read as body paragraphs.
const std::string kBody = "The gauges along the braided reach record the height of the water every six minutes.";

// Line 1 of each case is the one judged.
TEST(LeadLines, LinesThatOpenBodyText) {
  struct Case {
    const char* name;
    std::vector<TextLine> lines;
    bool lead;
  } cases[] = {
      // Heads run into their paragraphs elsewhere ("Stations on the bars. A station…").
      {"a run-in head left alone",
       {line(kBody, 72, 740), line_of({head("Sheltered reaches.", 72, 720)}), line(kBody, 72, 706),
        line_of({head("Stations on the bars.", 72, 680), run("A station set on a bar moves with it.", 180, 680)})},
       true},
      {"no head runs in anywhere",
       {line(kBody, 72, 740), line_of({head("Sheltered reaches.", 72, 720)}), line(kBody, 72, 706)}, false},
      {"a numbered title",
       {line(kBody, 72, 740), line_of({head("4.2 Sheltered reaches.", 72, 720)}), line(kBody, 72, 706),
        line_of({head("Stations on the bars.", 72, 680), run("A station set on a bar moves with it.", 180, 680)})},
       false},
      {"a label in small capitals, its number and statement in other faces",
       {line(kBody, 72, 740),
        line_of({run("Proposition", 72, 720, kCaps), run("22.", 130, 720), run("RMC is pPDA.", 150, 720, kSans)}),
        line(kBody, 72, 706)},
       true},
      {"a title in one face",
       {line(kBody, 72, 740), line_of({run("Section 2. Background", 72, 720, {12, "Times-Bold", true})}), line(kBody, 72, 700)},
       false},
      {"the statement goes on in the label's face",
       {line(kBody, 72, 740),
        line_of({run("Proposition", 72, 720, kCaps), run("22.", 130, 720), run("Sheltered Reaches", 150, 720, kCaps)}),
        line(kBody, 72, 706)},
       false},
      {"a sentence leading into a formula",
       {line(kBody, 72, 740), line("This yields", 72, 712), line("S/(U+S) >= 1 - 1/(1+k)^2.", 200, 690)}, true},
      {"a line over text", {line(kBody, 72, 740), line("This yields", 72, 712), line(kBody, 72, 700)}, false},
      {"a title closed by a full stop over a formula",
       {line(kBody, 72, 740), line("Results.", 72, 712), line("S/(U+S) >= 1 - 1/(1+k)^2.", 200, 690)}, false},
  };
  // The texts come from plain_texts over the same lines, so indices match, and the body size is
  // 10. Only whether index 1 is in the set is checked.
  for (const Case& c : cases)
    EXPECT_EQ(find_lead_lines(c.lines, plain_texts(c.lines), 10).contains(1), c.lead) << c.name;
}

}  // namespace
}  // namespace pagewright::markdown

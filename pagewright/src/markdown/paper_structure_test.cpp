// Section titles, false headings, margin furniture and reading order on papers made with
// acmart (sigconf and sigplan), IEEEtran and a two-column article with full-width floats
// (sources and testdata/make_fixtures.sh beside the PDFs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "pipeline/pagewright.h"

namespace pagewright::markdown {
namespace {

struct Heading {
  int level = 0;
  std::string text;
  bool operator==(const Heading&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Heading& h) { return os << h.level << " " << h.text; }

std::string read_testdata(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string markdown_of(const std::string& name) {
  auto result = process_pdf_bytes(read_testdata(name), {});
  EXPECT_TRUE(result && result->markdown) << name;
  return result && result->markdown ? *result->markdown : std::string();
}

std::vector<Heading> headings_of(const std::string& md) {
  std::vector<Heading> out;
  std::istringstream lines(md);
  std::string line;
  while (std::getline(lines, line)) {
    size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    out.push_back({static_cast<int>(hashes), line.substr(hashes + 1)});
  }
  return out;
}

// `wanted` appear among `found` in this order (other headings may stand between them).
void expect_in_order(const std::vector<Heading>& found, const std::vector<Heading>& wanted, const std::string& name) {
  size_t at = 0;
  for (const Heading& w : wanted) {
    while (at < found.size() && !(found[at] == w)) ++at;
    if (at == found.size()) {
      ADD_FAILURE() << name << ": heading \"" << w << "\" missing or out of order";
      return;
    }
    ++at;
  }
}

const std::vector<Heading> kAcmSections = {
    {1, "Braided Rivers as Sediment Archives"},
    {2, "1 INTRODUCTION"},
    {2, "2 FIELD SITES"},
    {3, "2.1 Traces"},
    {3, "2.2 Gauges"},
    {2, "3 RESULTS"},
    {3, "3.1 Bar Migration"},
    {3, "3.2 Terrace Failures"},
    {2, "4 DISCUSSION"},
    {2, "REFERENCES"},
    {2, "A DATASHEET"},
    {3, "A.1 Collection"},
};

TEST(PaperStructure, SectionTitlesAreHeadingsNestedByTheirNumbers) {
  std::vector<Heading> sigplan;
  for (Heading h : kAcmSections) {
    std::string& t = h.text;
    if (t == "1 INTRODUCTION") t = "1 Introduction";
    if (t == "2 FIELD SITES") t = "2 Field Sites";
    if (t == "3 RESULTS") t = "3 Results";
    if (t == "4 DISCUSSION") t = "4 Discussion";
    if (t == "REFERENCES") t = "References";
    if (t == "A DATASHEET") t = "A Datasheet";
    sigplan.push_back(h);
  }
  struct Case {
    const char* file;
    std::vector<Heading> sections;
  } cases[] = {
      {"acm_paper.pdf", kAcmSections},
      {"sigplan_paper.pdf", sigplan},
      {"ieee_paper.pdf",
       {{1, "Protocol Operation of Braided River Gauges"},
        {2, "I. INTRODUCTION"},
        {2, "II. PROTOCOL OPERATION"},
        {3, "A. Report Frames"},
        {3, "B. Clock Drift"},
        {2, "III. EVALUATION"},
        {2, "REFERENCES"}}},
      {"float_bands.pdf",
       {{2, "Bands of Gravel: Reading Braided Rivers from Repeat Surveys"},
        {3, "1 Introduction"},
        {4, "1.1 Scope of the Survey"},
        {3, "2 Field Sites"},
        {4, "2.1 Catchment Geology"},
        {5, "2.1.1 Terrace Stratigraphy"},
        {4, "2.2 Instrumentation"},
        {3, "3 Results"},
        {4, "3.1 Seasonal Transport"},
        {3, "4 Discussion"}}},
  };
  for (const Case& c : cases) expect_in_order(headings_of(markdown_of(c.file)), c.sections, c.file);
}

TEST(PaperStructure, NoFalseHeadings) {
  // Authors, a bold lead that wraps, a table's header row, the tail of a wrapped bold question,
  // a margin stamp and a margin label.
  const char* never[] = {"Halvorsen", "Pereira", "Ngata", "Long-form", "hydrologists", "Training", "Validation",
                         "withheld", "unavailable", "arXiv", "JRS10"};
  for (const char* file : {"acm_paper.pdf", "sigplan_paper.pdf", "ieee_paper.pdf", "float_bands.pdf"}) {
    for (const Heading& h : headings_of(markdown_of(file))) {
      for (const char* word : never) EXPECT_EQ(h.text.find(word), std::string::npos) << file << ": " << h;
    }
  }
}

size_t occurrences(const std::string& md, const std::string& text) {
  size_t n = 0;
  for (size_t at = md.find(text); at != std::string::npos; at = md.find(text, at + 1)) ++n;
  return n;
}

TEST(PaperStructure, MarginTextStandsApartOnce) {
  std::string md = markdown_of("float_bands.pdf");
  // The stamp is kept on a line of its own; the label printed on every page is kept once.
  EXPECT_NE(md.find("\narXiv:2206.10883v3 [cs.CL] 22 Jul 2022\n"), std::string::npos) << md;
  EXPECT_EQ(occurrences(md, "JRS10(2008)003"), 1u) << md;
  EXPECT_NE(md.find("\nJRS10(2008)003\n"), std::string::npos) << md;
}

// The words of the body paragraphs of a LaTeX source, in order: lines that are no command.
std::vector<std::string> source_paragraphs(const std::string& tex) {
  std::vector<std::string> out;
  std::istringstream lines(tex.substr(tex.find("\\begin{document}")));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '\\' || line[0] == '%' || line.find('\\') != std::string::npos) continue;
    out.push_back(line);
  }
  return out;
}

// The first and last few words of each source paragraph appear in the Markdown in the source's
// order: columns are read in turn, band by band, and nothing breaks into a sentence.
TEST(PaperStructure, TwoColumnsWithFullWidthFloatsReadInSourceOrder) {
  std::string md = markdown_of("float_bands.pdf");
  std::vector<std::string> paragraphs = source_paragraphs(read_testdata("float_bands.tex"));
  ASSERT_EQ(paragraphs.size(), 12u);
  size_t at = 0;
  for (const std::string& p : paragraphs) {
    std::string head = p.substr(0, p.find(' ', p.find(' ', p.find(' ') + 1) + 1));
    std::string tail = p.substr(p.rfind(' ', p.rfind(' ') - 1) + 1);
    size_t h = md.find(head, at);
    ASSERT_NE(h, std::string::npos) << "\"" << head << "\" missing or out of order\n" << md;
    size_t t = md.find(tail, h);
    ASSERT_NE(t, std::string::npos) << "\"" << tail << "\" missing or out of order\n" << md;
    // No heading, caption or figure text between the two ends of a paragraph. (A paragraph
    // that runs on over a page break is still cut by a blank line.)
    std::string between = md.substr(h, t - h);
    for (const char* intruder : {"\n#", "Figure", "Table 1", "Upper reach", "Bar heads", "arXiv", "JRS10"})
      EXPECT_EQ(between.find(intruder), std::string::npos) << "paragraph \"" << head << "\" is broken:\n" << between;
    at = t;
  }
}

}  // namespace
}  // namespace pagewright::markdown

// Headings, running headers and drop caps of whole documents made by LaTeX and LibreOffice
// (sources and testdata/make_fixtures.sh beside the PDFs), with and without PW_NO_MERGE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "markdown/fixture_markdown_testing.h"
#include "pipeline/pagewright.h"

namespace pagewright::markdown {
namespace {

using fixtures::Heading;
using fixtures::headings_of;
using fixtures::occurrences;
using fixtures::read_testdata;

std::string markdown_of(const std::string& name, bool no_merge) {
  std::string bytes = read_testdata(name);
  if (no_merge)
    ::setenv("PW_NO_MERGE", "", 1);
  else
    ::unsetenv("PW_NO_MERGE");
  auto result = process_pdf_bytes(bytes, {});
  ::unsetenv("PW_NO_MERGE");
  EXPECT_TRUE(result && result->markdown) << name;
  return result && result->markdown ? *result->markdown : std::string();
}

// No line of the Markdown is a bare page number.
bool has_page_number_line(const std::string& md) {
  static const std::regex kNumber(R"(^(Page )?[0-9]{1,3}$)");
  std::istringstream lines(md);
  std::string line;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, kNumber)) return true;
  }
  return false;
}

const std::vector<Heading> kSections = {
    {1, "Gravel Supply, Terrace Collapse and Bar Migration in Braided Rivers of the Southern Alps"},
    {2, "1 Introduction"},
    {2, "2 Field Sites"},
    {3, "2.1 Catchment Geology"},
    {4, "2.1.1 Terrace Stratigraphy"},
    {4, "2.1.2 Outwash Fans, Abandoned Channels and Collapsing Terraces Below the Rangitata Gorge Headwaters"},
    {3, "2.2 Instrumentation"},
    {2, "3 Results"},
    {3, "3.1 Seasonal Transport"},
    {3, "3.2 Flood Pulses"},
    {2, "4 Discussion"},
    {2, "Acknowledgements"},
};

// Without the bold line merge the wrapped numbered title stays two lines, each a heading; the
// wrapped paper title is joined by the wrapped-line merge either way.
std::vector<Heading> sections_unmerged() {
  std::vector<Heading> h = kSections;
  h[5] = {4, "2.1.2 Outwash Fans, Abandoned Channels and Collapsing Terraces Below the"};
  h.insert(h.begin() + 6, {4, "Rangitata Gorge Headwaters"});
  return h;
}

const std::vector<Heading> kRunningHead = {
    {1, "Bar Migration in Braided Rivers"},
    {2, "1 Introduction"},
    {2, "2 Methods"},
    {3, "2.1 Survey Design"},
    {3, "2.2 Sediment Sampling"},
    {2, "3 Results"},
    {2, "4 Discussion"},
    {2, "5 Conclusion"},
};

std::vector<Heading> report_headings(std::vector<int> levels) {
  const char* texts[] = {"Harbour Water Quality Survey",
                         "Purpose of the Survey",
                         "Sampling Programme",
                         "Stations",
                         "Inner Basin Stations",
                         "Outer Harbour Stations",
                         "Laboratory Procedure",
                         "Findings",
                         "Bacteria Counts",
                         "Nutrients and Oxygen",
                         "Recommendations",
                         "Outlook"};
  std::vector<Heading> out;
  for (size_t i = 0; i < levels.size(); ++i) out.push_back({levels[i], texts[i]});
  return out;
}

// Tagged by a word processor: author blocks in a style based on Heading 2 but set as the body
// text, and a copyright notice at the first page's foot in one based on Heading 1, set smaller.
const std::vector<Heading> kAuthorBlocks = {
    {1, "Noticing Vibration Feedback on a Phone"},
    {1, "Abstract"},
    {1, "Introduction"},
    {1, "Method"},
    {1, "Results"},
    {1, "Conclusion"},
};

TEST(HeadingFixtures, HeadingsInOrderWithAndWithoutMerging) {
  struct Case {
    const char* file;
    std::vector<Heading> merged;
    std::vector<Heading> unmerged;
  } cases[] = {
      {"sections.pdf", kSections, sections_unmerged()},
      {"running_head.pdf", kRunningHead, kRunningHead},
      {"dropcap.pdf", {{1, "1 Upper Reach"}, {1, "2 Lower Reach"}}, {{1, "1 Upper Reach"}, {1, "2 Lower Reach"}}},
      // Tagged: H1 to H3 give the levels, the title (no heading tag) its size.
      {"report_tagged.pdf", report_headings({1, 1, 1, 2, 3, 3, 2, 1, 2, 2, 1, 1}),
       report_headings({1, 1, 1, 2, 3, 3, 2, 1, 2, 2, 1, 1})},
      // Untagged: the sizes 24, 18, 14 and 12 points.
      {"report_untagged.pdf", report_headings({1, 2, 2, 3, 4, 4, 3, 2, 3, 3, 2, 2}),
       report_headings({1, 2, 2, 3, 4, 4, 3, 2, 3, 3, 2, 2})},
      {"author_blocks_tagged.pdf", kAuthorBlocks, kAuthorBlocks},
      // Two pages are too few for a running head: it stays on both, a short line on its own,
      // which above the first page's title is no heading.
      {"two_pages.pdf", {{1, "1 Notes"}, {2, "Field Notes from the Rangitata"}},
       {{1, "1 Notes"}, {2, "Field Notes from the Rangitata"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headings_of(markdown_of(c.file, false)), c.merged) << c.file;
    EXPECT_EQ(headings_of(markdown_of(c.file, true)), c.unmerged) << c.file << " with PW_NO_MERGE";
  }
}

TEST(HeadingFixtures, RunningHeadersGoAfterTheirFirstPage) {
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, size_t>> counts;  // text, times it is left in the Markdown
  } cases[] = {
      // Four pages: the head stays on page 1 only; the footer line that page 1 alone prints stays.
      {"running_head.pdf",
       {{"Journal of Alpine River Studies", 1},
        {"Halvorsen and Pereira", 1},
        {"Preprint submitted for review in the spring", 1}}},
      {"report_untagged.pdf", {{"Port Authority Environmental Monitoring, Annual Series", 1}}},
      {"report_tagged.pdf", {{"Port Authority Environmental Monitoring, Annual Series", 1}}},
      {"two_pages.pdf", {{"Field Notes from the Rangitata", 2}}},
      // Heads that alternate between odd and even pages, one short beside its number, and a
      // foot with a page counter that the columns cut into pieces.
      {"front_matter.pdf", {{"FALL 2021", 1}, {"COAST MAGAZINE", 1}, {"Notes on Coasts", 1}}},
  };
  for (const Case& c : cases) {
    std::string md = markdown_of(c.file, false);
    for (const auto& [text, count] : c.counts) EXPECT_EQ(occurrences(md, text), count) << c.file << ": " << text;
    EXPECT_FALSE(has_page_number_line(md)) << c.file;
  }
}

TEST(HeadingFixtures, DropCapsRejoinTheirWords) {
  std::string md = markdown_of("dropcap.pdf", false);
  EXPECT_NE(md.find("\nWhen the gauging record began"), std::string::npos) << md;
  EXPECT_NE(md.find("\nBelow the gorge the braidplain widens"), std::string::npos) << md;
  EXPECT_EQ(md.find("hen the gauging"), md.find("When the gauging") + 1);
  EXPECT_EQ(md.find("# W"), std::string::npos);
  EXPECT_EQ(md.find("# B"), std::string::npos);
}

}  // namespace
}  // namespace pagewright::markdown

// Section titles, false headings, margin furniture and reading order on papers made with
// acmart (sigconf and sigplan), IEEEtran and a two-column article with full-width floats
// (sources and testdata/make_fixtures.sh beside the PDFs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "markdown/fixture_markdown_testing.h"
#include "pipeline/pagewright.h"

namespace pagewright::markdown {
namespace {

using fixtures::Heading;
using fixtures::headings_of;
using fixtures::occurrences;
using fixtures::read_testdata;

std::string markdown_of(const std::string& name, bool use_outline = true) {
  PdfOptions options;
  options.markdown_options.use_outline = use_outline;
  auto result = process_pdf_bytes(read_testdata(name), options);
  EXPECT_TRUE(result && result->markdown) << name;
  return result && result->markdown ? *result->markdown : std::string();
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
    {4, "2.1.1 Tagged stones"},  // run into their paragraphs, in italics
    {4, "2.1.2 Camera stations"},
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
        {4, "1) Retries"},
        {3, "B. Clock Drift"},
        {2, "III. EVALUATION"},
        {2, "REFERENCES"}}},
      // Bold numbered subsections at body size, one ending in small capitals, one in a formula.
      {"front_matter.pdf",
       {{1, "A Study of Shingle Sorting on Mixed Beaches after Winter Storms"},
        {2, "1 Introduction"},
        {2, "2 Survey Lines"},
        {3, "2.1 Relation Assessment with Rel-Grams"},
        {3, "2.2 Procedures to learn M and w"},
        {2, "3 Sorting by Size"},
        {3, "3.1 Cusps and Berms"},
        {2, "4 Discussion"}}},
      // Capitals at body size right above the first subsection's title; titles at body size
      // wrapped over two lines; "APPENDIX" and the lettered title under it in one larger bold
      // face, two titles.
      {"appendix_titles.pdf",
       {{1, "Placing Gravel Surveys on Parallel Tide Gauges"},
        {2, "1. INTRODUCTION"},
        {3, "1.1 Related Work"},
        {2, "2. SLIDING WINDOW"},
        {3, "2.1 Storage of Gauge Records Using Hybrid Data Placement"},
        {2, "3. APPROXIMATION SCHEMES"},
        {3, "3.1 Homogeneous Storage Systems"},
        {3, "3.2 Uniform Ratio Storage Systems"},
        {2, "4. CONCLUSIONS"},
        {2, "NOTATION MEAN SETTLING DELAY"},
        {2, "APPENDIX"},
        {2, "A. RELATED WORK"},
        {2, "B. MATERIAL FOR SECTION 3"}}},
      {"float_bands.pdf",
       {{1, "Bands of Gravel: Reading Braided Rivers from Repeat Surveys"},
        {2, "1 Introduction"},
        {3, "1.1 Scope of the Survey"},
        {2, "2 Field Sites"},
        {3, "2.1 Catchment Geology"},
        {4, "2.1.1 Terrace Stratigraphy"},
        {3, "2.2 Instrumentation"},
        {2, "3 Results"},
        {3, "3.1 Seasonal Transport"},
        {2, "4 Discussion"}}},
  };
  // The pages alone must show the titles; the bookmarks (of the ACM papers and the float
  // paper) must not change them.
  for (const Case& c : cases) {
    for (bool use_outline : {true, false}) {
      const std::string name = std::string(c.file) + (use_outline ? "" : " without bookmarks");
      expect_in_order(headings_of(markdown_of(c.file, use_outline)), c.sections, name);
    }
  }
}

// Titles set like the body text, that only the bookmarks tell apart, nested as the bookmarks
// nest them.
TEST(PaperStructure, BookmarkedTitlesSetLikeTheBody) {
  const std::vector<Heading> expected = {
      {2, "Gravel sources"}, {3, "Valley walls"}, {3, "Side streams"}, {2, "Transport in floods"}};
  EXPECT_EQ(headings_of(markdown_of("bookmarks.pdf")), expected);
  // Without them nothing is lost: the titles stay in the text.
  std::string plain = markdown_of("bookmarks.pdf", false);
  for (const Heading& h : expected) EXPECT_NE(plain.find(h.text), std::string::npos) << plain;
}

TEST(PaperStructure, NoFalseHeadings) {
  // Authors, a bold lead that wraps, a table's header row, the tail of a wrapped bold question,
  // a margin stamp and a margin label, a figure's labels, a run-in "Keywords:" lead; the names,
  // departments and addresses of a title block, theorem labels set a hair larger than the body,
  // a line opened by large inline math, an algorithm's caption and steps, running heads and feet.
  const char* never[] = {"Halvorsen",   "Pereira",    "Ngata",      "Long-form",  "hydrologists", "Training",
                         "Validation",  "withheld",   "unavailable", "arXiv",     "JRS10",        "Bar heads",
                         "Bar tails",   "Keywords",   "Castellanos", "Department", "Harbour",     "Proposition",
                         "Definition",  "\u27E8",    "Algorithm",  "Read the",   "FALL",         "COAST",
                         "Notes on Coasts", "Oriana", "Delay"};
  for (const char* file :
       {"acm_paper.pdf", "sigplan_paper.pdf", "ieee_paper.pdf", "float_bands.pdf", "column_stacks.pdf", "front_matter.pdf",
        "charts_under_figures.pdf"}) {
    for (const Heading& h : headings_of(markdown_of(file))) {
      for (const char* word : never) EXPECT_EQ(h.text.find(word), std::string::npos) << file << ": " << h;
    }
  }
}

// The papers' bold faces name their weight only inside the font program: a bold question of
// the datasheet stays bold, in a paragraph of its own, and a word broken at the end of one of
// its lines is whole.
TEST(PaperStructure, BoldQuestionStandsApart) {
  for (const char* file : {"acm_paper.pdf", "sigplan_paper.pdf"}) {
    std::string md = markdown_of(file);
    EXPECT_NE(md.find("\n**For what purpose was the data set created, and was there a specific gap that "
                      "needed to be filled?**\n\n"),
              std::string::npos)
        << file;
    EXPECT_NE(md.find("might be considered confidential, or are some values withheld or"), std::string::npos) << file;
  }
}

// Each numbered reference opens a paragraph of its own; a wrapped entry line that starts with
// its year stays in the entry.
TEST(PaperStructure, ReferencesOneEntryPerParagraph) {
  struct Case {
    const char* file;
    int entries;
  } cases[] = {{"acm_paper.pdf", 4}, {"sigplan_paper.pdf", 4}, {"ieee_paper.pdf", 2}, {"float_bands.pdf", 6}};
  for (const Case& c : cases) {
    std::string md = markdown_of(c.file);
    for (int n = 1; n <= c.entries; ++n) {
      std::string label = "[" + std::to_string(n) + "]";
      EXPECT_NE(md.find("\n\n" + label), std::string::npos) << c.file << ": " << label << " inside a paragraph\n" << md;
    }
    std::istringstream lines(md);
    std::string line;
    while (std::getline(lines, line)) {
      bool year_first = line.size() >= 5 && line[4] == '.' &&
                        std::all_of(line.begin(), line.begin() + 4, [](char ch) { return ch >= '0' && ch <= '9'; });
      EXPECT_FALSE(year_first) << c.file << ": " << line;
    }
  }
}

// A journal's end matter: titles in capitals in a small sans-serif face, and a reference list
// without labels set with hanging indents, one paragraph per entry, one-line entries too. The
// body's paragraphs, indented on their first line, are not split line by line.
TEST(PaperStructure, HangingIndentEntriesUnderSmallCapitalsTitles) {
  const std::string md = markdown_of("hanging_references.pdf");
  EXPECT_EQ(headings_of(md), (std::vector<Heading>{{1, "1 Gravel Transport"}, {2, "ACKNOWLEDGMENTS"}, {2, "REFERENCES"}}))
      << md;
  for (const char* entry : {"Amundsen, K.", "Castellanos, R.", "Dufresne, M.", "Halvorsen, I.", "Ngata, A. 2017",
                            "Okafor, B.", "Pereira, T. 2018", "Sato, H."})
    EXPECT_NE(md.find("\n\n" + std::string(entry)), std::string::npos) << entry << " inside a paragraph\n" << md;
  for (const char* wrapped : {"above the gorge melts", "that started on the bar heads", "pictures show the channel",
                              "students who carried", "braided reach: methods", "season. In"})
    EXPECT_EQ(md.find("\n\n" + std::string(wrapped)), std::string::npos) << wrapped << " split off\n" << md;
}

// Paragraphs set apart only by their first-line indent in two columns: each opens a paragraph
// of its own, after a short last line or a full one; wrapped lines, the text around the
// formula and the list stay where they were.
TEST(PaperStructure, ParagraphsIndentedOnTheirFirstLine) {
  const std::string md = markdown_of("indented_paragraphs.pdf");
  EXPECT_EQ(headings_of(md), (std::vector<Heading>{{1, "1 Tide Gauges"}, {1, "2 Trend"}})) << md;
  for (const char* start : {"Tide gauges along", "The wells silt up", "We fitted the mean", "Three kinds of fault",
                            "The storms were the hardest", "The trend over", "Part of it is", "The rest is the sea"})
    EXPECT_NE(md.find("\n\n" + std::string(start)), std::string::npos) << start << " inside a paragraph\n" << md;
  for (const char* wrapped : {"chart recorders.", "was dug out", "squares to the sum", "reading at the harbour",
                              "removed them one by one", "the months that were left", "log instead.",
                              "down with it.", "two to the survey"})
    EXPECT_EQ(md.find("\n\n" + std::string(wrapped)), std::string::npos) << wrapped << " split off\n" << md;
  EXPECT_NE(md.find("- days when the keeper read the chart an hour late;\n- storms"), std::string::npos) << md;
}

// Body lines that look like titles: a run-in head left alone over a definition, a proposition
// of one line with its label in small capitals, a figure's rows of labels (one set larger than
// the body) and a bold word between them, a bold caption's legend. None is a heading, and
// their text stays.
TEST(PaperStructure, BodyLinesThatLookLikeTitlesAreNoHeadings) {
  const std::string md = markdown_of("body_leads.pdf");
  EXPECT_EQ(headings_of(md), (std::vector<Heading>{{1, "1 Gauges and Their Records"}})) << md;
  for (const char* text : {"Sheltered reaches.", "Proposition 1.", "Upper gauge", "Sheltered**", "Solid arrows"})
    EXPECT_NE(md.find(text), std::string::npos) << text << "\n" << md;
}

// The paper's title is the first heading and the only one of the first level, however many
// lines it takes.
TEST(PaperStructure, TitleIsOneFirstHeading) {
  for (const char* file : {"front_matter.pdf", "column_stacks.pdf", "float_bands.pdf"}) {
    std::vector<Heading> headings = headings_of(markdown_of(file));
    ASSERT_FALSE(headings.empty()) << file;
    EXPECT_EQ(headings.front().level, 1) << file;
    EXPECT_EQ(std::count_if(headings.begin(), headings.end(), [](const Heading& h) { return h.level == 1; }), 1)
        << file;
  }
}

// Titles set four ways (testdata/paper_titles.py): bold and a little larger than the body,
// over two lines of different sizes, in more than twenty words, and under a journal's line,
// its label and the affiliations. Each is one heading, the first, and the only one of the
// first level; what stands above it is text.
TEST(PaperStructure, TitleIsOneFirstHeadingWhateverStandsAboveIt) {
  const std::string sections = "Abstract|1 Introduction|2 Field sites|3 Results|";
  struct Case {
    const char* file;
    const char* title;
  } cases[] = {
      {"title_bold.pdf",
       "Sediment pulses, bar storage and channel migration of a braided river in the foothills of the Southern Alps"},
      {"title_two_sizes.pdf", "Sediment pulses and bar storage in a braided river of the Southern Alps"},
      {"title_long.pdf",
       "Sediment pulses, bar storage and channel migration of a braided river in the foothills of the Southern Alps "
       "over three flood seasons and two dry years"},
      {"title_under_label.pdf", "Sediment pulses and bar storage in a braided river"},
  };
  for (const Case& c : cases) {
    const std::string md = markdown_of(c.file);
    std::string found;
    for (const Heading& h : headings_of(md)) found += std::to_string(h.level) + " " + h.text + "|";
    std::string wanted = std::string("1 ") + c.title + "|";
    for (size_t at = 0, bar; (bar = sections.find('|', at)) != std::string::npos; at = bar + 1)
      wanted += "2 " + sections.substr(at, bar + 1 - at);
    EXPECT_EQ(found, wanted) << c.file << "\n" << md;
  }
  const std::string md = markdown_of("title_under_label.pdf");
  for (const char* text : {"Research Article", "2 Institute of Hydrology and Water Resources", "Academic Editor: Marta Rossi",
                           "Creative Commons Attribution License"})
    EXPECT_LT(md.find(text), md.find("# Sediment pulses")) << text << "\n" << md;
}

// A medical journal's article (testdata/medical_journal.py): its body set under 9 points, its
// titles at the body's size in a bold face that names its weight nowhere, each over its
// paragraph. The badges above the title, the subtitle, the author lines with their raised
// marks, the affiliations, the labels of the steps and a formula on its own line are text.
TEST(PaperStructure, MedicalJournalTitlesOverTheirParagraphs) {
  const std::string md = markdown_of("medical_journal.pdf");
  std::vector<std::string> titles;
  for (const Heading& h : headings_of(md)) titles.push_back(h.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"Iron stores in endurance athletes after three weeks of altitude training",
                                              "ABSTRACT", "METHODS", "Study design and participants", "Blood sampling",
                                              "Measurement of haemoglobin mass", "Statistical analysis", "RESULTS",
                                              "Ferritin and transferrin receptors", "DISCUSSION"}))
      << md;
  for (const char* text : {"RESEARCH ARTICLE", "Open Access", "A randomised controlled trial in two training camps",
                           "Mara Jensen,", "Peter Lund,", "Institute of Sport Science, Oslo", "Step 1:", "Step 2:",
                           "Ferritin index = sTfR / log ferritin"})
    EXPECT_NE(md.find(text), std::string::npos) << text << "\n" << md;
  EXPECT_NE(md.find(" Blood sampling\n\nBlood was drawn from a vein"), std::string::npos) << md;
}

// Its sibling (testdata/medical_review.py): the first page and the last pages of a review, the
// body at 9.8 points and a reference list at 7.5 points that fills more of them than the body.
// The body is read as the body: its paragraphs whole, its titles the only headings.
TEST(PaperStructure, MedicalReviewBodyOverALongerReferenceList) {
  const std::string md = markdown_of("medical_review.pdf");
  std::vector<std::string> titles;
  for (const Heading& h : headings_of(md)) titles.push_back(h.text);
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Pressure injuries in the intensive care unit: a systematic review of preventive dressings",
                        "Abstract", "Introduction", "Methods", "Conclusion", "Author details", "Competing interests",
                        "References"}))
      << md;
  for (const char* text :
       {"\n\nCritically ill patients are at a high risk of pressure injuries for the whole of their stay. Sedation,",
        "the usual care of the skin in adult patients in intensive care were sought in three databases",
        "\n2. Fischer DL, Hansen EM, Jansen FN, Larsen GP: A randomised trial of turning schedules in patients of a "
        "general intensive care unit."})
    EXPECT_NE(md.find(text), std::string::npos) << text << "\n" << md;
}

// Line numbers down the margin of a review copy are read into no line.
TEST(PaperStructure, LineNumbersLeaveTheText) {
  const std::string md = markdown_of("line_numbers.pdf");
  EXPECT_EQ(headings_of(md), (std::vector<Heading>{{1, "1 Introduction"}})) << md;
  for (const char* phrase : {"long. A cusp field", "swell is long. The swash zone", "bay. The lower foreshore follows"})
    EXPECT_NE(md.find(phrase), std::string::npos) << phrase << "\n" << md;
}

TEST(PaperStructure, MarginTextStandsApartOnce) {
  std::string md = markdown_of("float_bands.pdf");
  // The stamp is kept on a line of its own; the label printed on every page is kept once.
  EXPECT_NE(md.find("\narXiv:2206.10883v3 [cs.CL] 22 Jul 2022\n"), std::string::npos) << md;
  EXPECT_EQ(occurrences(md, "JRS10(2008)003"), 1u) << md;
  EXPECT_NE(md.find("\nJRS10(2008)003\n"), std::string::npos) << md;
}

// A journal's side notes down the margin start beside the abstract, far below the title: the
// title block is read first, then the side notes, then the abstract whole.
TEST(PaperStructure, TitleBlockComesBeforeTheSideNotes) {
  const std::string md = markdown_of("side_notes.pdf");
  std::vector<Heading> headings = headings_of(md);
  ASSERT_FALSE(headings.empty()) << md;
  EXPECT_EQ(headings.front(), (Heading{1, "Sorting of shingle and sand on a mixed beach after winter storms"})) << md;
  size_t at = 0;
  for (const char* phrase : {"RESEARCH ARTICLE", "Sorting of shingle", "Oriana Castellanos", "Department of Coastal",
                             "OPEN ACCESS", "Published: June 2, 2024", "Abstract", "Each storm moves"}) {
    const size_t found = md.find(phrase, at);
    ASSERT_NE(found, std::string::npos) << "\"" << phrase << "\" missing or out of order\n" << md;
    at = found;
  }
  EXPECT_EQ(md.find("Citation", at), std::string::npos) << "side notes inside the abstract\n" << md;
}

// The Markdown paragraph (or heading) that holds `phrase`, without its emphasis marks.
std::string paragraph_with(const std::string& md, const std::string& phrase) {
  std::istringstream lines(md);
  std::string line;
  while (std::getline(lines, line)) {
    std::erase(line, '*');
    if (line.find(phrase) != std::string::npos) return line;
  }
  return {};
}

// Each `phrases[k]` opens or ends a paragraph of its own, in this order.
void expect_paragraphs_in_order(const std::string& md, const std::vector<std::string>& phrases) {
  std::string plain = md;
  std::erase(plain, '*');
  size_t at = 0;
  for (const std::string& phrase : phrases) {
    const size_t found = plain.find(phrase, at);
    ASSERT_NE(found, std::string::npos) << "\"" << phrase << "\" missing or out of order\n" << md;
    at = found;
  }
}

// An extended abstract with notes and figures' captions in a wide margin beside the text, a few
// points from it: on the first page in small type beside two columns, their baselines off the
// text's; on the second in the text's size beside one column, each line on a baseline of the
// text. Each note is read whole, before the paragraph whose opening it stands by or after the
// one it stands beside, and the section titles beside them stand alone.
TEST(PaperStructure, SideColumnNotesAreReadWholeBesideTheirParagraphs) {
  const std::string md = markdown_of("margin_notes.pdf");
  expect_in_order(headings_of(md),
                  {{1, "Introduction"}, {2, "Shingle and sand"}, {1, "Method"}, {2, "Counting the tracers"},
                   {1, "Results"}, {1, "Conclusion"}, {1, "Discussion"}, {2, "Limits of the survey"},
                   {1, "Acknowledgements"}},
                  "margin_notes.pdf");
  const std::string notes[] = {
      "Figure 1. The shingle ridge at the western end of the bay seen from the cliff path after the second storm "
      "of the winter.",
      "Figure 2. Layers of sand and shingle in a trench dug across the lower foreshore after the third storm.",
      "Profiles were walked within two hours of low water, so that the lower foreshore was always bare when the "
      "tracers were counted.",
      "The groynes at the eastern end were rebuilt in the summer before the survey began.",
      "A survey of the buried tracers needs a metal detector and a permit from the harbour trust."};
  for (const std::string& note : notes) EXPECT_EQ(paragraph_with(md, note.substr(0, 30)), note) << md;
  // The text beside the notes runs on whole.
  EXPECT_NE(paragraph_with(md, "Mixed beaches hold").find("rework every winter. The sand fills the spaces"),
            std::string::npos) << md;
  EXPECT_NE(paragraph_with(md, "The survey shows").find("smallest of them. Over a whole winter"), std::string::npos)
      << md;
  expect_paragraphs_in_order(md, {"# Introduction", "Figure 1.", "Each storm moves", "Shingle and sand", "Figure 2.",
                                  "Mixed beaches", "size of the cobbles on its face.", "Profiles were walked",
                                  "Counting the tracers", "drive the drift harder.", "The groynes at the eastern end",
                                  "Limits of the survey", "each storm of the winter.", "A survey of the buried",
                                  "# Acknowledgements"});
}

// A side column drawn after the text, in a smaller size, whose widest caption line ends a point
// before a line of the text and a few points under its baseline: the caption and the table's
// caption are read whole, the text beside them too, and the two titles set one over the other
// ("Experiment", "Task and stimuli") stay two.
TEST(PaperStructure, CaptionsSetCloseBesideTheTextAreReadApart) {
  const std::string md = markdown_of("side_caption.pdf");
  expect_in_order(headings_of(md),
                  {{1, "Introduction"}, {1, "Shingle and sand"}, {1, "Experiment"}, {1, "Task and stimuli"},
                   {1, "Results"}, {1, "Conclusion"}},
                  "side_caption.pdf");
  EXPECT_EQ(paragraph_with(md, "Figure 1"),
            "Figure 1 The shingle ridge at the western end of the bay seen from the cliff path after the second "
            "storm of the winter. Nose of the ridge at the left.")
      << md;
  EXPECT_EQ(paragraph_with(md, "Table 1"),
            "Table 1 Tracer pebbles found after each storm, out of one hundred set out on the crest of the ridge "
            "before the first storm.")
      << md;
  EXPECT_EQ(paragraph_with(md, "Tracer pebbles painted"),
            "Tracer pebbles painted in four colours were set out on the crest of the ridge at six profiles along the "
            "bay before the first storm of the winter. After every storm the profiles were walked at low tide and "
            "each tracer found was marked with its colour, its place on the profile and its depth in the shingle, "
            "and the level run along the crest gave the height of the ridge.")
      << md;
}

// Nodes that each paint a whole sheet of labels cut down to one (by a clipping rectangle, by a
// form's frame): the labels cut away lie on the section title's baseline and in the paragraph
// under it, and must not reach the text.
TEST(PaperStructure, LabelsClippedAwayAreNoText) {
  const std::string md = markdown_of("clipped_labels.pdf");
  expect_in_order(headings_of(md), {{2, "2.1 Markov Random Fields"}}, "clipped_labels.pdf");
  EXPECT_EQ(occurrences(md, "delta"), 1u) << md;
  EXPECT_EQ(occurrences(md, "gamma"), 1u) << md;
  for (const char* hidden : {"reported", "said", "VBD"}) EXPECT_EQ(occurrences(md, hidden), 0u) << hidden << "\n" << md;
}

// A reference list in small type set tight beside body text in the next column, one of whose
// baselines falls between the last line of entry [1] and the first of [2]: each entry reads as
// one paragraph of its own, whole and in order; the rule that opens an entry by the authors of the
// one before reads as a dash.
TEST(PaperStructure, CloseLinesOfAReferenceListReadEntryByEntry) {
  const std::string md = markdown_of("close_references.pdf");
  const std::vector<std::string> entries = {
      "[1] E. Chang and A. Zakhor, \u201CScalable video data placement on parallel disk arrays,\u201D in Proc. Symp. "
      "Electronic Imaging: Image and Video Databases, San Jose, CA, Feb. 1994, pp. 208\u2013221.\n",
      "[2] \u2014\u2014\u2014, \u201CVariable bit rate video storage on parallel disk arrays,\u201D in Proc. Workshop on Community "
      "Networking, San Francisco, CA, July 1994, pp. 127\u2013137.\n",
      "[3] \u2014\u2014\u2014, \u201CCost analyses for video servers with variable rates,\u201D IEEE Multimedia",
      "[8] A. Author and B. Writer",
  };
  size_t at = 0;
  for (const std::string& entry : entries) {
    const size_t found = md.find("\n" + entry, at);
    ASSERT_NE(found, std::string::npos) << entry << "\n" << md;
    at = found + entry.size();
  }
}

// The first words of each \bibitem of a LaTeX source, in order.
std::vector<std::string> bibitem_openings(const std::string& tex) {
  std::vector<std::string> out;
  for (size_t at = tex.find("\\bibitem{"); at != std::string::npos; at = tex.find("\\bibitem{", at + 1)) {
    const size_t text = tex.find("} ", at) + 2;
    out.push_back(tex.substr(text, tex.find('.', text) - text));  // the authors
  }
  return out;
}

// Reference lists whose numbers stand in a column of their own, right-aligned left of the
// entries: on one column and in both columns of two-column pages, over page breaks. Each entry
// opens with its own number, in order, and no number stands alone; wrapped lines that start
// like a number (a DOI, a page range's end, an initial) stay in their entry, and an entry broken
// at a column's foot goes on at the next column's top.
TEST(PaperStructure, ReferenceNumbersSetApartOpenTheirEntries) {
  struct Case {
    std::string pdf, tex;
    const char* label_format;  // the number, as the Markdown writes it
    size_t entries;
    // Text of an entry's wrapped lines that stays on its line: (the entry's opening, the text).
    std::vector<std::pair<std::string, std::string>> whole;
  };
  const Case cases[] = {
      {"label_column_references.pdf", "label_column_references.tex", "**%zu.** ", 35,
       {{"Ngata A. Bars", "10.1002/rm.4780080408"},
        {"Tanaka Y, Brennan P", "480."},
        {"Xu Q, Lindqvist S", "L.) of the bars"},
        {"Abara N, Sato H", "10.1016/gl.2021.05.003"}}},
      {"label_column_references_two_columns.pdf", "label_column_references_two_columns.tex", "%zu. ", 48,
       {{"Halvorsen I, Oduya C", "(PMID: 8204075), doi: 10.8104/rs.1986.528."},
        {"Tanaka Y. Radio tags", "10.5537/rs.2015.143."}}},
  };
  for (const Case& c : cases) {
    const std::string md = markdown_of(c.pdf);
    const std::vector<std::string> openings = bibitem_openings(read_testdata(c.tex));
    ASSERT_EQ(openings.size(), c.entries) << c.tex;
    size_t at = 0;
    for (size_t n = 1; n <= openings.size(); ++n) {
      char label[16];
      std::snprintf(label, sizeof label, c.label_format, n);
      const std::string start = "\n" + std::string(label) + openings[n - 1];
      const size_t found = md.find(start, at);
      ASSERT_NE(found, std::string::npos) << c.pdf << ": entry " << n << " missing or out of order\n" << md;
      at = found + 1;
    }
    std::istringstream lines(md);
    for (std::string line; std::getline(lines, line);) {
      std::string bare = line;
      std::erase(bare, '*');
      const bool lone_number =
          !bare.empty() && bare.size() <= 4 && bare.back() == '.' &&
          std::all_of(bare.begin(), bare.end() - 1, [](char ch) { return ch >= '0' && ch <= '9'; });
      EXPECT_FALSE(lone_number) << c.pdf << ": \"" << line << "\" stands alone";
    }
    for (const auto& [opening, text] : c.whole) {
      const size_t entry = md.find(opening);
      ASSERT_NE(entry, std::string::npos) << opening;
      const std::string line = md.substr(entry, md.find('\n', entry) - entry);
      EXPECT_NE(line.find(text), std::string::npos) << text << " is not on the line of " << opening << "\n" << md;
    }
  }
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
TEST(PaperStructure, TwoColumnsWithFloatsReadInSourceOrder) {
  struct Case {
    std::string pdf, tex;
    size_t paragraphs;
  };
  for (const Case& c : {Case{"float_bands.pdf", "float_bands.tex", 12},
                        // A table at the foot of the right column, beside running text on the left.
                        Case{"acm_paper.pdf", "acm_paper.tex", 15},
                        // No gap between the columns is clean: a title block on page 1 and a
                        // figure's labels on page 2 cross it.
                        Case{"column_stacks.pdf", "column_stacks.tex", 14},
                        // Section titles at the top of both columns of a page.
                        Case{"front_matter.pdf", "front_matter.tex", 82},
                        // A table across the page, taller than the columns under it, whose
                        // cells fill the gutter.
                        Case{"table_block.pdf", "table_block.tex", 7},
                        // Figures across the top of the last page, then a chart in each column
                        // over a few lines of text, a section title among them.
                        Case{"charts_under_figures.pdf", "charts_under_figures.tex", 14},
                        // A paragraph broken at the foot of the left column goes on under a
                        // table and its caption of five lines at the top of the right one.
                        Case{"table_caption.pdf", "table_caption.tex", 9}}) {
    std::string md = markdown_of(c.pdf);
    std::vector<std::string> paragraphs = source_paragraphs(read_testdata(c.tex));
    EXPECT_EQ(paragraphs.size(), c.paragraphs) << c.tex;
    size_t at = 0;
    for (const std::string& p : paragraphs) {
      std::string head = p.substr(0, p.find(' ', p.find(' ', p.find(' ') + 1) + 1));
      std::string tail = p.substr(p.rfind(' ', p.rfind(' ') - 1) + 1);
      size_t h = md.find(head, at);
      ASSERT_NE(h, std::string::npos) << c.pdf << ": \"" << head << "\" missing or out of order\n" << md;
      size_t t = md.find(tail, h);
      ASSERT_NE(t, std::string::npos) << c.pdf << ": \"" << tail << "\" missing or out of order\n" << md;
      // No heading, table, caption or figure text between the two ends of a paragraph. (A
      // paragraph that runs on over a page break is still cut by a blank line.)
      std::string between = md.substr(h, t - h);
      for (const char* intruder :
           {"\n#", "\n|", "Figure", "Table 1", "Features with", "Upper reach", "Bar heads", "arXiv", "JRS10", "Cliff falls", "chalk",
            "Shingle moved"})
        EXPECT_EQ(between.find(intruder), std::string::npos) << c.pdf << ": paragraph \"" << head << "\" is broken:\n" << between;
      at = t;
    }
  }
}

// A sentence broken at the foot of a column or page, where the page sets a notice under it or a
// figure or table at the top of the next column or page: every source paragraph and list item
// reads whole, and what stood inside the sentence comes after it.
TEST(PaperStructure, SentencesCutByAFloatOrANoticeReadWhole) {
  struct Cut {
    std::string sentence, inside;
  };
  struct Case {
    std::string pdf, tex;
    std::vector<Cut> cuts;
  };
  const Case cases[] = {
      {"captions_in_sentences.pdf",
       "captions_in_sentences.tex",
       {{"A spring tide in calm weather reworks the face of the ridge", "Figure 1: Tracer lines"},
        {"while the round ones roll back down the face", "Table 1: Shingle moved"},
        {"the backwash of each wave, so that they stay", "Figure 2: Release sites"}}},
      // A bold notice in a box at the foot of the page.
      {"notice_to_appear.pdf", "notice_to_appear.tex", {{"between the groynes by half a metre", "To appear in RivCon"}}},
      // A framed notice a point smaller than the text, its last line bold.
      {"notice_permission.pdf",
       "notice_permission.tex",
       {{"grown seaward over the last century", "Permission to make digital"}}},
      // A notice set as a footnote without a mark, a point smaller than the text.
      {"notice_appearing.pdf", "notice_appearing.tex", {{"a wedge of shingle on its western side", "Appearing in"}}},
  };
  for (const Case& c : cases) {
    const std::string md = markdown_of(c.pdf);
    for (const std::string& p : source_paragraphs(read_testdata(c.tex)))
      EXPECT_EQ(paragraph_with(md, p.substr(0, 40)), p) << c.pdf << "\n" << md;
    for (const Cut& cut : c.cuts) {
      const size_t sentence = md.find(cut.sentence);
      EXPECT_NE(sentence, std::string::npos) << c.pdf << ": \"" << cut.sentence << "\" is cut\n" << md;
      if (sentence != std::string::npos)
        EXPECT_GT(md.find(cut.inside), sentence) << c.pdf << ": \"" << cut.inside << "\" before its sentence\n" << md;
    }
  }
  // The list item broken at the foot of the page under the figure at the top of the next.
  EXPECT_EQ(paragraph_with(markdown_of("captions_in_sentences.pdf"), "Pebbles released below"),
            "3. Pebbles released below the cliffs hardly move at all, since the ridge there is steep and the swash "
            "that reaches the crest carries them back down the face of the ridge with the backwash of each wave, so "
            "that they stay within a few metres of the line where they were laid out in the autumn.");
}

// A caption of several lines under its table stays whole, after the table: its second line
// goes on in lower case, as the paragraph broken beside it does.
TEST(PaperStructure, CaptionUnderATableStaysWholeAfterIt) {
  const std::string md = markdown_of("table_caption.pdf");
  const std::string caption =
      "\nTable 3: Shingle moved per reach. For the upper reach, we used the tracer lines of the first winter with the "
      "photographs of each profile, and for the other reaches the level runs along the crest after every storm of "
      "the season.\n";
  const size_t at = md.find(caption);
  ASSERT_NE(at, std::string::npos) << md;
  const size_t table = md.find("|Lower|");
  ASSERT_NE(table, std::string::npos) << md;
  EXPECT_LT(table, at) << md;
  // A paragraph that opens with a reference to the table is no caption.
  EXPECT_NE(md.find("Table 3 compares the reaches by the volume of shingle moved"), std::string::npos) << md;
}

// A paragraph ending on a note's mark, the note set under it in smaller type a little more than
// a line's pitch below: the note is a paragraph of its own, its mark read as a line of its own
// (first page) or on the note's first line (second page).
TEST(PaperStructure, NotesUnderTheTextAreParagraphsOfTheirOwn) {
  const std::string md = markdown_of("notes_under_text.pdf");
  const std::string paragraphs[] = {
      "Each storm moves the largest cobbles to the crest of the ridge while the swash carries the finer pebbles "
      "down the face of the beach, and the survey follows both over a whole winter of swell.1",
      "1 The tracers were painted in four colours so that the pebbles of each profile could be told apart after "
      "the storms.",
      "Grain sizes decide where the shingle comes to rest, and the tides decide how long it stays there before the "
      "next storm moves it again along the bay towards the groynes.2",
      "2 The groynes at the eastern end of the bay were rebuilt in the summer before the survey began."};
  for (const std::string& paragraph : paragraphs)
    EXPECT_EQ(paragraph_with(md, paragraph.substr(2, 30)), paragraph) << md;
}

// A bold title of three capitals over its paragraph is a title like the longer ones beside it;
// three plain capitals on a line of their own are not.
TEST(PaperStructure, ThreeCapitalsSetBoldAreATitle) {
  const std::string md = markdown_of("short_titles.pdf");
  EXPECT_EQ(headings_of(md), (std::vector<Heading>{{1, "Questionnaire"}, {1, "EEG"}, {1, "Reaction time"}})) << md;
}

}  // namespace
}  // namespace pagewright::markdown

// Tables as papers and office documents set them, read whole from the page: one rule under the
// header and none else, booktabs rules, two tables side by side, a header over two lines,
// significance marks, a table going on over a page or into the next column, a budget on a
// landscape page (sources and testdata/make_fixtures.sh beside the PDFs).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/fixture_markdown_testing.h"
#include "pipeline/pagewright.h"

namespace pagewright::markdown {
namespace {

using fixtures::occurrences;
using fixtures::read_testdata;
using Rows = std::vector<std::vector<std::string>>;

std::string markdown_of(const std::string& name) {
  auto result = process_pdf_bytes(read_testdata(name), PdfOptions{});
  EXPECT_TRUE(result && result->markdown) << name;
  return result && result->markdown ? *result->markdown : std::string();
}

// The GFM tables of the Markdown, each row's cells trimmed, the separator row left out.
std::vector<Rows> tables_of(const std::string& md) {
  std::vector<Rows> tables;
  bool in_table = false;
  std::istringstream lines(md);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
      in_table = false;
      continue;
    }
    if (!in_table) tables.emplace_back();
    in_table = true;
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] != '|') {
        cell += line[i];
        continue;
      }
      const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
      cell.clear();
    }
    if (cells.front().starts_with("---")) continue;
    tables.back().push_back(std::move(cells));
  }
  return tables;
}

// Whether a line of the Markdown starts with `text`: a paragraph of its own, not run into a
// table or another paragraph.
bool opens_a_paragraph(const std::string& md, const std::string& text) {
  return md.starts_with(text) || md.find("\n" + text) != std::string::npos;
}

std::string shown(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (const auto& cell : row) out += "|" + cell;
    out += "|\n";
  }
  return out;
}

void expect_table(const std::string& md, const Rows& wanted, const std::string& name) {
  for (const Rows& t : tables_of(md)) {
    if (t == wanted) return;
  }
  ADD_FAILURE() << name << ": no table\n" << shown(wanted) << "in\n" << md;
}

TEST(TableShapes, TablesAreReadWholeBetweenTheirParagraphs) {
  struct Case {
    const char* file;
    Rows table;
    const char* paragraph_after;  // opens a paragraph of its own under the table
  } cases[] = {
      // LibreOffice's default table heading (bold, centred over left-aligned cells), one rule
      // under it.
      {"small_table.pdf",
       {{"Name", "Count", "Weight"}, {"Alpha", "3", "1.5 kg"}, {"Beta", "7", "2.25 kg"}},
       "The results show that"},
      // LaTeX tabulars with one \hline under the header, between two paragraphs.
      {"header_rule_tables.pdf",
       {{"Method", "Precision", "Recall"}, {"BM25", "0.61", "0.55"}, {"Dense", "0.72", "0.64"}, {"Hybrid", "0.75", "0.69"}},
       "The hybrid method finds"},
      // A header over two lines is one header row.
      {"header_rule_tables.pdf",
       {{"Model", "Training time (h)", "Memory (GB)"}, {"Small", "2.5", "4"}, {"Base", "7.0", "11"}, {"Large", "21.0", "38"}},
       "Training time grows faster"},
      // Significance marks stay on their figures.
      {"header_rule_tables.pdf",
       {{"Language", "Baseline", "Ours"}, {"German", "81.2", "83.9\u2020"}, {"French", "84.5", "85.1"},
        {"Czech", "76.0", "79.4\u2217"}},
       "Two of the three languages"},
      // booktabs: a group of columns over a partial rule.
      {"booktabs_tables.pdf",
       {{"System", "Development", "", "Test", ""},
        {"", "Labeled", "Unlabeled", "Labeled", "Unlabeled"},
        {"Parser A", "86.7", "90.1", "85.2", "89.0"},
        {"Parser B", "87.9", "91.3", "86.0", "89.8"},
        {"Joint", "88.4", "91.6", "86.9", "90.4"}},
       "The joint system is best"},
      // Two tables side by side a few points apart, their rules at one height but one.
      {"booktabs_tables.pdf",
       {{"Method", "Accuracy"}, {"Nearest", "0.676"}, {"Boosted", "0.793"}, {"Kernel", "0.797"}, {"Metric", "0.832"}},
       "The metric method is best"},
      {"booktabs_tables.pdf",
       {{"Method", "Hamming", "Coverage", "Rank loss"},
        {"Nearest", "0.282", "5.974", "0.281"},
        {"Boosted", "0.271", "5.993", "0.289"},
        {"Kernel", "0.243", "5.512", "0.236"},
        {"Metric", "0.207", "4.760", "0.209"}},
       "The metric method is best"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string md = markdown_of(c.file);
    expect_table(md, c.table, c.file);
    EXPECT_TRUE(opens_a_paragraph(md, c.paragraph_after)) << md;
  }
}

// Two tables side by side are read as the page sets them, the left one first, as their
// captions over them are.
TEST(TableShapes, TablesSideBySideGoFromLeftToRight) {
  const std::string md = markdown_of("booktabs_tables.pdf");
  const size_t left = md.find("|Method|Accuracy|"), right = md.find("|Method|Hamming|");
  ASSERT_NE(left, std::string::npos) << md;
  ASSERT_NE(right, std::string::npos) << md;
  EXPECT_LT(left, right) << md;
}

// A budget on a landscape page (budget_landscape.py): text drawn up the page, leader runs whose
// ActualText says nothing of them, a rule over the figures of each total. Every row keeps its
// label and its fourteen figures, the group labels stand alone, and no replacement character
// is written.
TEST(TableShapes, ALandscapeBudgetKeepsEveryRowWithItsFigures) {
  const std::string md = markdown_of("budget_landscape.pdf");
  EXPECT_EQ(occurrences(md, "\uFFFD"), 0u) << md;
  const std::vector<Rows> tables = tables_of(md);
  ASSERT_EQ(tables.size(), 1u) << md;
  const Rows& t = tables[0];
  const std::vector<std::string> labels = {
      "", "Outlays:", "Appropriated (\"discretionary\") programs:", "Security", "Non-security",
      "Subtotal, appropriated programs", "Mandatory programs:", "Social Security", "Medicare", "Medicaid",
      "Troubled Asset Relief Program (TARP)", "Other mandatory programs", "Subtotal, mandatory programs",
      "Net interest", "Disaster costs", "Joint Committee enforcement", "Total outlays", "Receipts:",
      "Individual income taxes", "Corporation income taxes", "Social insurance and retirement receipts",
      "Excise taxes", "Estate and gift taxes", "Customs duties", "Deposits of earnings by the Federal Reserve System",
      "Other miscellaneous receipts", "Total receipts", "Deficit", "Net interest", "Primary deficit",
      "On-budget deficit", "Off-budget deficit/surplus (-)"};
  std::vector<std::string> read;
  for (const auto& row : t) {
    // The label without the run of periods that leads to its figures.
    const std::string& cell = row.front();
    const size_t end = cell.find_last_not_of(". ");
    const std::string label = end == std::string::npos ? "" : cell.substr(0, end + 1);
    read.push_back(label);
    ASSERT_EQ(row.size(), 15u) << label;
    // The header row's cells are all filled; a group label's row holds nothing else.
    const bool group = !label.empty() && label.back() == ':';
    for (size_t k = 1; k < row.size(); ++k) EXPECT_NE(row[k].empty(), !group) << label << " column " << k;
  }
  EXPECT_EQ(read, labels);
  const std::map<std::string, std::vector<std::string>> figures = {
      {"Medicaid", {"275", "255", "283", "336", "390", "430", "456", "482", "512", "543", "576", "611", "1,895", "4,619"}},
      {"Troubled Asset Relief Program (TARP)",
       {"37", "28", "11", "7", "4", "2", "1", "\\*", "\\*", "\\*", "\\*", "\\*", "25", "25"}},
      {"Joint Committee enforcement",
       {".......", ".......", "-55", "-97", "-106", "-108", "-109", "-110", "-111", "-111", "-111", "-111", "-475",
        "-1,029"}},
      {"Deposits of earnings by the Federal Reserve System",
       {"83", "81", "77", "78", "71", "59", "43", "33", "31", "35", "40", "45", "328", "512"}},
      {"Off-budget deficit/surplus (-)",
       {"-67", "-20", "-34", "-52", "-21", "-2", "16", "37", "60", "84", "110", "138", "-93", "336"}},
  };
  for (size_t r = 0; r < t.size() && r < read.size(); ++r) {
    auto wanted = figures.find(read[r]);
    if (wanted == figures.end()) continue;
    EXPECT_EQ(std::vector<std::string>(t[r].begin() + 1, t[r].end()), wanted->second) << read[r];
  }
  // The note under the table, its star escaped so that it reads as no list item.
  EXPECT_TRUE(opens_a_paragraph(md, "\\* $500 million or less.")) << md;
}

TEST(TableShapes, ATableGoingOnPastABreakIsOneTable) {
  const std::string md = markdown_of("continued_tables.pdf");
  struct Case {
    std::vector<std::string> header;
    const char* first_label;
    const char* last_label;
    size_t rows;  // the header's included
  } cases[] = {
      // onto the next page, its header set again there
      {{"Station", "Height (m)", "Temperature", "Rain (mm)"}, "Station 1", "Station 65", 66},
      // into the next column
      {{"Gauge", "Level (m)", "Days"}, "Gauge 1", "Gauge 64", 65},
  };
  const std::vector<Rows> tables = tables_of(md);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_label);
    size_t found = 0;
    for (const Rows& t : tables) {
      if (t.front() != c.header) continue;
      ++found;
      EXPECT_EQ(t.size(), c.rows) << shown(t);
      EXPECT_EQ(t[1].front(), c.first_label);
      EXPECT_EQ(t.back().front(), c.last_label);
    }
    EXPECT_EQ(found, 1u) << md;
  }
  EXPECT_TRUE(opens_a_paragraph(md, "The higher stations are colder")) << md;
  EXPECT_TRUE(opens_a_paragraph(md, "The levels fall toward the mouth")) << md;
  EXPECT_EQ(occurrences(md, "The levels fall"), 1u);
}

}  // namespace
}  // namespace pagewright::markdown

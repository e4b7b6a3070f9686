#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "extractor/extract.h"
#include "layout/furniture.h"
#include "layout/line_grouping.h"
#include "loader/document.h"
#include "text_utils/text_utils.h"

namespace pagewright::layout {
namespace {

std::string read_fixture(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A LibreOffice export: numbered paragraphs flowing through two columns over six pages, a
// numbered running header and a bare page number in each footer, which goes.
TEST(ExportedPdf, TwoColumnsReadInOrderWithoutPageNumbers) {
  auto loaded = loader::load_pdf(read_fixture("two_columns.pdf"), std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error().display();
  auto content = extractor::extract_all_pages(*loaded->document);
  ASSERT_TRUE(content);

  FurnitureRemoval kept = remove_page_furniture(std::move(content->items), 6);
  EXPECT_EQ(kept.pages_with_furniture.size(), 6u);
  auto lines = group_lines(std::move(kept.items), content->space_factors, {}, {});

  std::string text;
  size_t headers = 0;
  for (const TextLine& line : lines) {
    std::string line_string = text_utils::line_text(line);
    EXPECT_FALSE(text_utils::is_page_number_text(line_string)) << line_string;
    // The header's number is merged into the header's run, so the header stays whole.
    if (line_string.starts_with("Layout Review Quarterly ")) ++headers;
    text += line_string + "\n";
  }
  EXPECT_EQ(headers, 6u);

  // Paragraph tags come out in order: the left column is read before the right one.
  std::vector<int> order;
  for (size_t at = text.find('P'); at != std::string::npos; at = text.find('P', at + 1)) {
    std::string digits = text.substr(at + 1, 3);
    if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), ::isdigit)) order.push_back(std::stoi(digits));
  }
  ASSERT_EQ(order.size(), 70u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(i) + 1);
}

}  // namespace
}  // namespace pagewright::layout

// Files whose structure asks for much reading: every page comes out whole, or the file is
// refused with an error; never a result with pages missing.
#include <gtest/gtest.h>

#include <functional>

#include "pipeline/pagewright.h"
#include "testsupport/heavy_pdfs.h"

namespace pagewright {
namespace {

using namespace testpdf;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(HeavyFiles, EveryPageComesOutWhole) {
  struct Case {
    const char* name;
    std::function<std::string()> pdf;
    int pages;
    const char* also;  // besides each page's own text (once: repeated, it is a running head)
  } cases[] = {
      // Each page reads the form again: far more than the file's size in all, and the pages
      // after the bound had been spent used to come out without their text.
      {"a letterhead form with a large logo on every page", [] { return shared_letterhead(120, 1 << 20); }, 120,
       kLetterheadText},
      {"a run of comment lines after an edit",
       [] { return with_lines_inserted(text_pages(3), "%" + std::string(70, 'c') + "\n", 1500); }, 3, nullptr},
      {"a long run of empty comment lines after an edit",
       [] { return with_lines_inserted(text_pages(3), "%\n", 100'000); }, 3, nullptr},
      {"blank lines of spaces after an edit", [] { return with_lines_inserted(text_pages(2), "    \n", 50'000); }, 2,
       nullptr},
      {"a page tree deeper than a call stack", [] { return deep_page_tree(25'000); }, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = process_pdf_bytes(c.pdf(), {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->page_count, static_cast<uint32_t>(c.pages));
    EXPECT_EQ(r->pdf_type, PdfType::TextBased);
    ASSERT_TRUE(r->markdown);
    for (int p = 1; p <= c.pages; ++p) EXPECT_EQ(occurrences(*r->markdown, page_text(p)), 1u) << "page " << p;
    if (c.also) EXPECT_EQ(occurrences(*r->markdown, c.also), 1u);
  }
}

// Nothing is read from such a page: it is left to OCR, which the caller is told of, and the
// other pages come out.
TEST(HeavyFiles, APageWhoseContentALimitRefusesIsLeftToOcr) {
  std::string many_operations;
  for (int i = 0; i < 1'000'001; ++i) many_operations += "0 0 m\n";
  struct Case {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"a predictor asking for gigabytes", text_then_predicted_page("4294967295")},
      {"a predictor asking for more than the cap", text_then_predicted_page("100000000")},
      {"content over the operation limit", text_then_page_of("", many_operations + page_content(2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = process_pdf_bytes(c.pdf, {});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->pages_needing_ocr, std::vector<uint32_t>{2});
    EXPECT_TRUE(r->markdown && r->markdown->find(page_text(1)) != std::string::npos);
    auto second_look = process_pdf_pages(c.pdf, std::vector<uint32_t>{1});
    ASSERT_TRUE(second_look) << second_look.error().display();
    EXPECT_EQ(second_look->pages_needing_ocr, std::vector<uint32_t>{2});
  }
}

TEST(HeavyFiles, AFileThatCannotBeReadWholeIsRefused) {
  struct Case {
    const char* name;
    std::function<std::string()> pdf;
    const char* error;
  } cases[] = {
      {"one page object listed a hundred thousand times", [] { return page_listed_over_and_over(100'000); },
       "lists a page object again more often than the file has objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = c.pdf();
    auto r = process_pdf_bytes(pdf, {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().display().find(c.error), std::string::npos) << r.error().display();
    auto pages = process_pdf_pages(pdf, std::nullopt);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error(), r.error());
  }
}

}  // namespace
}  // namespace pagewright

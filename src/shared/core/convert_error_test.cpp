/*
 * Pins the exact display and debug texts of each ConvertError variant, the run grouping of page
 * lists, and the names and byte sizes of the resource limits.
 */
#include "shared/core/convert_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ondrel {
namespace {

TEST(ConvertErrorMessage, EachVariantHasItsText) {
  struct Case {
    ConvertError error;
    std::string text;
  };
  // The NeedsOcr cases show that page lists keep their listed order and duplicates: {4, 3} stays
  // "4, 3" and {3, 3, 4} gives "3, 3-4".
  const Case cases[] = {
      {unsupported("x"), "unsupported input: x"},
      {NeedsOcr{{2}, 10}, "page 2 of 10 needs OCR"},
      {NeedsOcr{{1}, 1}, "page 1 of 1 needs OCR"},
      {NeedsOcr{{1, 2, 3, 5, 7, 8}, 10}, "pages 1-3, 5, 7-8 of 10 need OCR"},
      {NeedsOcr{{1, 2, 3, 4}, 4}, "all 4 pages need OCR"},
      {NeedsOcr{{3, 3, 4}, 9}, "pages 3, 3-4 of 9 need OCR"},
      {NeedsOcr{{4, 3}, 9}, "pages 4, 3 of 9 need OCR"},
      {malformed("bad"), "malformed document: bad"},
      {malformed_in_part("word/document.xml", "bad"), "malformed document (word/document.xml): bad"},
      {Encrypted{}, "document is encrypted"},
      {resource_limit(Limit::max_xml_depth, "element nesting exceeds 256"),
       "resource limit exceeded (max_xml_depth): element nesting exceeds 256"},
      {MissingPart{"word/document.xml"}, "missing required part: word/document.xml"},
      {io_error(ENOENT), "io error: No such file or directory"},
  };
  // On failure the debug string is printed, so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text) << c.error.debug_string();
}

TEST(ConvertErrorMessage, KeepsEmbeddedNul) {
  // Lengths are given explicitly, so the NUL counts as a byte instead of ending the string.
  std::string detail("a\0b", 3);
  auto e = malformed(detail);
  EXPECT_EQ(e.message(), std::string("malformed document: a\0b", 23));
}

TEST(ConvertErrorMessage, PageRunsStopAtOverflow) {
  // UINT32_MAX plus one wraps to 0, yet the two pages must not merge into a run.
  EXPECT_EQ(page_ranges({UINT32_MAX, 0}), "4294967295, 0");
}

TEST(ConvertErrorDebug, NamesVariantAndFields) {
  EXPECT_EQ(malformed_in_part("p", "d").debug_string(), R"(Malformed { part: Some("p"), detail: "d" })");
  EXPECT_EQ(resource_limit(Limit::max_expansion, "x").debug_string(),
            R"(ResourceLimit { limit: "max_expansion", detail: "x" })");
}

TEST(Limits, NamesAndValues) {
  EXPECT_EQ(limit_name(Limit::max_entry_count), "max_entry_count");
  EXPECT_EQ(limit_name(Limit::max_record_depth), "max_record_depth");
  EXPECT_EQ(limit_name(Limit::max_expansion_text_bytes), "max_expansion_text_bytes");
  // These are 128 MiB, 512 MiB and 64 MiB, the shifts in the limits header, checked as plain byte
  // counts.
  EXPECT_EQ(limits::max_entry_bytes, 134217728u);
  EXPECT_EQ(limits::max_total_bytes, 536870912u);
  EXPECT_EQ(limits::max_expansion_text_bytes, 67108864u);
}

}  // namespace
}  // namespace ondrel

// Damaged and hostile input: every case converts or fails cleanly, within bounded memory.

#include <gtest/gtest.h>

#include <string>

#include "formats/rtf/test_util.h"

namespace ondrel::formats::rtf {
namespace {

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(RtfHostile, DeepGroupsStayBoundedAndKeepTheirText) {
  // Far more groups than are saved: the text inside still arrives, and bold set in the
  // deepest saved group ends with it.
  const std::string rtf = "{\\rtf1 " + repeat("{", 200000) + "\\b deep" + repeat("}", 200000) + " after\\par}";
  EXPECT_EQ(rtf_markdown(rtf), "**deep** after\n");
  // Groups never closed: the text is kept, and the end reports the imbalance once.
  CapturedLog log;
  EXPECT_EQ(rtf_markdown("{\\rtf1 " + repeat("{\\i x", 100000)), "*" + repeat("x", 100000) + "*\n");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"recovered unbalanced rtf groups"});
}

TEST(RtfHostile, TruncatedAndOddInputNeverFails) {
  for (std::string_view rtf : {
           "{\\rtf", "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\bin999999999", "{\\rtf1 \\u99999999999 x",
           "{\\rtf1 \\u-2147483648 x", "{\\rtf1 \\uc-5\\u8212 x", "{\\rtf1 {\\pict\\pngblip 8", "{\\rtf1 \\cell\\cell\\row\\nestrow\\nestcell",
           "{\\rtf1 \\itap99\\ilvl-4\\ls\\s99 x\\par", "{\\rtf1 {\\field{\\fldrslt {\\field x", "{\\rtf1 {\\mmath{\\moMath{\\mf{",
           "{\\rtf1 {\\footnote {\\footnote y}}", "{\\rtf1 \\trowd\\cellx-99999999999\\cellx-1 a\\cell\\row}",
       }) {
    auto document = read_rtf(as_bytes(rtf));
    EXPECT_TRUE(document) << rtf;
  }
}

TEST(RtfHostile, DeepFormulaNestingIsCut) {
  const std::string rtf = "{\\rtf1 {\\mmath{\\*\\moMath" + repeat("{\\msSup{\\me", 3000) + "{\\mr a}" +
                          repeat("}}", 3000) + "}}\\par}";
  auto document = read_rtf(as_bytes(rtf));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->blocks.size(), 1u);
  EXPECT_EQ(document->blocks[0].kind(), model::BlockKind::paragraph);
}

}  // namespace
}  // namespace ondrel::formats::rtf

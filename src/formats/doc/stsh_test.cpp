/*
 * Tests read_stylesheet on stylesheets assembled in memory: read wraps STD records in a stylesheet
 * header and places the fc/lcb pair at 0xA2 in a zeroed word document. The tests check heading
 * inheritance along base chains, block styles from names, and character toggles against a bold
 * base. They also check that damaged records drop only themselves, that base cycles log a warning,
 * and that out-of-range stylesheets give an empty map.
 */
#include "formats/doc/stsh.h"

#include <gtest/gtest.h>

#include "formats/doc/test_bytes.h"
#include "shared/core/log.h"

namespace ondrel::formats::doc {
namespace {

using namespace testing;

// Writes the length in UTF-16 units, the units, then a zero terminator that read_std skips.
std::string name_of(const std::string& ascii) {
  std::string out = u16(static_cast<unsigned>(ascii.size()));
  for (char c : ascii) out += u16(static_cast<unsigned char>(c));
  return out + u16(0);
}

// One STD with a 10-byte base: sti, stk, base, name, then UPXs each padded to even.
std::string std_record(unsigned sti, unsigned stk, unsigned base, const std::string& name,
                       const std::vector<std::string>& upxs) {
  // The third word's low nibble is the UPX count; four zero bytes pad the base to 10.
  std::string record = u16(sti) + u16(stk | (base << 4)) + u16(static_cast<unsigned>(upxs.size())) + std::string(4, '\0');
  record += name_of(name);
  for (const auto& upx : upxs) {
    if (record.size() % 2) record += u8(0);
    record += u16(static_cast<unsigned>(upx.size())) + upx;
  }
  return record;
}

StyleMap read(const std::vector<std::string>& stds, unsigned cb_base = 10, unsigned cstd = 0) {
  // The first word, 6, covers the three words after it, so records start at byte 8. A nonzero cstd
  // overrides the record count.
  std::string stsh = u16(6) + u16(cstd ? cstd : static_cast<unsigned>(stds.size())) + u16(cb_base) + u16(0);
  for (const auto& s : stds) stsh += u16(static_cast<unsigned>(s.size())) + s;
  std::string word(0x200, '\0');
  // Writes fc 0 and an lcb of the whole stylesheet, at 0xA2 and 0xA6.
  put(word, 0xA2, u32(0) + u32(static_cast<std::uint32_t>(stsh.size())));
  return read_stylesheet(view(word), view(stsh));
}

const std::string bold_on = u16(sprm::c_bold) + u8(1);

TEST(Stylesheet, HeadingsInheritAlongTheBaseChain) {
  // The heading 1 paragraph UPX is a style index followed by 0x2640 with operand 0, giving outline
  // 1.
  const auto styles = read({
      std_record(0, 1, 0xFFF, "Normal", {u16(0), ""}),
      std_record(1, 1, 0, "heading 1", {u16(1) + u16(0x2640) + u8(0), bold_on}),
      std_record(100, 1, 1, "My Heading", {u16(2), ""}),
  });
  ASSERT_EQ(styles.size(), 3u);
  EXPECT_EQ(styles.at(1).heading_level, 1);
  EXPECT_TRUE(styles.at(1).character.bold);
  EXPECT_EQ(styles.at(1).paragraph.outline, 1);
  EXPECT_EQ(styles.at(2).heading_level, 1);  // based on heading 1
  EXPECT_TRUE(styles.at(2).character.bold);
  // sti 0 is outside 1..9, so Normal has no heading level.
  EXPECT_FALSE(styles.at(0).heading_level);
}

TEST(Stylesheet, BlockStylesByNameAndInheritance) {
  // "Intense QUOTE" and "HTML Preformatted" are expected to class as quote and code. Style 2 is
  // expected to take its base's class.
  const auto styles = read({
      std_record(0, 1, 0xFFF, "Intense QUOTE", {}),
      std_record(100, 1, 0xFFF, "HTML Preformatted", {}),
      std_record(101, 1, 0, "Based on quote", {}),
      std_record(102, 1, 1, "Intense Quote", {}),
  });
  EXPECT_EQ(styles.at(0).block_style, BlockStyle::quote);
  EXPECT_EQ(styles.at(1).block_style, BlockStyle::code);
  EXPECT_EQ(styles.at(2).block_style, BlockStyle::quote);
  EXPECT_EQ(styles.at(3).block_style, BlockStyle::quote);  // its own name wins over the code base
}

TEST(Stylesheet, CharacterToggleAgainstBoldBase) {
  // stk 2 styles keep their one UPX as character properties; 0x81 then inverts the bold inherited
  // from istd 0.
  const auto styles = read({
      std_record(0, 2, 0xFFF, "Strong", {bold_on}),
      std_record(100, 2, 0, "Not so strong", {u16(sprm::c_bold) + u8(0x81)}),
  });
  EXPECT_TRUE(styles.at(0).character.bold);
  EXPECT_FALSE(styles.at(1).character.bold);
}

TEST(Stylesheet, DamagedRecords) {
  // Base size 8 is read as 10; an 11-byte STD has no room for the name length; a 12-byte one
  // with cch 0 is a style with an empty name.
  const std::string eleven = u16(0) + u16(1 | (0xFFF << 4)) + std::string(7, '\0');
  const std::string twelve = u16(0) + u16(1 | (0xFFF << 4)) + std::string(8, '\0');
  std::string bad_upx = std_record(0, 1, 0xFFF, "x", {"ab"});
  // The record is 20 bytes: a 10-byte base, 6 for the one-letter name, a 2-byte UPX length and
  // "ab". The length word at byte 16 is rewritten to 50.
  bad_upx.back() = '\0';
  bad_upx.replace(bad_upx.size() - 4, 2, u16(50));  // cbUPX runs past the STD
  const auto styles = read({eleven, twelve, bad_upx, std_record(3, 1, 0xFFF, "ok", {})}, 8, 9);
  EXPECT_FALSE(styles.contains(0));
  EXPECT_TRUE(styles.contains(1));
  EXPECT_FALSE(styles.contains(2));
  EXPECT_EQ(styles.at(3).heading_level, 3);  // later STDs still read; cstd past the end is fine
}

TEST(Stylesheet, BaseCycles) {
  log::ScopedCapture capture;
  // istd 1 and 2 name each other as base, so whichever is resolved first logs the cycle. istd 0 is
  // based on itself and stops without a warning.
  const auto styles = read({
      std_record(1, 1, 1, "heading 1", {}),  // based on itself: no warning
      std_record(100, 1, 2, "a", {}),
      std_record(101, 1, 1, "b", {}),
  });
  EXPECT_EQ(styles.size(), 3u);
  // sti 1 still gives heading level 1 despite the self-reference.
  EXPECT_EQ(styles.at(0).heading_level, 1);
  const auto warnings = capture.sink().matching(log::Level::warn, "ondrel::formats::doc::stsh");
  ASSERT_FALSE(warnings.empty());
  EXPECT_TRUE(warnings[0].message.starts_with("style istdBase cycle at istd "));
}

TEST(Stylesheet, OutOfRangeIsEmpty) {
  std::string word(0x200, '\0');
  // lcb 100 at fc 4 runs past a 50-byte table stream.
  put(word, 0xA2, u32(4) + u32(100));
  EXPECT_TRUE(read_stylesheet(view(word), view(std::string(50, '\0'))).empty());
  // 0xA9 bytes cannot hold the lcb word ending at 0xAA.
  EXPECT_TRUE(read_stylesheet(view(std::string(0xA9, '\0')), view(std::string(50, '\0'))).empty());
}

}  // namespace
}  // namespace ondrel::formats::doc

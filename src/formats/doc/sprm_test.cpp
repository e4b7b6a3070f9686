/*
 * Pins down the sprm walk and its appliers with hand-built little-endian byte strings. The walk
 * tests check operand sizing per opcode class and where truncation stops. The apply tests cover
 * each paragraph, table, list and data-stream sprm the model uses, including damaged operands that
 * must leave props unset. Toggle and deletion tests cover the 0x80/0x81 operands, and the lay_over
 * test checks that set values, even zero, override the lower layer.
 */
#include "formats/doc/sprm.h"

#include <gtest/gtest.h>

#include "formats/doc/test_bytes.h"

namespace ondrel::formats::doc {
namespace {

using namespace testing;

// Runs one grpprl over fresh, all-unset props, so any field the grpprl never names stays unset in
// the result.
ParagraphProps applied(const std::string& grpprl, const std::string& data = {}) {
  ParagraphProps props;
  apply_sprm(view(grpprl), view(data), props);
  return props;
}

TEST(GrpprlWalk, OperandSizesAndTruncation) {
  struct Case {
    const char* name;
    std::string grpprl;
    std::vector<std::uint16_t> opcodes;
  };
  // The sized case walks one sprm of each fixed width: 0x2416 takes 1 byte, 0x460B 2, 0x6649 4 and
  // 0xE000 3. In the cut case 0x6649 has only three of its four bytes, so just the first sprm is
  // seen. 0xD608's count of 4 plus one covers its two count bytes and the three bytes after them.
  const Case cases[] = {
      {"one byte is empty", bytes({0x16}), {}},
      {"spra sizes 1,2,4,3", u16(0x2416) + u8(1) + u16(0x460B) + u16(2) + u16(0x6649) + u32(1) + u16(0xE000) + bytes({1, 2, 3}),
       {0x2416, 0x460B, 0x6649, 0xE000}},
      {"last 4-byte operand cut", u16(0x2416) + u8(1) + u16(0x6649) + bytes({1, 2, 3}), {0x2416}},
      {"variable with count", u16(0xC601) + u8(2) + bytes({9, 9}) + u16(0x2416) + u8(1), {0xC601, 0x2416}},
      {"variable without count byte", u16(0xC601), {}},
      {"TDefTable count includes itself", u16(0xD608) + u16(4) + bytes({0, 0, 0}) + u16(0x2416) + u8(0), {0xD608, 0x2416}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint16_t> seen;
    walk_grpprl(view(c.grpprl), [&](std::uint16_t opcode, ByteView) { seen.push_back(opcode); });
    EXPECT_EQ(seen, c.opcodes) << c.name;
  }
}

TEST(ApplySprm, ParagraphFlagsListsAndOutline) {
  const auto props = applied(u16(0x2416) + u8(1) + u16(0x2417) + u8(0) + u16(0x260A) + u8(3) + u16(0x460B) +
                             u16(0xF801) + u16(0x2640) + u8(1));
  EXPECT_EQ(props.in_table, true);
  EXPECT_EQ(props.row_end, false);
  EXPECT_EQ(props.ilvl, 3);
  // 0xF801 read as a signed 16-bit value is -2047.
  EXPECT_EQ(props.ilfo, -2047);
  // Operand 1 becomes outline 2, since the stored value is the operand plus one.
  EXPECT_EQ(props.outline, 2);
  EXPECT_EQ(applied(u16(0x2640) + u8(9)).outline, 0);  // body text, not a heading
  EXPECT_FALSE(applied(u16(0x2640)).outline);  // operand missing
}

TEST(ApplySprm, TableDepth) {
  // Setting 2 then adjusting by 1 gives 3. An adjustment with nothing set gives the delta itself,
  // and 0x7FFFFFFF plus 10 saturates.
  EXPECT_EQ(applied(u16(0x6649) + u32(2) + u16(0x664A) + u32(1)).table_depth, 3);
  EXPECT_EQ(applied(u16(0x664A) + u32(5)).table_depth, 5);
  EXPECT_EQ(applied(u16(0x6649) + u32(0x7FFFFFFF) + u16(0x664A) + u32(10)).table_depth, 0x7FFFFFFF);
}

// The count written is the body size plus one. The walk's operand is the two count bytes plus the
// body, and operand_size adds one to the count.
std::string def_table(unsigned cells, const std::string& edges, const std::string& tcs) {
  const std::string body = u8(cells) + edges + tcs;
  return u16(0xD608) + u16(static_cast<unsigned>(body.size() + 1)) + body;
}

TEST(ApplySprm, TableDefinitionWithMerges) {
  // Three cell records: two full 20-byte ones with flag words 0x0003 and 0x0001, and a third
  // holding only its flag word 0x0060. That word's bits 5 and 6 are both set, marking the first
  // cell of a vertical merge.
  std::string tcs = u16(0x0003) + std::string(18, '\0') + u16(0x0001) + std::string(18, '\0') + u16(0x0060);
  // Three cells give four edges at bytes 3..10, so the cell records start at byte 11.
  auto props = applied(def_table(3, u16(0) + u16(1000) + u16(2000) + u16(3000), tcs));
  ASSERT_TRUE(props.table_def);
  EXPECT_EQ(props.table_def->cell_edges, (std::vector<std::int16_t>{0, 1000, 2000, 3000}));
  ASSERT_EQ(props.table_def->cell_merges.size(), 3u);
  EXPECT_TRUE(props.table_def->cell_merges[0].horizontal_first);
  EXPECT_TRUE(props.table_def->cell_merges[1].horizontal_merged);
  EXPECT_TRUE(props.table_def->cell_merges[2].vertical_first);  // TC cut short: only its TCGRF read
  // sprmTVertMerge on cell 1, and past the last cell.
  apply_sprm(view(u16(0xD62B) + bytes({2, 1, 1}) + u16(0xD62B) + bytes({2, 7, 3})), {}, props);
  EXPECT_TRUE(props.table_def->cell_merges[1].vertical_merged);
}

TEST(ApplySprm, DamagedTableDefinitionsChangeNothing) {
  // 64 cells exceed the limit of 63. The second definition promises 3 cells but has only two
  // edges, so the third edge read fails and nothing is stored.
  EXPECT_FALSE(applied(def_table(64, std::string(130, '\0'), "")).table_def);
  EXPECT_FALSE(applied(def_table(3, u16(0) + u16(1000), "")).table_def);
}

TEST(ApplySprm, HeaderBeforeDefinitionIsKept) {
  // A header sprm before any definition creates a definition holding only the header flag, which
  // the later definition keeps.
  auto props = applied(u16(0x3404) + u8(1) + def_table(1, u16(0) + u16(500), ""));
  ASSERT_TRUE(props.table_def);
  EXPECT_TRUE(props.table_def->header);
  EXPECT_EQ(props.table_def->cell_edges.size(), 2u);
  // Header off with no definition creates nothing.
  EXPECT_FALSE(applied(u16(0x3404) + u8(0)).table_def);
}

TEST(ApplySprm, HugePapxReadsFromTheDataStream) {
  // Four filler bytes, then the length 3 and the three-byte grpprl at offset 4. Read from offset
  // 5, the length word is made of 3's high byte and 0x16, giving 0x1600, far past the stream.
  const std::string data = std::string(4, 'x') + u16(3) + u16(0x2416) + u8(1);
  EXPECT_EQ(applied(u16(0x6646) + u32(4), data).in_table, true);
  EXPECT_FALSE(applied(u16(0x6646) + u32(5), data).in_table);           // length runs past the stream
  EXPECT_FALSE(applied(u16(0x6646) + u32(0xFFFFFFFF), data).in_table);  // offset past the stream
}

TEST(ToggleSprms, OperandsAgainstTheBase) {
  const model::Style bold{.bold = true};
  struct Case {
    std::uint8_t operand;
    model::Style base;
    bool expected;
  };
  // Each case applies one bold sprm with the same style as current and base. 0x42 is neither a
  // direct value nor a toggle, so bold stays as the base had it.
  const Case cases[] = {{0, bold, false}, {1, {}, true}, {0x80, bold, true}, {0x81, bold, false}, {0x81, {}, true},
                        {0x42, bold, true}};
  for (const auto& c : cases) {
    auto result = apply_toggle_sprms(view(u16(sprm::c_bold) + u8(c.operand)), c.base, c.base);
    EXPECT_EQ(result.bold, c.expected) << int(c.operand);
  }
  // Italic and strike are set in one walk while bold, never named, stays false.
  auto both = apply_toggle_sprms(view(u16(sprm::c_italic) + u8(1) + u16(sprm::c_strike) + u8(1)), {}, {});
  EXPECT_TRUE(both.italic && both.strike && !both.bold);
}

TEST(ToggleSprms, DeletionMarks) {
  EXPECT_TRUE(apply_deletion_sprms(view(u16(sprm::c_deleted) + u8(1)), false));
  // 0x81 inverts the not-deleted base, so it marks the text deleted.
  EXPECT_TRUE(apply_deletion_sprms(view(u16(sprm::c_deleted) + u8(0x81)), false));
  EXPECT_FALSE(apply_deletion_sprms(view(u16(sprm::c_deleted) + u8(0)), true));
  // A bold sprm does not count as a deletion mark.
  EXPECT_FALSE(apply_deletion_sprms(view(u16(sprm::c_bold) + u8(1)), false));
}

TEST(ApplySprm, DropCapFromDcs) {
  EXPECT_EQ(applied(u16(0x442C) + u16(0x0019)).drop_cap, true);   // fdct 1, three lines
  EXPECT_EQ(applied(u16(0x442C) + u16(0x0012)).drop_cap, true);   // fdct 2: in the margin
  EXPECT_EQ(applied(u16(0x442C) + u16(0x0018)).drop_cap, false);  // fdct 0
  // An empty grpprl leaves drop_cap unset rather than false.
  EXPECT_FALSE(applied("").drop_cap);
}

TEST(LayOver, SetFieldsWin) {
  ParagraphProps style;
  style.outline = 3;
  style.ilfo = 4;
  ParagraphProps own;
  // outline 0 is a set value, so it overrides the style's 3 even though it is zero.
  own.outline = 0;
  const auto laid = lay_over(own, style);
  EXPECT_EQ(laid.outline, 0);
  EXPECT_EQ(laid.ilfo, 4);
  // An empty over changes nothing.
  EXPECT_EQ(lay_over(ParagraphProps{}, style).outline, 3);
}

}  // namespace
}  // namespace ondrel::formats::doc

/*
 * Builds list tables byte by byte and checks what read_doc_lists and read_lvl make of them. lvl,
 * lstf and lfo_entry each write one record. build places the list table, its LVLs and the
 * overrides in a table stream and points the FIB fields at 0x2E2 to them, and read runs the full
 * list reader over the result. The cases cover number formats and level text, simple lists whose
 * one LVL fills all nine levels, start overrides, fallback lists for overrides the table lacks,
 * and truncated or missing tables.
 */
#include "formats/doc/lists.h"

#include <gtest/gtest.h>

#include "formats/doc/test_bytes.h"

namespace ondrel::formats::doc {
namespace {

using namespace testing;
using model::ListMarker;

// One LVL record: start, number format, flags, nine placeholder offsets, then zero bytes up to the
// level text, which follows as a u16 unit count and the UTF-16 units. An offset n names text unit
// n-1 as a placeholder whose value is a level number, so "\x01" with text {0, '.'} reads as level
// 0's number followed by ".".
std::string lvl(unsigned nfc, const std::vector<unsigned>& text, std::string nums = {}, unsigned start = 1,
                unsigned flags = 0) {
  nums.resize(9, '\0');
  std::string out = u32(start) + u8(nfc) + u8(flags) + nums + std::string(9, '\0') + u8(0) + u8(0) + u8(0) + u8(0);
  out += u16(static_cast<unsigned>(text.size()));
  for (unsigned unit : text) out += u16(unit);
  return out;
}

// One list entry: the id, zeros, and a flag byte whose value 1 makes the list simple, so it is
// followed by one LVL instead of nine.
std::string lstf(std::int32_t lsid, bool simple) {
  return u32(static_cast<std::uint32_t>(lsid)) + std::string(22, '\0') + u8(simple ? 1 : 0) + u8(0);
}

struct Tables {
  std::string word = std::string(0x300, '\0');
  std::string table;
};

// The list table (LSTFs counted by lcbPlfLst) followed by its LVLs, and the overrides before
// or after them.
Tables build(const std::vector<std::string>& lstfs, const std::string& lvls, const std::string& lfo,
             bool overrides_first = false) {
  Tables t;
  // lcbPlfLst counts only the entry count and the entries; the LVLs sit directly after those
  // counted bytes.
  std::string list_table = u16(static_cast<unsigned>(lstfs.size()));
  for (const auto& l : lstfs) list_table += l;
  const auto lcb_lst = static_cast<std::uint32_t>(list_table.size());
  const auto fc_lst = static_cast<std::uint32_t>(overrides_first ? lfo.size() : 0);
  const auto fc_lfo = static_cast<std::uint32_t>(overrides_first ? 0 : list_table.size() + lvls.size());
  t.table = overrides_first ? lfo + list_table + lvls : list_table + lvls + lfo;
  put(t.word, 0x2E2, u32(fc_lst) + u32(lcb_lst) + u32(fc_lfo) + u32(static_cast<std::uint32_t>(lfo.size())));
  return t;
}

// One override: the list id it points at, zeros, and a byte giving how many level overrides this
// entry carries after the entry array.
std::string lfo_entry(std::int32_t lsid, unsigned levels) {
  return u32(static_cast<std::uint32_t>(lsid)) + std::string(8, '\0') + u8(levels) + std::string(3, '\0');
}

DocLists read(const Tables& t) { return read_doc_lists(view(t.word), view(t.table)); }

TEST(DocLists, SimpleListTemplateAndOverrides) {
  // After the entries, each override has a u32 and then its level overrides; both overrides here
  // have none.
  const std::string lfo = u32(2) + lfo_entry(77, 0) + lfo_entry(99, 0) + u32(0) + u32(0);
  const auto lists = read(build({lstf(77, true)}, lvl(0, {0, '.'}, "\x01"), lfo));
  ASSERT_EQ(lists.size(), 2u);
  const DocList& list = lists.at(1);
  EXPECT_EQ(list.list_id, 77);
  for (const auto& level : list.levels) {
    EXPECT_EQ(level.marker, ListMarker::decimal);
    ASSERT_EQ(level.template_.pieces.size(), 2u);
    EXPECT_EQ(std::get<std::uint8_t>(level.template_.pieces[0]), 0);
    EXPECT_EQ(std::get<std::string>(level.template_.pieces[1]), ".");
  }
  // Unknown lsid: default bullet levels and the complement key.
  EXPECT_EQ(lists.at(2).list_id, -3);
  EXPECT_EQ(lists.at(2).levels[4].marker, ListMarker::bullet);
  // The fallback key is the bitwise complement of the ilfo: ~2 is -3 above and ~1 is -2 here.
  EXPECT_EQ(fallback_doc_list(1).list_id, -2);
}

TEST(DocLists, NumberFormatsAndLevelText) {
  struct Case {
    unsigned nfc;
    std::optional<ListMarker> marker;
  };
  const Case cases[] = {{0, ListMarker::decimal},      {22, ListMarker::decimal},     {1, ListMarker::upper_roman},
                        {2, ListMarker::lower_roman},  {3, ListMarker::upper_alpha},  {4, ListMarker::lower_alpha},
                        {23, ListMarker::bullet},      {255, std::nullopt}};
  for (const auto& c : cases) {
    const std::string bytes = lvl(c.nfc, {0xF0B7, 'x'});
    auto read = read_lvl(view(bytes), bytes.size(), 0);
    ASSERT_TRUE(read) << c.nfc;
    EXPECT_EQ(read->level.marker, c.marker) << c.nfc;
    EXPECT_EQ(read->next, bytes.size());
    if (c.nfc == 23 || c.nfc == 255) EXPECT_TRUE(read->level.template_.pieces.empty()) << c.nfc;
  }
  const std::string pair = lvl(0, {'(', 0xD83D, 0xDE00, 1, ')'}, "\x04");
  auto read = read_lvl(view(pair), pair.size(), 0);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->level.template_.pieces.size(), 3u);
  EXPECT_EQ(std::get<std::string>(read->level.template_.pieces[0]), "(");
  EXPECT_EQ(std::get<std::uint8_t>(read->level.template_.pieces[1]), 1);
  EXPECT_FALSE(read_lvl(view(pair), pair.size() - 1, 0));  // text cut off
}

TEST(DocLists, StartOverridesAndIgnoredLevels) {
  // Each level override is eight bytes: a start value, then a byte whose low four bits name the
  // level. 0x12 gives level 2, and 0x1C gives level 12, past the nine levels, so only level 2 may
  // change.
  const std::string lfolvls = u32(5) + u8(0x12) + std::string(3, '\0') + u32(9) + u8(0x1C) + std::string(3, '\0');
  const std::string lfo = u32(1) + lfo_entry(5, 2) + u32(0) + lfolvls;
  std::string lvls;
  for (int k = 0; k < 9; ++k) lvls += lvl(0, {});
  const auto lists = read(build({lstf(5, false)}, lvls, lfo));
  const DocList& list = lists.at(1);
  EXPECT_EQ(list.levels[2].start, 5u);
  // The override both replaces the level's start and is kept in start_overrides for the first
  // number an ilfo draws at that level.
  EXPECT_EQ(list.start_overrides[2], 5u);
  for (int k = 0; k < 9; ++k) {
    if (k != 2) EXPECT_FALSE(list.start_overrides[k]) << k;
  }
}

TEST(DocLists, TruncatedLevelsKeepEarlierLists) {
  std::string lvls = lvl(0, {}) + lvl(4, {}) + lvl(2, {0, '.'}, "\x01");
  // Cutting two bytes removes the third LVL's last text unit, so it cannot be read;
  // overrides_first puts the overrides before the list table, so they are still reached.
  lvls.resize(lvls.size() - 2);
  const std::string lfo = u32(3) + lfo_entry(1, 0) + lfo_entry(2, 0) + lfo_entry(3, 0) + u32(0) + u32(0) + u32(0);
  const auto lists = read(build({lstf(1, true), lstf(2, true), lstf(3, true)}, lvls, lfo, true));
  EXPECT_EQ(lists.at(1).list_id, 1);
  EXPECT_EQ(lists.at(2).list_id, 2);
  // The first two lists keep their levels, and nfc 4 gives lower_alpha; ilfo 3 gets the fallback
  // key ~3 = -4.
  EXPECT_EQ(lists.at(2).levels[0].marker, ListMarker::lower_alpha);
  EXPECT_EQ(lists.at(3).list_id, -4);  // its list was dropped
}

TEST(DocLists, ShortFibOrNoListTable) {
  const auto t = build({lstf(1, true)}, lvl(0, {}), u32(1) + lfo_entry(1, 0) + u32(0));
  // 741 bytes end before lcbPlfLst at 0x2E6, so the reader cannot see the list table at all.
  EXPECT_TRUE(read_doc_lists(view(t.word.substr(0, 741)), view(t.table)).empty());
  Tables no_lists = t;
  // With lcbPlfLst zero, the overrides are still present, yet no ilfo gets an entry, not even a
  // fallback.
  put(no_lists.word, 0x2E6, u32(0));
  EXPECT_TRUE(read(no_lists).empty());
}

}  // namespace
}  // namespace ondrel::formats::doc

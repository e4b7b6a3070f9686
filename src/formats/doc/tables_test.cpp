/*
 * Checks the table-stream readers against hand-built little-endian fixtures: Clx and piece-table
 * parsing with their error texts and Prm handling, PLC counts and bounds, and FKP bin tables of
 * character and paragraph runs. The helpers lay out the bytes: one_piece and clx_of build a PlcPcd
 * and its Clx wrapper, fib_with places an fc/lcb pair in a zeroed WordDocument stream, and
 * chpx_page with runs_from build an FKP page and a bin table pointing at it. Failures are compared
 * by their Malformed detail text.
 */
#include "formats/doc/tables.h"

#include <gtest/gtest.h>

#include "formats/doc/test_bytes.h"

namespace ondrel::formats::doc {
namespace {

using namespace testing;

// Falls back to the debug string for errors that are not Malformed, so a wrong error kind shows up
// as a readable mismatch instead of a null dereference.
std::string error_detail(const ConvertError& error) {
  const auto* m = error.get_if<Malformed>();
  return m ? m->detail : error.debug_string();
}

// A PlcPcd of one piece: CPs 0 and `cp_end`, one PCD.
std::string one_piece(std::uint32_t cp_end, std::uint32_t fc_compressed, std::uint16_t prm = 0) {
  // Sixteen bytes: two 4-byte CPs and one 12-byte PCD (2-byte flags, 4-byte fc, 2-byte prm), the
  // size at which (16 - 4) / 12 gives exactly one piece.
  return u32(0) + u32(cp_end) + u16(0) + u32(fc_compressed) + u16(prm);
}

std::string clx_of(const std::string& prcs, const std::string& plcpcd) {
  // Prc entries come first, then the 0x02 Pcdt byte, the 4-byte PlcPcd length and the PlcPcd
  // itself.
  return prcs + u8(2) + u32(static_cast<std::uint32_t>(plcpcd.size())) + plcpcd;
}

TEST(Clx, ErrorTexts) {
  struct Case {
    const char* name;
    std::string clx;
    std::uint32_t extra_lcb;  // added to the real size to overrun the stream
    const char* detail;
  };
  // "short PlcPcd" has 15 bytes, so (15 - 4) / 12 = 0 pieces; "Prc past the end" declares 40
  // grpprl bytes where only one follows.
  const Case cases[] = {
      {"only Prc entries", u8(1) + u16(1) + u8(0x55), 0, "malformed Clx"},
      {"unknown first byte", u8(7) + std::string(10, '\0'), 0, "malformed Clx"},
      {"Prc past the end", u8(1) + u16(40) + u8(0), 0, "malformed Clx"},
      {"Prc header cut", u8(1) + u8(0), 0, "bad Prc"},
      {"Pcdt header cut", u8(2) + u16(0), 0, "bad Pcdt"},
      {"PlcPcd past the Clx", u8(2) + u32(100) + std::string(10, '\0'), 0, "PlcPcd out of bounds"},
      {"Clx past the stream", clx_of("", one_piece(1, 0)), 1, "Clx out of bounds"},
      {"short PlcPcd", clx_of("", std::string(15, '\0')), 0, "empty piece table"},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> grpprls;
    // The Clx starts at offset 0 of the table stream; extra_lcb makes the declared length reach
    // past the stream's end.
    auto pieces = read_clx(view(c.clx), 0, static_cast<std::uint32_t>(c.clx.size()) + c.extra_lcb, grpprls);
    ASSERT_FALSE(pieces) << c.name;
    EXPECT_EQ(error_detail(pieces.error()), c.detail) << c.name;
    // None of these errors may carry a part.
    EXPECT_FALSE(pieces.error().get_if<Malformed>()->part) << c.name;
  }
}

TEST(Clx, PrcGrpprlsAndPieces) {
  // Two Prc entries: a 3-byte grpprl holding sprmCFBold 1, then one with cb 0, which still yields
  // an empty grpprl.
  const std::string prcs = u8(1) + u16(3) + u16(sprm::c_bold) + u8(1) + u8(1) + u16(0);
  // fc 0x40000800 has bit 30 set, so the piece is compressed and its byte offset is 0x800 / 2 =
  // 0x400; prm 0x0001 is a Prm1 whose index is 0x0001 >> 1 = 0.
  const std::string clx = clx_of(prcs, one_piece(5, 0x40000800, 0x0001));
  std::vector<Bytes> grpprls;
  auto pieces = read_clx(view(clx), 0, static_cast<std::uint32_t>(clx.size()), grpprls);
  ASSERT_TRUE(pieces) << pieces.error().debug_string();
  ASSERT_EQ(grpprls.size(), 2u);
  EXPECT_EQ(grpprls[0], (Bytes{0x35, 0x08, 0x01}));
  EXPECT_TRUE(grpprls[1].empty());
  ASSERT_EQ(pieces->size(), 1u);
  const Piece& piece = (*pieces)[0];
  EXPECT_TRUE(piece.compressed);
  EXPECT_EQ(piece.fc, 0x400u);
  EXPECT_EQ(piece.cp_end, 5u);
  EXPECT_EQ(piece.prm, 0u);  // Prm1 index 0
}

TEST(PieceTable, SizesAndPrms) {
  std::vector<Bytes> grpprls;
  // 27 bytes still hold one piece: (27 - 4) / 12 = 1.
  auto odd = read_piece_table(view(one_piece(3, 0x1000) + std::string(11, '\0')), grpprls);
  ASSERT_TRUE(odd);
  ASSERT_EQ(odd->size(), 1u);
  EXPECT_FALSE((*odd)[0].compressed);
  EXPECT_EQ((*odd)[0].fc, 0x1000u);

  // Prm0 0x0118 is converted into one 3-byte grpprl appended to the list, and the piece's prm
  // points at that new entry.
  auto prm0 = read_piece_table(view(one_piece(3, 0, 0x0118)), grpprls);
  ASSERT_TRUE(prm0);
  ASSERT_EQ(grpprls.size(), 1u);
  EXPECT_EQ(grpprls[0], (Bytes{0x0A, 0x26, 0x01}));
  EXPECT_EQ((*prm0)[0].prm, 0u);

  // Prm1 0x0003 names index 1: absent while the list holds one grpprl, found once a second is
  // pushed.
  EXPECT_FALSE((*read_piece_table(view(one_piece(3, 0, 0x0003)), grpprls))[0].prm);  // index 1 of 1 grpprl
  grpprls.push_back({});
  EXPECT_EQ((*read_piece_table(view(one_piece(3, 0, 0x0003)), grpprls))[0].prm, 1u);
  EXPECT_FALSE((*read_piece_table(view(one_piece(3, 0, 0x00FE)), grpprls))[0].prm);  // isprm 127: unconverted
}

// A WordDocument stream whose FIB names a table-stream range at `fib_offset`.
std::string fib_with(std::size_t fib_offset, std::uint32_t fc, std::uint32_t lcb, std::size_t size = 0x200) {
  // Writes fc then lcb as two little-endian u32 values at fib_offset of a zero-filled stream.
  std::string word(size, '\0');
  put(word, fib_offset, u32(fc) + u32(lcb));
  return word;
}

TEST(Plc, CountsAndBounds) {
  // Four CPs (16 bytes) followed by three 2-byte data items: 22 bytes in all.
  const std::string table = u32(0) + u32(10) + u32(20) + u32(30) + u16(1) + u16(2) + u16(3);
  // With 2-byte data, (22 - 4) / (4 + 2) = 3 entries; the next call reads only the 16 CP bytes
  // with no data, (16 - 4) / 4 = 3.
  auto refs = read_plc(view(fib_with(0xAA, 0, 22)), view(table), 0xAA, 2);
  EXPECT_EQ(refs.count, 3u);
  EXPECT_EQ(refs.cps, (std::vector<std::uint32_t>{0, 10, 20, 30}));
  auto texts = read_plc(view(fib_with(0xB2, 0, 16)), view(table), 0xB2, 0);
  EXPECT_EQ(texts.count, 3u);
  EXPECT_EQ(read_plc(view(fib_with(0xB2, 0, 23)), view(table), 0xB2, 0).count, 0u);  // past the stream
  EXPECT_EQ(read_plc(view(fib_with(0xB2, 0, 4)), view(table), 0xB2, 0).count, 0u);   // under 8 bytes
  // A 0xAC-byte stream cannot hold the 8-byte fc/lcb pair at 0xAA, so no CPs are read.
  EXPECT_TRUE(read_plc(view(std::string(0xAC, '\0')), view(table), 0xAA, 2).cps.empty());  // FIB cut
}

// A CHPX FKP page with `crun` runs, each run's grpprl being sprmCFBold 1.
std::string chpx_page(unsigned crun) {
  // The rgfc holds crun + 1 FCs counting up from 1000, the single CHPX sits at byte 400 (offset
  // word 200 doubled), the 1-byte offsets follow the rgfc, and crun is the last byte; the loop
  // bounds keep writes inside the page when crun is too large to fit.
  std::string page(512, '\0');
  for (unsigned j = 0; j <= crun && 4 * j + 4 <= 512; ++j) put(page, 4 * j, u32(1000 + j));
  const unsigned grpprl_word = 200;  // CHPX at byte 400
  put(page, 400, u8(3) + u16(sprm::c_bold) + u8(1));
  for (unsigned j = 0; j < crun && (crun + 1) * 4 + j < 511; ++j) put(page, (crun + 1) * 4 + j, u8(grpprl_word));
  put(page, 511, u8(crun));
  return page;
}

std::vector<PropRun> runs_from(const std::string& page, bool paragraphs, unsigned listed = 1, std::uint32_t pn = 1) {
  // The page follows the 512-byte FIB stream, so page number 1 starts at byte 512; the bin table
  // holds listed + 1 FCs (0, then all 1) and listed page numbers, 4 + 8 * listed bytes.
  std::string word = fib_with(paragraphs ? 0x102 : 0xFA, 0, 4 + 8 * listed, 512);
  word += page;
  std::string table = u32(0);
  for (unsigned i = 0; i < listed; ++i) table += u32(1);
  for (unsigned i = 0; i < listed; ++i) table += u32(pn);
  return read_table_stream_plc(view(word), view(table), paragraphs ? 0x102 : 0xFA, paragraphs, {});
}

TEST(BinTable, ChpxRunCounts) {
  // 127 runs need 128 * 4 = 512 bytes of FCs alone, the whole page, and give no runs.
  EXPECT_EQ(runs_from(chpx_page(101), false).size(), 101u);
  EXPECT_EQ(runs_from(chpx_page(102), false).size(), 100u);
  EXPECT_EQ(runs_from(chpx_page(127), false).size(), 0u);
  const auto runs = runs_from(chpx_page(2), false);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].fc_first, 1001u);
  EXPECT_EQ(runs[1].fc_lim, 1002u);
  EXPECT_EQ(runs[1].grpprl, (Bytes{0x35, 0x08, 0x01}));
  EXPECT_TRUE(runs_from(chpx_page(2), false, 1, 7).empty());  // page past the stream
  EXPECT_EQ(runs_from(chpx_page(2), false, 50).size(), 2u);   // a page listed again is read once
}

// Three FCs give two runs; each BX entry is 13 bytes (offset byte plus 12-byte PHE), its offset
// doubled to reach the PAPX, and each PAPX begins with its 2-byte istd before any sprms.
TEST(BinTable, PapxIstdAndProperties) {
  std::string page(512, '\0');
  put(page, 0, u32(10) + u32(20) + u32(30));
  put(page, 12, u8(100));        // BX 0 -> byte 200
  put(page, 12 + 13, u8(120));   // BX 1 -> byte 240
  put(page, 200, u8(3) + u16(7) + u16(0x2416) + u8(1));  // cb 3: 5 bytes
  put(page, 240, u8(0) + u8(1) + u16(9));                  // cb 0: 2 bytes, istd only
  put(page, 511, u8(2));
  const auto runs = runs_from(page, true);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].istd, 7);
  EXPECT_EQ(runs[0].props.in_table, true);
  EXPECT_EQ(runs[1].istd, 9);
  EXPECT_EQ(runs[1].props, ParagraphProps{});
}

}  // namespace
}  // namespace ondrel::formats::doc

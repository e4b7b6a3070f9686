/*
 * Reads the piece table and the property PLCs of a Word binary document. read_clx walks the Clx,
 * saves each Prc grpprl into prc_grpprls, and hands the PlcPcd to read_piece_table.
 * read_piece_table turns each piece descriptor into a Piece whose prm refers back into that same
 * vector. read_plc reads only the CP array of a PLC named by an fc/lcb pair in the FIB.
 * read_table_stream_plc follows a bin table's page numbers into the word document stream and
 * decodes each 512-byte page into PropRuns, with paragraph grpprls already applied.
 */
#include "formats/doc/tables.h"

#include <unordered_set>

#include "formats/doc/le.h"
#include "shared/core/log.h"

namespace ondrel::formats::doc {
namespace {

constexpr std::string_view log_target = "ondrel::formats::doc";
constexpr std::size_t page_size = 512;

// Prm0 isprms that touch the model, with their sprm opcodes.
std::optional<std::uint16_t> prm0_opcode(unsigned isprm) {
  // Each mapped opcode has a one-byte operand, which decode_prm relies on when it builds a
  // three-byte grpprl.
  switch (isprm) {
    case 12: return 0x260A;
    case 24: return 0x2416;
    case 25: return 0x2417;
    case 85: return sprm::c_bold;
    case 86: return sprm::c_italic;
    case 87: return sprm::c_strike;
    case 120: return 0x2640;
    default: return std::nullopt;
  }
}

// Returns an index into prc_grpprls. With bit 0 set, the rest of prm is an index to a Prc read
// from the Clx. Otherwise bits 1..7 pick a sprm through prm0_opcode, and the high byte becomes its
// operand.
std::optional<std::size_t> decode_prm(std::uint16_t prm, std::vector<Bytes>& prc_grpprls) {
  if (prm & 1) {
    const std::size_t index = prm >> 1;
    if (index < prc_grpprls.size()) return index;
    return std::nullopt;
  }
  // Zero means no modifier.
  if (prm == 0) return std::nullopt;
  const auto opcode = prm0_opcode((prm >> 1) & 0x7F);
  if (!opcode) {
    log::debug(log_target, "Prm0 sprm outside the converted model: 0x{:04X}", prm);
    return std::nullopt;
  }
  // Appends a new grpprl. A Prm0 of 0x130 names isprm 24 with operand 1 and becomes bytes 0x16
  // 0x24 0x01: opcode 0x2416 little-endian, then 1.
  prc_grpprls.push_back({static_cast<std::uint8_t>(*opcode & 0xFF), static_cast<std::uint8_t>(*opcode >> 8),
                         static_cast<std::uint8_t>(prm >> 8)});
  return prc_grpprls.size() - 1;
}

void read_fkp_page(ByteView page, bool paragraphs, ByteView data_stream, std::vector<PropRun>& runs) {
  // The run count sits in the page's last byte; the array of crun+1 fcs comes first.
  const unsigned crun = page[page_size - 1];
  for (unsigned j = 0; j < crun && j <= 126; ++j) {
    // Offset bytes follow the fcs: one per run on character pages, and 13-byte entries whose first
    // byte is the offset on paragraph pages. With crun 2, the paragraph offsets are at 12 and 25.
    const std::size_t offset_at = (std::size_t{crun} + 1) * 4 + (paragraphs ? 13 * std::size_t{j} : j);
    if (offset_at > page_size - 1) continue;
    PropRun run;
    run.fc_first = le_u32(page, 4 * std::size_t{j});
    run.fc_lim = le_u32(page, 4 * std::size_t{j} + 4);
    // b counts 2-byte words from the page start. b of 0 gives the run no properties, but the run
    // is still kept.
    const std::size_t b = page[offset_at];
    if (b != 0) {
      const std::size_t cb = page[2 * b];
      if (!paragraphs) {
        // A character grpprl that would reach the count byte at the page's end is left empty.
        if (cb <= page_size - 1 - 2 * b) {
          const auto grpprl = page.subspan(2 * b + 1, cb);
          run.grpprl.assign(grpprl.begin(), grpprl.end());
        }
      } else {
        std::size_t start = 2 * b + 1;
        // A nonzero cb gives 2*cb-1 bytes after the count byte. cb 0 means the next byte holds the
        // length in words, and the data starts one byte later.
        std::size_t length = 2 * cb - 1;
        if (cb == 0) {
          start = 2 * b + 2;
          length = 2 * std::size_t{le_u8(page, 2 * b + 1)};
        }
        if (length >= 2 && start <= page_size && length <= page_size - start) {
          // The first two bytes are the style index; the rest is the grpprl.
          run.istd = le_u16(page, start);
          apply_sprm(page.subspan(start + 2, length - 2), data_stream, run.props);
        }
      }
    }
    runs.push_back(std::move(run));
  }
}

struct FcLcb {
  std::uint32_t fc = 0;
  std::uint32_t lcb = 0;
};

std::optional<FcLcb> table_range(ByteView word_document, ByteView table_stream, std::size_t fib_offset) {
  // The FIB's fc word and lcb word must both lie in the stream.
  if (!fits(word_document, fib_offset + 4, 4)) return std::nullopt;
  FcLcb range{le_u32(word_document, fib_offset), le_u32(word_document, fib_offset + 4)};
  // At least two CPs' worth of bytes are required.
  if (!fits(table_stream, range.fc, range.lcb) || range.lcb < 8) return std::nullopt;
  return range;
}

}  // namespace

Result<std::vector<Piece>> read_clx(ByteView table_stream, std::uint32_t fc_clx, std::uint32_t lcb_clx,
                                    std::vector<Bytes>& prc_grpprls) {
  if (!fits(table_stream, fc_clx, lcb_clx)) return std::unexpected(malformed("Clx out of bounds"));
  const ByteView clx = table_stream.subspan(fc_clx, lcb_clx);
  std::size_t position = 0;
  while (true) {
    // Prc records come before one Pcdt; reaching the end without a Pcdt is malformed.
    const std::size_t remaining = clx.size() - position;
    if (remaining == 0) return std::unexpected(malformed("malformed Clx"));
    const std::uint8_t type = clx[position];
    if (type == 1) {
      if (remaining < 3) return std::unexpected(malformed("bad Prc"));
      const std::size_t cb = le_u16(clx, position + 1);
      // A Prc whose grpprl runs past the Clx is not saved, and it then fails the bound check
      // below.
      if (cb <= remaining - 3) {
        const auto grpprl = clx.subspan(position + 3, cb);
        prc_grpprls.emplace_back(grpprl.begin(), grpprl.end());
      }
      position += cb + 3;
      if (position > clx.size()) return std::unexpected(malformed("malformed Clx"));
    } else if (type == 2) {
      if (remaining < 5) return std::unexpected(malformed("bad Pcdt"));
      const std::uint32_t lcb = le_u32(clx, position + 1);
      if (lcb > remaining - 5) return std::unexpected(malformed("PlcPcd out of bounds"));
      // Pieces come from the first Pcdt; nothing after it is examined.
      return read_piece_table(clx.subspan(position + 5, lcb), prc_grpprls);
    } else {
      return std::unexpected(malformed("malformed Clx"));
    }
  }
}

Result<std::vector<Piece>> read_piece_table(ByteView plcpcd, std::vector<Bytes>& prc_grpprls) {
  // 16 bytes is the smallest size holding one piece.
  if (plcpcd.size() < 16) return std::unexpected(malformed("empty piece table"));
  // A PlcPcd holds count+1 four-byte CPs and count eight-byte PCDs, so its size is 12*count + 4.
  // 28 bytes give 2 pieces, with PCDs at 12 and 20. Trailing bytes that do not fill a piece are
  // ignored.
  const std::uint32_t count = static_cast<std::uint32_t>((plcpcd.size() - 4) / 12);
  const std::uint64_t pcd_base = (std::uint64_t{count} + 1) * 4;
  std::vector<Piece> pieces;
  pieces.reserve(count);  // bounded by the PlcPcd's size
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!fits(plcpcd, std::uint64_t{i} * 4, 8)) return std::unexpected(malformed("bad cp"));
    const std::uint64_t pcd = pcd_base + std::uint64_t{i} * 8;
    if (!fits(plcpcd, pcd + 2, 4)) return std::unexpected(malformed("bad pcd"));
    const std::uint32_t fc_compressed = le_u32(plcpcd, pcd + 2);
    Piece piece;
    piece.cp_start = le_u32(plcpcd, std::uint64_t{i} * 4);
    piece.cp_end = le_u32(plcpcd, std::uint64_t{i} * 4 + 4);
    // Bit 30 marks a compressed piece, whose offset is halved after the two top bits are masked
    // off.
    piece.compressed = (fc_compressed & 0x40000000u) != 0;
    piece.fc = fc_compressed & 0x3FFFFFFFu;
    if (piece.compressed) piece.fc >>= 1;
    // Decoding may append to prc_grpprls, so Prm0 and Prm1 indexes share one vector.
    piece.prm = decode_prm(le_u16(plcpcd, pcd + 6), prc_grpprls);
    pieces.push_back(piece);
  }
  return pieces;
}

Plc read_plc(ByteView word_document, ByteView table_stream, std::size_t fib_offset, std::uint32_t cb_data) {
  const auto range = table_range(word_document, table_stream, fib_offset);
  if (!range) return {};
  Plc plc;
  // Each entry has a 4-byte CP plus cb_data bytes of data, with one extra CP at the end. lcb 28
  // with cb_data 8 gives 2 entries and 3 CPs. Only the CPs are read.
  plc.count = (range->lcb - 4) / (cb_data + 4);
  plc.cps.reserve(std::size_t{plc.count} + 1);  // within the table stream, checked above
  for (std::uint64_t i = 0; i <= plc.count; ++i) plc.cps.push_back(le_u32(table_stream, range->fc + i * 4));
  return plc;
}

std::vector<PropRun> read_table_stream_plc(ByteView word_document, ByteView table_stream, std::size_t fib_offset,
                                           bool paragraphs, ByteView data_stream) {
  std::vector<PropRun> runs;
  const auto range = table_range(word_document, table_stream, fib_offset);
  if (!range) return runs;
  // A bin table has n+1 fcs followed by n 4-byte page numbers, so n = (lcb-4)/8.
  const std::uint64_t n = (range->lcb - 4) / 8;
  std::unordered_set<std::uint32_t> pages_read;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t at = std::uint64_t{range->fc} + (n + 1 + i) * 4;
    if (at + 4 > std::uint64_t{range->fc} + range->lcb) continue;
    // Only the low 22 bits are a page number; the page lies at number*512 in the word document.
    const std::uint32_t page_number = le_u32(table_stream, at) & 0x3FFFFF;
    const std::uint64_t page_offset = std::uint64_t{page_number} * page_size;
    if (!fits(word_document, page_offset, page_size)) continue;
    // A page listed twice is decoded only once, so its runs are not duplicated.
    if (!pages_read.insert(page_number).second) continue;
    const ByteView page = word_document.subspan(page_offset, page_size);
    // A page with a run count of zero is skipped.
    if (page[page_size - 1] == 0) continue;
    read_fkp_page(page, paragraphs, data_stream, runs);
  }
  return runs;
}

}  // namespace ondrel::formats::doc

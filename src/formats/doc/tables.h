#pragma once
// The table-stream structures that locate text and formatting: the piece table (Clx), the
// generic PLC of the note tables and the FKP bin tables of character and paragraph runs.

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/doc/sprm.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::doc {

struct Piece {
  std::uint32_t cp_start = 0;
  std::uint32_t cp_end = 0;
  std::uint32_t fc = 0;  // byte offset in WordDocument
  bool compressed = false;
  std::optional<std::size_t> prm;  // index into the grpprl list
};

struct PropRun {
  std::uint32_t fc_first = 0;
  std::uint32_t fc_lim = 0;
  Bytes grpprl;           // character runs only
  ParagraphProps props;   // paragraph runs only
  std::uint16_t istd = 0;
};

struct Plc {
  std::vector<std::uint32_t> cps;
  std::uint32_t count = 0;
};

// Appends the Prc grpprls and the converted Prm0 grpprls to `prc_grpprls`.
Result<std::vector<Piece>> read_clx(ByteView table_stream, std::uint32_t fc_clx, std::uint32_t lcb_clx,
                                    std::vector<Bytes>& prc_grpprls);
Result<std::vector<Piece>> read_piece_table(ByteView plcpcd, std::vector<Bytes>& prc_grpprls);

Plc read_plc(ByteView word_document, ByteView table_stream, std::size_t fib_offset, std::uint32_t cb_data);

// Each distinct FKP page is read once, however often the bin table names it.
std::vector<PropRun> read_table_stream_plc(ByteView word_document, ByteView table_stream, std::size_t fib_offset,
                                           bool paragraphs, ByteView data_stream);

}  // namespace ondrel::formats::doc

/*
 * Builds byte strings for BIFF tests: little-endian integers and doubles, framed records, BOF and
 * EOF, cell records, 8-bit strings, whole workbook streams with one BoundSheet8 per sheet, and an
 * OLE file holding a stream. Every builder returns a std::string, so pieces join with +, and
 * workbook_stream derives each sheet's offset from the sizes of those pieces.
 */
#pragma once
// Builders of BIFF8 record streams and small Excel 97-2003 workbooks for the tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ole/ole_builder.h"

namespace ondrel::formats::sheet::test {

// Low byte first, as every BIFF integer is stored.
inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
// The raw IEEE 754 bits, low 32 bits first.
inline void put_f64(std::string& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put32(out, static_cast<std::uint32_t>(bits));
  put32(out, static_cast<std::uint32_t>(bits >> 32));
}

// Type and 16-bit length, then the payload; a payload over 65535 bytes gets a truncated length.
inline std::string record(std::uint16_t type, const std::string& payload) {
  std::string out;
  put16(out, type);
  put16(out, static_cast<std::uint16_t>(payload.size()));
  return out + payload;
}

// Version, substream type and 12 zero bytes: a 16-byte payload.
inline std::string bof(std::uint16_t substream, std::uint16_t version = 0x0600) {
  std::string p;
  put16(p, version);
  put16(p, substream);
  p.append(12, '\0');
  return record(0x0809, p);
}
inline std::string eof() { return record(0x000A, ""); }

// A cell address prefix: row, column, ixfe.
inline std::string cell(std::uint16_t row, std::uint16_t column, std::uint16_t ixfe = 0) {
  std::string p;
  put16(p, row);
  put16(p, column);
  put16(p, ixfe);
  return p;
}

// An 8-bit BIFF8 string with a two-byte count.
inline std::string xl_string(const std::string& latin1) {
  std::string p;
  put16(p, static_cast<std::uint16_t>(latin1.size()));
  // The zero option byte marks 8-bit characters; the count is the byte length, matching the
  // characters only for single-byte text.
  p.push_back('\0');
  return p + latin1;
}

inline std::string number(std::uint16_t row, std::uint16_t column, double value, std::uint16_t ixfe = 0) {
  std::string p = cell(row, column, ixfe);
  put_f64(p, value);
  return record(0x0203, p);
}
inline std::string label(std::uint16_t row, std::uint16_t column, const std::string& text) {
  return record(0x0204, cell(row, column) + xl_string(text));
}

struct XlsSheet {
  std::string name;
  std::string records;  // between the worksheet BOF and EOF
  std::uint8_t state = 0;
  std::uint16_t substream = 0x0010;
  std::int32_t position_shift = 0;  // added to the position the globals record for the sheet
};

// The workbook stream: globals (extra records first, then one BoundSheet8 per sheet) and the
// sheet substreams behind them.
inline std::string workbook_stream(const std::string& globals, const std::vector<XlsSheet>& sheets,
                                   std::uint16_t version = 0x0600) {
  // Stream offset, state, a zero byte, the name length as one byte, and for BIFF8 a zero option
  // byte before the name.
  auto boundsheet = [&](std::uint32_t position, const XlsSheet& sheet) {
    std::string p;
    put32(p, position);
    p.push_back(static_cast<char>(sheet.state));
    p.push_back('\0');
    p.push_back(static_cast<char>(sheet.name.size()));
    if (version == 0x0600) p.push_back('\0');
    return record(0x0085, p + sheet.name);
  };
  // The record's size does not depend on the offset, so a dummy 0 measures it; one sheet "A" in
  // BIFF8 with no extra globals gives BOF 20 + EOF 4 + BoundSheet 13 = 37, the offset of that
  // sheet's BOF.
  std::size_t globals_size = bof(0x0005, version).size() + globals.size() + eof().size();
  for (const auto& sheet : sheets) globals_size += boundsheet(0, sheet).size();
  std::string head = bof(0x0005, version) + globals;
  std::string tail;
  std::size_t position = globals_size;
  for (const auto& sheet : sheets) {
    // position_shift points the stored offset away from the sheet's real BOF.
    head += boundsheet(static_cast<std::uint32_t>(static_cast<std::int64_t>(position) + sheet.position_shift), sheet);
    const std::string body = bof(sheet.substream, version) + sheet.records + eof();
    tail += body;
    position += body.size();
  }
  return head + eof() + tail;
}

inline std::vector<std::uint8_t> xls_file(const std::string& stream, const std::string& stream_name = "Workbook") {
  return testsupport::build_ole({{stream_name, stream}});
}

}  // namespace ondrel::formats::sheet::test

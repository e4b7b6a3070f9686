/*
 * Writes little-endian fields, UTF-16 wide strings and variable-length record headers, and
 * assembles a zip package from a Book. The package holds the relationships, a workbook part with
 * one property record and one sheet record per Sheet, the sheet parts, and optional shared-strings
 * and styles parts. Sheet i always gets relationship id rId{i+1} and part
 * worksheets/sheet{i+1}.bin, both resolved against xl/workbook.bin.
 */
#pragma once
// A writer of BIFF12 records and small binary workbook packages for the tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zip/zip_builder.h"

namespace ondrel::formats::sheet::test12 {

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
// Copies the double's bit pattern and writes it as two words, low word first, giving eight bytes
// with the least significant first.
inline void put_f64(std::string& out, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put32(out, static_cast<std::uint32_t>(bits));
  put32(out, static_cast<std::uint32_t>(bits >> 32));
}
// UTF-8 text (BMP only) as an XLWideString: UTF-16LE units behind their count.
inline std::string wide(const std::string& utf8) {
  std::string units;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = b;
    std::size_t length = 1;
    // Lead bytes from 0xE0 up are taken as three-byte sequences and those from 0xC0 up as two-byte
    // ones. A sequence cut short at the end keeps the bits gathered so far.
    if (b >= 0xE0) {
      cp = b & 0x0F;
      length = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    put16(units, static_cast<std::uint16_t>(cp));
    ++count;
    i += length;
  }
  std::string out;
  put32(out, count);
  return out + units;
}

inline std::string record(std::uint16_t type, const std::string& payload) {
  std::string out;
  // Types below 0x80 take one byte. Larger types take the low seven bits with the high bit set and
  // then the rest, so 617 gives 0xE9 0x04.
  if (type < 0x80) {
    out.push_back(static_cast<char>(type));
  } else {
    out.push_back(static_cast<char>((type & 0x7F) | 0x80));
    out.push_back(static_cast<char>(type >> 7));
  }
  std::uint32_t size = static_cast<std::uint32_t>(payload.size());
  // The size is written seven bits per byte, low group first, with the high bit marking that more
  // follows. Zero still writes one byte, and 300 gives 0xAC 0x02.
  do {
    std::uint8_t b = size & 0x7F;
    size >>= 7;
    if (size) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (size);
  return out + payload;
}

// Writes a 17-byte payload of the row, a zero word, 300, a zero byte, the flags byte at offset 11
// (0x10 when hidden) and five zeros. The reader looks only at the row and offset 11 and needs at
// least 12 bytes.
inline std::string row_header(std::uint32_t row, bool hidden = false) {
  std::string p;
  put32(p, row);
  put32(p, 0);
  put16(p, 300);
  p.push_back(0);
  p.push_back(hidden ? 0x10 : 0);
  p.append(5, '\0');
  return record(0, p);
}
inline std::string cell_header(std::uint32_t column, std::uint32_t style) {
  std::string p;
  put32(p, column);
  put32(p, style);
  return p;
}
inline std::string real(std::uint32_t column, double value, std::uint32_t style = 0) {
  std::string p = cell_header(column, style);
  put_f64(p, value);
  return record(5, p);
}
inline std::string text(std::uint32_t column, const std::string& value, std::uint32_t style = 0) {
  return record(6, cell_header(column, style) + wide(value));
}
inline std::string isst(std::uint32_t column, std::uint32_t index, std::uint32_t style = 0) {
  std::string p = cell_header(column, style);
  put32(p, index);
  return record(7, p);
}

// state is written into the sheet record unchanged. no_relationship writes the four 0xFF bytes
// instead of an id, and part_missing keeps the relationship but leaves the sheet part out of the
// zip.
struct Sheet {
  std::string name;
  std::string records;
  std::uint32_t state = 0;
  bool no_relationship = false;
  bool part_missing = false;
};

struct Book {
  std::vector<Sheet> sheets;
  std::vector<std::string> shared_strings;
  std::vector<std::pair<std::uint16_t, std::string>> formats;  // custom codes
  std::vector<std::uint16_t> cell_formats;                      // format id per cell XF
  bool date1904 = false;
  std::string styles_override;                                  // raw styles part when set
};

inline std::vector<std::uint8_t> build_xlsb(const Book& book) {
  constexpr const char* rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  testsupport::ZipBuilder zip;
  zip.add("_rels/.rels",
          "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
          "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "officeDocument' Target='xl/workbook.bin'/></Relationships>");
  std::string workbook;
  std::string props;
  // Only the low bit of the first word carries date1904.
  put32(props, book.date1904 ? 1 : 0);
  put32(props, 0);
  workbook += record(153, props);
  std::string rels = "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>";
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const Sheet& sheet = book.sheets[i];
    const std::string id = "rId" + std::to_string(i + 1);
    std::string p;
    put32(p, sheet.state);
    put32(p, static_cast<std::uint32_t>(i + 1));
    if (sheet.no_relationship) {
      put32(p, 0xFFFFFFFF);
    } else {
      p += wide(id);
    }
    p += wide(sheet.name);
    workbook += record(156, p);
    rels += "<Relationship Id='" + id + "' Type='" + std::string(rel_ns) + "/worksheet' Target='worksheets/sheet" +
            std::to_string(i + 1) + ".bin'/>";
    if (!sheet.part_missing) zip.add("xl/worksheets/sheet" + std::to_string(i + 1) + ".bin", sheet.records);
  }
  rels += "</Relationships>";
  zip.add("xl/workbook.bin", workbook);
  zip.add("xl/_rels/workbook.bin.rels", rels);
  if (!book.shared_strings.empty()) {
    std::string sst;
    // Each string is preceded by one zero byte, which the reader skips.
    for (const auto& s : book.shared_strings) sst += record(19, std::string(1, '\0') + wide(s));
    zip.add("xl/sharedStrings.bin", sst);
  }
  // An override replaces the generated styles part whole, even when formats or cell formats are
  // set.
  if (!book.styles_override.empty()) {
    zip.add("xl/styles.bin", book.styles_override);
  } else if (!book.cell_formats.empty() || !book.formats.empty()) {
    std::string styles;
    for (const auto& [id, code] : book.formats) {
      std::string p;
      put16(p, id);
      styles += record(44, p + wide(code));
    }
    std::string style_xf;
    put16(style_xf, 0xFFFF);
    put16(style_xf, 10);  // a cell style format: must not count as a cell format
    style_xf.append(12, '\0');
    styles += record(47, style_xf);
    // The cell-XF block opens after the style XF, so only the records written from cell_formats
    // become slots, in that order.
    styles += record(617, std::string(4, '\0'));
    for (std::uint16_t id : book.cell_formats) {
      std::string p;
      put16(p, 0);
      put16(p, id);
      p.append(12, '\0');
      styles += record(47, p);
    }
    styles += record(618, "");
    zip.add("xl/styles.bin", styles);
  }
  return zip.build();
}

}  // namespace ondrel::formats::sheet::test12

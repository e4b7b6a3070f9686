// One fuzz input is one workbook: convert it and render whatever document comes out. Any
// crash, sanitizer report or hang is a fault; errors are expected results.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sheet/workbook.h"
#include "ole/ole_builder.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

namespace {

// Relationship namespace and worksheet relationship type, shared by the rels parts that both
// wrappers write.
constexpr std::string_view rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view sheet_rel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Builds the smallest package that reaches the sheet parser. The workbook part names one sheet "S"
// under relationship rId1, the rels part maps rId1 to worksheets/sheet1.xml, and the fuzz bytes
// become that worksheet. All three entries are added with stored options.
std::vector<std::uint8_t> wrap_xlsx_sheet(std::string_view sheet) {
  return testsupport::ZipBuilder()
      .add("xl/workbook.xml",
           "<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
           "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
           "<sheets><sheet name='S' r:id='rId1'/></sheets></workbook>",
           testsupport::opts().stored())
      .add("xl/_rels/workbook.xml.rels",
           std::string("<Relationships xmlns='") + std::string(rels_ns) + "'><Relationship Id='rId1' Type='" +
               std::string(sheet_rel) + "' Target='worksheets/sheet1.xml'/></Relationships>",
           testsupport::opts().stored())
      .add("xl/worksheets/sheet1.xml", sheet, testsupport::opts().stored())
      .build();
}

// Binary-workbook counterpart of wrap_xlsx_sheet. The workbook part is the single bundle record
// below, and the rels part maps the same rId1 to worksheets/sheet1.bin, which holds the fuzz
// bytes.
std::vector<std::uint8_t> wrap_xlsb_sheet(std::string_view sheet) {
  // BrtBundleSh: visible, tab 1, relationship "rId1", name "S".
  const std::string bundle("\x9C\x01\x1A\0\0\0\0\x01\0\0\0\x04\0\0\0r\0I\0d\0\x31\0\x01\0\0\0S\0", 29);
  return testsupport::ZipBuilder()
      .add("xl/workbook.bin", bundle, testsupport::opts().stored())
      .add("xl/_rels/workbook.bin.rels",
           std::string("<Relationships xmlns='") + std::string(rels_ns) + "'><Relationship Id='rId1' Type='" +
               std::string(sheet_rel) + "' Target='worksheets/sheet1.bin'/></Relationships>",
           testsupport::opts().stored())
      .add("xl/worksheets/sheet1.bin", sheet, testsupport::opts().stored())
      .build();
}

}  // namespace

// Returns 0 for every input. Only crashes, sanitizer reports or hangs count as failures.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> wrapped;
  ondrel::ByteView bytes(data, size);
  // Input that already starts with the zip local-header signature or the OLE compound-file
  // signature is passed whole, so the reader's own container detection is exercised.
  const bool container = input.starts_with("PK\x03\x04") || input.starts_with("\xD0\xCF\x11\xE0");
  // Any other non-empty input uses its first byte to choose the wrapper, and the remaining bytes
  // become the sheet or stream. For example, a first byte of 65 gives 65 % 3 = 2, so the rest goes
  // into an OLE stream named "Workbook". Empty input reaches read_workbook as zero bytes.
  if (!container && !input.empty()) {
    const std::string_view rest = input.substr(1);
    switch (static_cast<unsigned char>(input.front()) % 3) {
      case 0: wrapped = wrap_xlsx_sheet(rest); break;
      case 1: wrapped = wrap_xlsb_sheet(rest); break;
      default: wrapped = testsupport::build_ole({{"Workbook", std::string(rest)}}); break;
    }
    // `wrapped` is declared outside the `if` so that the bytes this view points at stay alive
    // through read_workbook.
    bytes = wrapped;
  }
  // A failed read is an expected result. Only a document that was read is rendered, and its
  // markdown is discarded.
  auto document = ondrel::read_workbook(bytes);
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
  return 0;
}

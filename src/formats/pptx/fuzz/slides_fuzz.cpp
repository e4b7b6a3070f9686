// One fuzz input is one presentation: a PPTX package, a PPT compound file, or the bytes of a
// slide part and of a PowerPoint Document stream wrapped into both containers. Any crash,
// sanitizer report or hang is a fault; errors are expected results.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/ppt/ppt.h"
#include "formats/pptx/pptx.h"
#include "ole/ole_builder.h"
#include "render/markdown/render.h"
#include "zip/opc_parts.h"
#include "zip/zip_builder.h"

namespace {

void convert(const ondrel::Result<ondrel::model::Document>& document) {
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ondrel::ByteView bytes(data, size);
  if (input.starts_with("PK\x03\x04")) {
    convert(ondrel::formats::pptx::read_pptx(bytes));
    return 0;
  }
  if (input.starts_with("\xD0\xCF\x11\xE0")) {
    convert(ondrel::formats::ppt::read_ppt(bytes));
    return 0;
  }
  testsupport::ZipBuilder zip;
  zip.add("_rels/.rels", testsupport::rels(testsupport::rel("rId1", "officeDocument", "ppt/presentation.xml")),
          testsupport::opts().stored());
  zip.add("ppt/presentation.xml",
          R"(<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
          R"(<p:sldIdLst><p:sldId r:id="rId1"/></p:sldIdLst></p:presentation>)",
          testsupport::opts().stored());
  zip.add("ppt/_rels/presentation.xml.rels", testsupport::rels(testsupport::rel("rId1", "slide", "slides/slide1.xml")),
          testsupport::opts().stored());
  zip.add("ppt/slides/slide1.xml", input, testsupport::opts().stored());
  convert(ondrel::formats::pptx::read_pptx(zip.build()));
  convert(ondrel::formats::ppt::read_ppt(testsupport::build_ole({{"PowerPoint Document", std::string(input)}})));
  return 0;
}

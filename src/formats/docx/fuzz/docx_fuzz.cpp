// One fuzz input is one DOCX file: read it and render whatever document comes out. Any
// crash, sanitizer report or hang is a fault; errors are expected results.
//
// Mutated ZIP data mostly fails its checksums, so an input that is not a ZIP archive is taken
// as the main document part and wrapped into a package: mutations then reach the reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/docx/docx.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> wrapped;
  ondrel::ByteView bytes(data, size);
  if (!input.starts_with("PK\x03\x04")) {
    wrapped = testsupport::ZipBuilder().add("word/document.xml", input, testsupport::opts().stored()).build();
    bytes = wrapped;
  }
  auto document = ondrel::formats::docx::read_docx(bytes);
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
  return 0;
}

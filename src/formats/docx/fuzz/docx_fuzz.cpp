// One fuzz input is one DOCX file: read it and render whatever document comes out. Any
// crash, sanitizer report or hang is a fault; errors are expected results.

#include <cstddef>
#include <cstdint>

#include "formats/docx/docx.h"
#include "render/markdown/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto document = ondrel::formats::docx::read_docx(ondrel::ByteView(data, size));
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
  return 0;
}

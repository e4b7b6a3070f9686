// One fuzz input is one RTF file: read it and render whatever document comes out. Any crash,
// sanitizer report or hang is a fault; errors are expected results. Inputs without the
// signature get it prepended, so mutations reach the body parser.

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/rtf/rtf.h"
#include "render/markdown/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (!input.starts_with("{\\rtf")) input.insert(0, "{\\rtf1 ");
  auto document = ondrel::formats::rtf::read_rtf(ondrel::as_bytes(input));
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
  return 0;
}

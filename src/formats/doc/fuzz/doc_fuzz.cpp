// One fuzz input is one .doc file: read it and render whatever document comes out. Any crash,
// sanitizer report or hang is a fault; errors are expected results.

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/backends.h"
#include "ole/ole_builder.h"
#include "package/ole.h"
#include "render/markdown/render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ondrel::ByteView bytes(data, size);
  std::vector<std::uint8_t> wrapped;
  if (!ondrel::package::has_ole_signature(bytes)) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    wrapped = testsupport::build_ole({{"WordDocument", input}, {"1Table", input}, {"Data", input}});
    bytes = wrapped;
  }
  auto document = ondrel::read_doc(bytes);
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
  return 0;
}

// One fuzz input is one OpenDocument package (odt, ods or odp: the body decides): read it and
// render whatever document comes out. Any crash, sanitizer report or hang is a fault; errors
// are expected results.
//
// Mutated ZIP data mostly fails its checksums, so an input that is not a ZIP archive is taken
// as content.xml and wrapped into a package: mutations then reach the reader. A flat
// OpenDocument file (root office:document) is renamed to office:document-content on the way,
// so the flat sources of the fixtures are a ready corpus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/odf/odf.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> wrapped;
  ondrel::ByteView bytes(data, size);
  if (!input.starts_with("PK\x03\x04")) {
    std::string content(input);
    for (std::size_t at = content.find("office:document"); at != std::string::npos;
         at = content.find("office:document", at + 1)) {
      std::size_t end = at + std::string_view("office:document").size();
      if (end < content.size() && (content[end] == ' ' || content[end] == '>' || content[end] == '\n')) {
        content.insert(end, "-content");
      }
    }
    testsupport::ZipBuilder zip;
    zip.add("content.xml", content, testsupport::opts().stored());
    zip.add("Object 1/content.xml", content, testsupport::opts().stored());
    wrapped = zip.build();
    bytes = wrapped;
  }
  auto document = ondrel::formats::odf::read_odf(bytes);
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
  return 0;
}

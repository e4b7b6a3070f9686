// One fuzz input is one EPUB book or one delimited text. Any crash, sanitizer report or hang
// is a fault; errors are expected results.
//
// A ZIP input is read as a book. Anything else is read as CSV and also as the one chapter of
// a book built around it, so mutations reach the XHTML and CSS readers past the ZIP checksums.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/csv/csv.h"
#include "formats/epub/epub.h"
#include "render/markdown/render.h"
#include "zip/zip_builder.h"

namespace {

void convert_book(ondrel::ByteView bytes) {
  auto document = ondrel::formats::epub::read_epub(bytes);
  if (document) (void)ondrel::render::markdown::render_markdown(*document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK\x03\x04")) {
    convert_book({data, size});
    return 0;
  }
  auto table = ondrel::formats::csv::read_csv({data, size});
  if (table) (void)ondrel::render::markdown::render_markdown(*table);

  const auto stored = testsupport::opts().stored();
  const auto book = testsupport::ZipBuilder()
                        .add("mimetype", "application/epub+zip", stored)
                        .add("META-INF/container.xml", "<container><rootfiles><rootfile full-path='b.opf'/></rootfiles></container>", stored)
                        .add("b.opf", "<package><manifest><item id='c' href='c.xhtml'/><item id='s' href='s.css'/></manifest>"
                                      "<spine><itemref idref='c'/></spine></package>", stored)
                        .add("c.xhtml", input, stored)
                        .add("s.css", input, stored)
                        .build();
  convert_book(book);
  return 0;
}

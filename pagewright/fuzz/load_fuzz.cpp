// Fuzzes sniffing, loading (with its repairs) and the interpretation of every page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "extractor/content_decode.h"
#include "extractor/extract.h"
#include "loader/document.h"
#include "loader/sniff.h"
#include "tounicode/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The same bytes also exercise the stand-alone parsers.
  (void)pagewright::tounicode::parse_tounicode_cmap(bytes);
  (void)pagewright::extractor::decode_content_ops(bytes, 10'000);
  if (!pagewright::loader::sniff_pdf_bytes(bytes)) return 0;
  auto loaded = pagewright::loader::load_pdf(std::move(bytes), std::nullopt);
  if (!loaded) return 0;
  (void)pagewright::extractor::extract_all_pages(*loaded->document);
  return 0;
}

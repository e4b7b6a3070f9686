// Fuzzes the whole PDF pipeline as the conversion core drives it: the document run with the
// conversion's options, then the second look at the pages it flags for OCR.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pipeline/pagewright.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = pagewright::process_pdf_bytes(bytes, {});
  if (result && !result->pages_needing_ocr.empty()) {
    std::vector<uint32_t> indices;
    for (uint32_t page : result->pages_needing_ocr) indices.push_back(page - 1);
    (void)pagewright::process_pdf_pages(bytes, indices);
  }
  return 0;
}

// pagewright_pdftext FILE.pdf [--items | --classify]
// Prints each page's text lines (runs grouped by baseline, left to right), with --items
// every item with its position, size and flags, or with --classify the document's type,
// confidence and the pages that need OCR with their reasons.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "classify/classify.h"
#include "extractor/fonts/loading.h"
#include "extractor/page_extract.h"
#include "extractor/layout_runs.h"
#include "loader/document.h"
#include "loader/sniff.h"
#include "text_utils/text_utils.h"

using namespace pagewright;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pagewright_pdftext FILE.pdf [--items | --classify]\n";
    return 2;
  }
  bool items_mode = argc > 2 && std::string(argv[2]) == "--items";
  bool classify_mode = argc > 2 && std::string(argv[2]) == "--classify";
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (auto sniffed = loader::sniff_pdf_bytes(bytes); !sniffed) {
    std::cerr << sniffed.error().display() << "\n";
    return 1;
  }
  auto loaded = loader::load_pdf(std::move(bytes), std::nullopt);
  if (!loaded) {
    std::cerr << loaded.error().display() << "\n";
    return 1;
  }
  PdfDocument& doc = *loaded->document;
  if (classify_mode) {
    static const char* const kTypes[] = {"text-based", "scanned", "image-based", "mixed"};
    auto c = classify::classify_document(doc, loaded->page_count, classify::DetectionConfig{});
    std::printf("type=%s confidence=%.2f scanned=%u text_pages=%u ocr_recommended=%s title=%s\n",
                kTypes[static_cast<int>(c.pdf_type)], c.confidence, c.pages_scanned, c.text_pages,
                c.ocr_recommended ? "yes" : "no", c.title.value_or("").c_str());
    for (const auto& [page, reasons] : c.page_reasons) {
      std::printf("page %u:", page);
      for (const auto& reason : reasons) std::printf(" %s", reason.c_str());
      std::printf("\n");
    }
    return 0;
  }
  auto content = extractor::extract_pages(doc, fonts::collect_font_cmaps(doc), std::nullopt, false, std::nullopt);
  if (!content) {
    std::cerr << content.error().display() << "\n";
    return 1;
  }
  if (items_mode) {
    for (const auto& it : content->items) {
      std::printf("p%u x=%.1f y=%.1f w=%.1f size=%.1f font=%s%s%s%s%s mcid=%lld |%s|\n", it.page, it.x, it.y, it.width,
                  it.font_size, it.font.c_str(), it.bold ? " bold" : "", it.italic ? " italic" : "",
                  it.underline ? " underline" : "", it.strikethrough ? " strike" : "",
                  it.mcid ? static_cast<long long>(*it.mcid) : -1LL, it.text.c_str());
    }
    return 0;
  }
  uint32_t page = 0;
  for (const auto& group : extractor::group_and_order_lines(content->items)) {
    if (group.page != page) {
      if (page != 0) std::printf("\f");
      page = group.page;
    }
    TextLine line;
    line.page = group.page;
    line.y = group.y;
    for (size_t i : group.members) line.items.push_back(content->items[i]);
    std::printf("%s\n", text_utils::line_text(line).c_str());
  }
  return 0;
}

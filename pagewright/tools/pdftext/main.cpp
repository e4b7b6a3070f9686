// pagewright_pdftext FILE.pdf [--items]
// Prints each page's text lines (runs grouped by baseline, left to right), or with
// --items every text item with its position, size and flags.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "extractor/extract.h"
#include "extractor/layout_runs.h"
#include "loader/document.h"
#include "loader/sniff.h"
#include "text_utils/text_utils.h"

using namespace pagewright;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: pagewright_pdftext FILE.pdf [--items]\n";
    return 2;
  }
  bool items_mode = argc > 2 && std::string(argv[2]) == "--items";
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
  auto content = extractor::extract_all_pages(*loaded->document);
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

// pagewright_pdftext FILE.pdf [--items | --classify] [--placeholders] [--invisible]
// Prints each page's text as the library lays it out (columns, image regions, reading order),
// one line per output line and a form feed between pages; with --items every item with its
// position, size and flags; with --classify the document's type, confidence, the number of
// pages the classifier sampled and the pages that need OCR with their reasons.
// --placeholders keeps link targets and "[Image: ...]" placeholders in the lines;
// --invisible adds text drawn invisibly (the OCR layer of a scan).
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "classify/classify.h"
#include "extractor/fonts/loading.h"
#include "extractor/page_extract.h"
#include "layout/line_grouping.h"
#include "loader/document.h"
#include "loader/sniff.h"
#include "text_utils/text_utils.h"
#include "../read_input.h"

using namespace pagewright;

namespace {

struct Options {
  const char* file = nullptr;
  bool items = false;
  bool classify = false;
  bool placeholders = false;
  bool invisible = false;
};

constexpr const char* kUsage =
    "usage: pagewright_pdftext FILE.pdf [--items | --classify] [--placeholders] [--invisible]\n";

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--items") options.items = true;
    else if (arg == "--classify") options.classify = true;
    else if (arg == "--placeholders") options.placeholders = true;
    else if (arg == "--invisible") options.invisible = true;
    else if (!arg.starts_with("--") && !options.file) options.file = argv[i];
    else return false;
  }
  return options.file && !(options.items && options.classify);
}

void print_classification(PdfDocument& doc, uint32_t page_count) {
  static const char* const kTypes[] = {"text-based", "scanned", "image-based", "mixed"};
  auto c = classify::classify_document(doc, page_count, classify::DetectionConfig{});
  std::printf("type=%s confidence=%.2f pages_sampled=%u text_pages=%u ocr_pages=%zu ocr_recommended=%s title=%s\n",
              kTypes[static_cast<int>(c.pdf_type)], c.confidence, c.pages_scanned, c.text_pages, c.ocr_pages.size(),
              c.ocr_recommended ? "yes" : "no", c.title.value_or("").c_str());
  for (const auto& [page, reasons] : c.page_reasons) {
    std::printf("page %u:", page);
    for (const auto& reason : reasons) std::printf(" %s", reason.c_str());
    std::printf("\n");
  }
}

void print_items(const ExtractedContent& content) {
  for (const auto& it : content.items) {
    std::printf("p%u x=%.1f y=%.1f w=%.1f size=%.1f font=%s%s%s%s%s mcid=%lld |%s|\n", it.page, it.x, it.y, it.width,
                it.font_size, it.font.c_str(), it.bold ? " bold" : "", it.italic ? " italic" : "",
                it.underline ? " underline" : "", it.strikethrough ? " strike" : "",
                it.mcid ? static_cast<long long>(*it.mcid) : -1LL, it.text.c_str());
  }
}

void print_lines(ExtractedContent content, bool placeholders) {
  // Images shape the page's regions whether or not their placeholders are printed.
  layout::PageBoxes image_boxes;
  std::vector<TextItem> items;
  items.reserve(content.items.size());
  for (TextItem& item : content.items) {
    if (item.kind.is_image())
      image_boxes[item.page].push_back(layout::CornerBox{item.x, item.y, item.x + item.width, item.y + item.height});
    if (placeholders || item.kind.is_text() || item.kind.is_form_field()) items.push_back(std::move(item));
  }
  uint32_t page = 0;
  for (const TextLine& line :
       layout::group_into_lines(std::move(items), content.space_factors, {}, {}, image_boxes, false)) {
    if (line.page != page) {
      if (page != 0) std::printf("\f");
      page = line.page;
    }
    std::printf("%s\n", text_utils::line_text(line).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  std::optional<std::string> bytes = tools::read_input_file(options.file);
  if (!bytes) return 1;
  if (auto sniffed = loader::sniff_pdf_bytes(*bytes); !sniffed) {
    std::cerr << sniffed.error().display() << "\n";
    return 1;
  }
  auto loaded = loader::load_pdf(std::move(*bytes), std::nullopt);
  if (!loaded) {
    std::cerr << loaded.error().display() << "\n";
    return 1;
  }
  PdfDocument& doc = *loaded->document;
  if (options.classify) {
    print_classification(doc, loaded->page_count);
    return 0;
  }
  auto content =
      extractor::extract_pages(doc, fonts::collect_font_cmaps(doc), std::nullopt, options.invisible, std::nullopt);
  if (!content) {
    std::cerr << content.error().display() << "\n";
    return 1;
  }
  if (options.items) print_items(*content);
  else print_lines(std::move(*content), options.placeholders);
  return 0;
}

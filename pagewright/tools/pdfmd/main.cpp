// pagewright_pdfmd FILE.pdf [--pages 1,3,5] [--page-markers] [--no-outline] [--log debug|trace] [--second-pass]
// Prints the document's Markdown (the options the conversion core uses), then on standard error
// the type, page count, pages that need OCR with their reasons and the processing time. With
// --second-pass the pages that need OCR are judged again one by one, as the conversion does.
// --no-outline finds the headings without the document's bookmarks.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "log/log.h"
#include "pipeline/pagewright.h"
#include "../read_input.h"

using namespace pagewright;

namespace {

// Splits on commas and skips empty parts, so "3,,1,3" gives {1, 3}: the set drops duplicates and
// keeps pages in ascending order. Each part goes through std::stoul, which skips leading spaces
// and stops at the first non-digit, so "2x" reads as 2.
std::set<uint32_t> parse_pages(const std::string& list) {
  std::set<uint32_t> pages;
  std::stringstream in(list);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (!part.empty()) pages.insert(static_cast<uint32_t>(std::stoul(part)));
  }
  return pages;
}

// One stderr line per page, e.g. "  page 4: " followed by that page's reasons separated by spaces,
// in the order the list holds the pages.
void print_reasons(const PageReasonList& reasons) {
  for (const auto& [page, list] : reasons) {
    std::cerr << "  page " << page << ":";
    for (const std::string& r : list) std::cerr << " " << r;
    std::cerr << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr
        << "usage: pagewright_pdfmd FILE.pdf [--pages 1,3] [--page-markers] [--no-outline] [--log debug|trace] "
           "[--second-pass]\n";
    return 2;
  }
  PdfOptions options;
  bool second_pass = false;
  // Options start at index 2 because argv[1] is always taken as the file. --pages and --log need a
  // following value; given as the last argument, they fall through to the unknown-argument branch
  // and end with status 2.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      options.page_set = parse_pages(argv[++i]);
    } else if (arg == "--page-markers") {
      options.markdown_options.page_markers = true;
    } else if (arg == "--no-outline") {
      options.markdown_options.use_outline = false;
    } else if (arg == "--second-pass") {
      second_pass = true;
    } else if (arg == "--log" && i + 1 < argc) {
      // Any level other than "trace" selects Debug.
      std::string level = argv[++i];
      log::set_sink([](log::Level, std::string_view target,
                       std::string_view message) { std::cerr << "[" << target << "] " << message << "\n"; },
                    level == "trace" ? log::Level::Trace : log::Level::Debug);
    } else {
      std::cerr << "unknown argument " << arg << "\n";
      return 2;
    }
  }
  // Exit status is 1 for an unreadable file or a failed conversion, 2 for usage errors and 0
  // otherwise.
  std::optional<std::string> bytes = tools::read_input_file(argv[1]);
  if (!bytes) return 1;
  auto result = process_pdf_bytes(*bytes, options);
  if (!result) {
    std::cerr << result.error().display() << "\n";
    return 1;
  }
  // The Markdown is written raw with fwrite, so stdout holds only the document's bytes while the
  // report below goes to stderr.
  if (result->markdown) std::fwrite(result->markdown->data(), 1, result->markdown->size(), stdout);
  std::cerr << "type=" << pdf_type_name(result->pdf_type) << " pages=" << result->page_count
            << " confidence=" << result->confidence << " garbled=" << (result->garbled_text ? "yes" : "no")
            << " markdown=" << (result->markdown ? std::to_string(result->markdown->size()) + " bytes" : "none")
            << " time=" << result->processing_time_ms << "ms\n";
  auto print_pages = [](const char* label, const std::vector<uint32_t>& pages) {
    // An empty list prints no line at all, not even its label.
    if (pages.empty()) return;
    std::cerr << label;
    for (uint32_t p : pages) std::cerr << " " << p;
    std::cerr << "\n";
  };
  print_pages("table pages:", result->layout.table_pages);
  print_pages("multi-column pages:", result->layout.multi_column_pages);
  if (!result->pages_needing_ocr.empty()) {
    std::cerr << "needs OCR:";
    for (uint32_t p : result->pages_needing_ocr) std::cerr << " " << p;
    std::cerr << "\n";
  }
  print_reasons(result->page_reasons);
  // Runs only when asked and when the first pass flagged pages; a failure here also ends with
  // status 1, after the Markdown has already been written.
  if (second_pass && !result->pages_needing_ocr.empty()) {
    std::vector<uint32_t> indices;
    // The result numbers pages from 1, while process_pdf_pages takes zero-based indices, so page 3
    // becomes index 2.
    for (uint32_t p : result->pages_needing_ocr) indices.push_back(p - 1);
    auto again = process_pdf_pages(*bytes, indices);
    if (!again) {
      std::cerr << "second pass: " << again.error().display() << "\n";
      return 1;
    }
    std::cerr << "second pass, still needs OCR:";
    for (uint32_t p : again->pages_needing_ocr) std::cerr << " " << p;
    std::cerr << "\n";
    print_reasons(again->page_reasons);
  }
  return 0;
}

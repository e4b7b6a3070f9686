/*
 * Works out which pages need OCR and whether the Markdown is kept, by changing an OcrVerdict in
 * place. decide_ocr first checks the whole Markdown for symbol soup. It then adds the gid-encoded
 * and garbled pages, runs a sparse-text check, and drops the Markdown last if every page is
 * gid-encoded. add_unread_pages adds pages on top of that. Both grow the page list through
 * add_pages.
 */
#include "pipeline/ocr_decisions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "log/log.h"
#include "text_quality/text_quality.h"

namespace pagewright {

namespace {

constexpr std::string_view kTarget = "pagewright";

void debug(const std::string& message) { log::write(log::Level::Debug, kTarget, message); }

// Numbers pages from 1, so 3 gives {1, 2, 3} and 0 gives an empty list.
std::vector<uint32_t> all_pages(uint32_t page_count) {
  std::vector<uint32_t> pages(page_count);
  for (uint32_t p = 0; p < page_count; ++p) pages[p] = p + 1;
  return pages;
}

template <typename Pages>
void add_pages(std::vector<uint32_t>& list, const Pages& pages) {
  for (uint32_t p : pages) {
    if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
  }
  if (list.size() >= 2) std::sort(list.begin(), list.end());
}

}  // namespace

void add_unread_pages(OcrVerdict& v, const std::set<uint32_t>& unread_pages) {
  if (unread_pages.empty()) return;
  if (log::enabled(log::Level::Debug))
    debug(fmt::format("pages whose content a limit refused (need OCR): {{{}}}", fmt::join(unread_pages, ", ")));
  add_pages(v.pages_needing_ocr, unread_pages);
}

void decide_ocr(OcrVerdict& v, const std::set<uint32_t>& gid_pages, const std::vector<uint32_t>& garbled_pages,
                uint32_t page_count) {
  // Formulas are mostly symbols too; only symbols no formula uses are a font read wrongly.
  bool symbols = v.markdown && text_quality::is_symbol_soup(*v.markdown);
  // Symbol soup makes a Mixed document count as Scanned with its Markdown dropped, while a
  // TextBased one keeps its type but sends every page to OCR.
  if (v.pdf_type == PdfType::Mixed && symbols) {
    v.markdown.reset();
    v.pdf_type = PdfType::Scanned;
    v.confidence = 0.95f;
  } else if (v.pdf_type == PdfType::TextBased && symbols) {
    debug("TextBased PDF has garbage text \u2014 flagging all pages for OCR");
    v.pages_needing_ocr = all_pages(page_count);
    v.markdown.reset();
    v.garbled_text = true;
  }
  bool all_gid = false;
  if (!gid_pages.empty()) {
    if (log::enabled(log::Level::Debug))
      debug(fmt::format("pages with gid-encoded fonts (need OCR): {{{}}}", fmt::join(gid_pages, ", ")));
    add_pages(v.pages_needing_ocr, gid_pages);
    // gid_pages is a set, so its size counts distinct pages.
    all_gid = page_count <= gid_pages.size();
  }
  if (!garbled_pages.empty()) {
    if (log::enabled(log::Level::Debug))
      debug(fmt::format("pages with OCR reason {} (need OCR): [{}]", "suspected_garbled_text",
                        fmt::join(garbled_pages, ", ")));
    add_pages(v.pages_needing_ocr, garbled_pages);
  }
  // Runs only when no page is flagged yet: 400 bytes over 10 pages gives 40 per page, under 50, so
  // all pages go to OCR; over 5 pages it gives 80, and none do.
  if (v.pdf_type == PdfType::TextBased && page_count != 0 && v.pages_needing_ocr.empty() && v.markdown &&
      v.markdown->size() <= 499) {
    float per_page = static_cast<float>(v.markdown->size()) / static_cast<float>(page_count);
    if (per_page < 50.0f) {
      if (log::enabled(log::Level::Debug))
        debug(fmt::format("sparse extraction: {:.0f} chars/page \u2014 recommending OCR for all {} pages", per_page,
                          page_count));
      v.pages_needing_ocr = all_pages(page_count);
    }
  }
  if (all_gid) {
    if (log::enabled(log::Level::Debug))
      debug(fmt::format("all {} pages have gid-encoded fonts \u2014 suppressing markdown output", page_count));
    v.markdown.reset();
  }
}

void merge_page_reasons(PageReasons& target, PageReasons source) {
  for (auto& [page, reasons] : source) {
    for (const std::string& reason : reasons) add_page_reason(target, page, reason);
  }
}

}  // namespace pagewright

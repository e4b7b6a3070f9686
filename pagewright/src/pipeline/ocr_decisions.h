#pragma once
// The last judgement of a document run: Markdown that is only symbols, pages drawn with fonts
// whose glyphs cannot be decoded, pages of garbled text and too little text overall turn
// into pages that need OCR or into dropped Markdown.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pipeline/pagewright.h"

namespace pagewright {

struct OcrVerdict {
  PdfType pdf_type = PdfType::TextBased;
  float confidence = 0;
  std::vector<uint32_t> pages_needing_ocr;
  std::optional<std::string> markdown;
  bool garbled_text = false;
};

// `gid_pages`: selected pages drawn with gid-encoded fonts; `garbled_pages`: pages whose
// text the font analysis judged garbled.
void decide_ocr(OcrVerdict& verdict, const std::set<uint32_t>& gid_pages, const std::vector<uint32_t>& garbled_pages,
                uint32_t page_count);

// Pages whose content a limit refused: only OCR can read what they show, and the Markdown
// without them is not the whole document.
void add_unread_pages(OcrVerdict& verdict, const std::set<uint32_t>& unread_pages);

// Merges `source` into `target` reason by reason, each page's list without duplicates.
void merge_page_reasons(PageReasons& target, PageReasons source);

}  // namespace pagewright

#pragma once
// The content-stream interpreter: one page of a loaded PDF to positioned text runs,
// drawn rectangles and drawn segments.

#include <cstdint>
#include <expected>
#include <vector>

#include "extractor/font_tables.h"
#include "loader/document.h"
#include "loader/limits.h"
#include "tounicode/cmap.h"
#include "types/records.h"

namespace pagewright::extractor {

// Bounds the Form XObject work of one page (all depths together).
struct FormBudget {
  uint64_t invocations = 0;
  uint64_t operations = 0;
  uint64_t max_invocations = limits::max_form_invocations;
  uint64_t max_operations = limits::max_form_operations;
  bool truncated = false;
};

struct PageContent {
  std::vector<TextItem> items;
  std::vector<PdfRect> rects;
  std::vector<PdfLine> lines;
  // Curved and slanted outlines the page paints (see PathShapes).
  std::vector<PdfRect> shapes;
  bool gid_encoded = false;
  // A limit (size or operations) refused the page's content: nothing was read from it.
  bool unread = false;
  // The content is damaged: a stream decoded only in part or not at all, or places in it could
  // not be read; the rest is kept.
  bool damaged = false;
  bool rotated = false;
  bool invisible_text = false;
};

// `page_index` counts from 0 in the page tree; `page_number` (from 1) goes into every record.
// Damaged content gives what can be read of it, and a warning: a stream decoded up to a fault,
// the operations around a place that cannot be read; content that cannot be decoded at all
// gives an empty damaged page. Content over the size or operation limit gives an empty page
// marked unread, and a warning.
std::expected<PageContent, PdfError> run_content_stream(PdfDocument& doc, size_t page_index, uint32_t page_number,
                                                        const tounicode::FontCMaps& font_cmaps, bool include_invisible,
                                                        FontCache& font_cache, FormBudget& budget);

}  // namespace pagewright::extractor

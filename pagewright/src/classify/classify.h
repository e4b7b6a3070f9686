#pragma once
// What kind of PDF a loaded document is (text, scanned, image-based or mixed), judged from
// cheap per-page statistics before any content is interpreted, with the pages that need
// OCR and why, and the document title.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "loader/document.h"
#include "loader/object_id.h"
#include "types/page_reasons.h"

namespace pagewright::classify {

struct EarlyExit {};
struct Full {};
struct Sample {
  uint32_t pages = 0;
};
struct Pages {
  std::vector<uint32_t> pages;
};
using PageSelection = std::variant<EarlyExit, Full, Sample, Pages>;

struct DetectionConfig {
  PageSelection page_selection = Sample{8};
  uint32_t min_text_ops = 3;
  float text_page_ratio = 0.6f;
};

enum class PdfType : uint8_t { TextBased = 0, Scanned = 1, ImageBased = 2, Mixed = 3 };

struct Classification {
  std::vector<uint32_t> ocr_pages;  // ascending, from 1
  std::optional<std::string> title;
  PageReasons page_reasons;  // one entry per page of ocr_pages
  uint32_t page_count = 0;
  uint32_t pages_scanned = 0;
  uint32_t text_pages = 0;
  float confidence = 0;
  bool ocr_recommended = false;
  PdfType pdf_type = PdfType::TextBased;
  // Pages whose damaged content shows nothing, ascending: neither text nor scans, and no OCR
  // reads them; they count in no verdict.
  std::vector<uint32_t> lost_pages;
};

struct PageStats {
  uint64_t image_area = 0;
  uint32_t text_ops = 0;
  uint32_t image_count = 0;
  uint32_t unique_chars = 0;
  uint32_t alphanum = 0;
  uint32_t path_ops = 0;
  uint32_t font_changes = 0;
  bool images = false;
  // Images set in the content itself (BI ... ID ... EI): scanners and fax programs write
  // whole pages so.
  bool inline_images = false;
  bool template_ = false;  // one large image or a large total area: a scanned page
  bool vector_text = false;
  bool identity_h_no_tounicode = false;
  bool type3_only = false;
  bool decodable_fonts = false;
  // A content stream of the page decodes only in part, or not at all.
  bool damaged_content = false;
};

// Damaged content in which the statistics count nothing drawn.
bool damaged_and_bare(const PageStats& stats);

// The pages of 1..page_count that the selection scans, ascending.
std::vector<uint32_t> selected_pages(const PageSelection& selection, uint32_t page_count);

// Never fails: objects that are missing or of the wrong kind count as absent.
Classification classify_document(PdfDocument& doc, uint32_t page_count, const DetectionConfig& config);

// Statistics of one page without interpreting its content.
PageStats scan_page_resources(PdfDocument& doc, objects::ObjId page);
// Whether a font the page or any of its forms lists could leave its text undecodable (a Type0
// font with an identity encoding or a Type3 font, neither with a ToUnicode map): only then can
// the scan's font verdicts hold. Reads no content; true when the resources cannot be read.
bool may_have_undecodable_fonts(PdfDocument& doc, objects::ObjId page);

// Ordinary prose: at least 8 words and 40 letters, or 20 ideographs, kana or Hangul
// syllables, and neither symbol soup nor mis-decoded letters.
bool text_reads_as_prose(std::string_view text);
// Whether the text the page's content shows, invisible text included, is ordinary prose;
// such a page never needs OCR, whatever its images. Interprets the page (1-based).
bool page_reads_as_prose(PdfDocument& doc, uint32_t page);
// Whether the page's content, interpreted, shows any text: the statistics' count of text
// operators misses some that damaged content still holds.
bool page_shows_text(PdfDocument& doc, uint32_t page);

// The Info dictionary's Title: UTF-16BE after FE FF, otherwise UTF-8 with replacements.
std::optional<std::string> document_title(PdfDocument& doc);

}  // namespace pagewright::classify

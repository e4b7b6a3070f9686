/*
 * Classifies a PDF from per-page statistics. It maps page numbers to page objects, scans the
 * selected pages' resources, counts text pages and scan candidates, and picks one verdict from an
 * ordered rule chain. The verdict decides whether every page goes to OCR or only those that look
 * scanned, vector-drawn or undecodable. A prose check on the page's interpreted text overrides the
 * statistics and is cached per page. Pages whose damaged content shows nothing are set aside as
 * lost and kept out of every count and the OCR list; finally each OCR page gets its reasons and
 * the Info title is read.
 */
#include "classify/classify.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "loader/objects.h"
#include "log/log.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::classify {

namespace {

constexpr const char* kTarget = "pagewright::detector";

using PageTable = std::map<uint32_t, objects::ObjId>;

// Keys are 1-based positions in the page tree; a page that is not an indirect reference gets no
// key, so the table can hold fewer pages than the tree and later lookups skip such a position.
PageTable page_table(PdfDocument& doc) {
  PageTable out;
  try {
    const auto& pages = objects::pages(doc);
    for (size_t i = 0; i < pages.size(); ++i) {
      if (auto id = objects::reference_id(pages[i])) out.emplace(static_cast<uint32_t>(i + 1), *id);
    }
  } catch (const std::exception&) {
    // An unreadable page tree classifies like an empty one.
  }
  return out;
}

void sort_unique(std::vector<uint32_t>& pages) {
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
}

// At least 11 images and more than three image draws per text operator: 12 images with 3 text ops
// gives 12 > 9, heavy; with 4 text ops 12 > 12 fails. The product is taken in 64 bits so it cannot
// wrap.
bool image_heavy(const PageStats& s) { return s.image_count >= 11 && uint64_t{s.image_count} > 3ull * s.text_ops; }

bool scanned_candidate(const PageStats& s) {
  // A scan needs a template image, under 10 letters or digits, at most one image, and few text
  // operators: under 10 when a font decodes, under 50 otherwise.
  return s.alphanum < 10 && s.template_ && s.image_count < 2 && s.text_ops < (s.decodable_fonts ? 10u : 50u);
}

bool text_page(const PageStats& s, uint32_t min_text_ops) {
  // Any image raises the bar to at least 10 text operators: with min_text_ops 3, a page with one
  // image and 8 text ops is not a text page, while the same page without images is.
  uint32_t threshold = (s.images || s.image_count != 0) ? std::max(min_text_ops, 10u) : min_text_ops;
  return !image_heavy(s) && s.text_ops >= threshold && !s.type3_only && !s.vector_text && s.unique_chars >= 5;
}

void log_stats(uint32_t page, const PageStats& s) {
  if (!log::enabled(log::Level::Debug)) return;
  log::write(log::Level::Debug, kTarget,
             fmt::format("page {}: text_ops={} images={} image_count={} template={} unique_chars={} alphanum={} "
                         "path_ops={} vector_text={} image_area={} identity_h_no_tounicode={} type3_only={} "
                         "font_changes={} decodable_fonts={}",
                         page, s.text_ops, s.images, s.image_count, s.template_, s.unique_chars, s.alphanum,
                         s.path_ops, s.vector_text, s.image_area, s.identity_h_no_tounicode, s.type3_only,
                         s.font_changes, s.decodable_fonts));
}

// Reasons in precedence order: no statistics means the page was never scanned and is called
// scanned; font trouble comes first and adds vector_text when both hold; a page with some text, an
// image or a template is scanned, and only one with none of these is no_text.
std::vector<std::string> reasons_for(const PageStats* s) {
  if (!s) return {"scanned"};
  if (s->identity_h_no_tounicode || s->type3_only) {
    std::vector<std::string> out{"suspected_garbled_text"};
    if (s->vector_text) out.emplace_back("vector_text");
    return out;
  }
  if (s->vector_text) return {"vector_text"};
  if ((s->text_ops > 0 && s->unique_chars > 0) || s->images || s->template_) return {"scanned"};
  return {"no_text"};
}

}  // namespace

bool damaged_and_bare(const PageStats& s) {
  return s.damaged_content && s.text_ops == 0 && !s.images && s.image_count == 0 && !s.inline_images;
}

// Sample keeps the first and last page and spreads the rest by an integer step: for k = 8 and n =
// 100 the step is 98 / 7 = 14, giving 1, 15, 29, 43, 57, 71, 85 and 100. Explicit pages outside
// 1..n are dropped and duplicates merged.
std::vector<uint32_t> selected_pages(const PageSelection& selection, uint32_t n) {
  std::vector<uint32_t> out;
  auto all = [&] {
    for (uint32_t p = 1; p <= n; ++p) out.push_back(p);
  };
  if (std::holds_alternative<EarlyExit>(selection) || std::holds_alternative<Full>(selection)) {
    all();
  } else if (const auto* pages = std::get_if<Pages>(&selection)) {
    for (uint32_t p : pages->pages) {
      if (p >= 1 && p <= n) out.push_back(p);
    }
    sort_unique(out);
  } else {
    const uint32_t k = std::get<Sample>(selection).pages;
    const uint32_t c = std::min(n, k);
    // Sample{0}, or a document with no pages, scans nothing.
    if (c == 0) return out;
    if (k >= n) {
      all();
      return out;
    }
    out.push_back(1);
    if (c >= 2) {
      out.push_back(n);
      // c >= 2 here, so the divisor is never zero; k < n keeps n - 2 from wrapping.
      const uint32_t step = (n - 2) / (c - 1);
      // The loop adds c - 2 interior pages at i * step + 1; for k = 8 and n = 9 the step is 7 / 7
      // = 1, so the interior is 2 to 7 and page 8 is never scanned.
      for (uint32_t i = 1; i + 2 <= c; ++i) {
        uint64_t p = uint64_t{i} * step + 1;
        if (p >= 2 && p < n && std::find(out.begin(), out.end(), p) == out.end())
          out.push_back(static_cast<uint32_t>(p));
      }
    }
    sort_unique(out);
  }
  return out;
}

std::optional<std::string> document_title(PdfDocument& doc) {
  try {
    // Only an indirect Info dictionary holding a direct string Title is read; any other shape, or
    // an exception from qpdf, gives no title.
    objects::Handle info = objects::qpdf_of(doc).getTrailer().getKey("/Info");
    if (!info.isIndirect() || !info.isDictionary()) return std::nullopt;
    objects::Handle title = info.getKey("/Title");
    if (title.isIndirect() || !title.isString()) return std::nullopt;
    std::string bytes = title.getStringValue();
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
      std::string_view units = std::string_view(bytes).substr(2);
      // The bytes after the byte-order mark are cut to an even count, so a trailing odd byte is
      // dropped: FE FF 00 41 00 gives "A".
      return text_utils::utf16_to_string_lossy(text_utils::be_u16_units(units.substr(0, units.size() & ~size_t{1})));
    }
    return unicode::lossy_utf8(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// page_count is only copied into the result; every page loop runs over n, the number of pages the
// table holds.
Classification classify_document(PdfDocument& doc, uint32_t page_count, const DetectionConfig& config) {
  const PageTable table = page_table(doc);
  const uint32_t n = static_cast<uint32_t>(table.size());
  std::map<uint32_t, PageStats> stats;
  uint32_t scanned_pages = 0, text_count = 0, scan_candidates = 0, with_images = 0, with_vector = 0;
  uint64_t text_ops_sum = 0;
  const bool early_exit = std::holds_alternative<EarlyExit>(config.page_selection);
  // The statistics only guess at a page's text; where they would send a page with text to
  // OCR, the text itself decides: prose (an OCR layer's too) never needs OCR.
  std::map<uint32_t, bool> prose;
  // Interpreting a page is costly, so each verdict is cached in prose and computed at most once
  // per page across the scan, the mixed pass and both font passes; a page without text operators
  // is never prose and never cached.
  auto reads_as_prose = [&](uint32_t page, const PageStats& st) {
    if (st.text_ops == 0) return false;
    auto [it, fresh] = prose.try_emplace(page, false);
    if (fresh) {
      it->second = page_reads_as_prose(doc, page);
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, kTarget, fmt::format("page {}: text reads as prose: {}", page, it->second));
    }
    return it->second;
  };

  std::set<uint32_t> lost;
  for (uint32_t page : selected_pages(config.page_selection, n)) {
    auto entry = table.find(page);
    if (entry == table.end()) continue;
    PageStats s = scan_page_resources(doc, entry->second);
    log_stats(page, s);
    bool damaged_text = false;
    // Damaged content with nothing counted is interpreted: if it shows text it counts as a text
    // page, otherwise the page becomes lost and touches no counter.
    if (damaged_and_bare(s)) {
      damaged_text = page_shows_text(doc, page);
      // The damage took a page that shows nothing: it is no blank page.
      if (!damaged_text) {
        log::write(log::Level::Debug, kTarget, fmt::format("page {}: damaged content shows nothing", page));
        lost.insert(page);
        continue;
      }
    }
    bool is_text = text_page(s, config.min_text_ops) || damaged_text, candidate = scanned_candidate(s);
    // Only a page the statistics call non-text or a scan candidate is interpreted; prose then
    // makes it a text page and no candidate.
    if ((!is_text || candidate) && reads_as_prose(page, s)) is_text = true, candidate = false;
    if (is_text) ++text_count;
    if (candidate) ++scan_candidates;
    stats.emplace(page, s);
    ++scanned_pages;
    with_images += s.images;
    with_vector += s.vector_text;
    text_ops_sum += s.text_ops;
    // With EarlyExit, scanning stops after the first counted page that has images or a template
    // together with weak text: too few text ops, under 5 unique characters, or image heavy.
    if (early_exit && (s.images || s.template_) &&
        (s.text_ops < config.min_text_ops || s.unique_chars < 5 || image_heavy(s)))
      break;
  }

  const float p = static_cast<float>(scanned_pages);
  // With nothing scanned both ratios are zero instead of dividing by zero.
  const float t = scanned_pages ? static_cast<float>(text_count) / p : 0.0f;
  const float s = scanned_pages ? static_cast<float>(scan_candidates) / p : 0.0f;

  Classification out;
  out.page_count = page_count;
  out.pages_scanned = scanned_pages;
  out.text_pages = text_count;
  bool mixed_rule = false, all_pages = false, dense_rule = false;
  // Rules are tried in order and the first match wins. Mixed confidence falls with the candidate
  // share: 1 candidate among 4 scanned pages gives (1 - 0.25) * 0.3 + 0.5 = 0.725.
  if (scan_candidates > 0 && text_count > 0) {
    out.pdf_type = PdfType::Mixed;
    out.confidence = (1.0f - s) * 0.3f + 0.5f;
    mixed_rule = true;
  } else if (t >= config.text_page_ratio) {
    out.pdf_type = PdfType::TextBased;
    out.confidence = t;
    dense_rule = true;
  } else if (text_count > 0 && (with_images > 0 || with_vector > 0)) {
    out.pdf_type = PdfType::Mixed;
    out.confidence = 0.7f;
    mixed_rule = true;
  } else if (text_count == 0 && (with_images > 0 || with_vector > 0) && (text_ops_sum > 0 || with_vector > 0)) {
    out.pdf_type = PdfType::ImageBased;
    out.confidence = 0.8f;
    all_pages = true;
  } else if (text_count == 0 && with_images > 0 && with_vector == 0 && text_ops_sum == 0) {
    out.pdf_type = PdfType::Scanned;
    out.confidence = 0.95f;
    all_pages = true;
  } else if (text_ops_sum == 0) {
    out.pdf_type = PdfType::Scanned;
    out.confidence = 0.9f;
    all_pages = true;
  } else {
    out.pdf_type = PdfType::TextBased;
    out.confidence = std::max(t, 0.5f);
    dense_rule = true;
  }

  out.ocr_recommended = !dense_rule;
  // Only a text-based verdict can still recommend OCR, and only with more than two pages scanned.
  // It does so when at least half the scanned pages are dense: over 1499 text ops, at least 50
  // font changes and under 0.15 changes per op. For example, 2000 ops with 200 changes gives 0.1,
  // which counts as dense.
  if (dense_rule && scanned_pages > 2) {
    uint32_t dense = 0;
    for (const auto& [page, st] : stats) {
      if (st.text_ops > 1499 && st.font_changes >= 50 &&
          static_cast<float>(st.font_changes) / static_cast<float>(st.text_ops) < 0.15f)
        ++dense;
    }
    out.ocr_recommended = static_cast<float>(dense) / p >= 0.5f;
    if (out.ocr_recommended && log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget,
                 fmt::format("newspaper layout detected: {}/{} pages with high text_ops + font_changes \u2192 OCR "
                             "recommended",
                             dense, scanned_pages));
  }

  std::vector<uint32_t> ocr;
  // Every page number from 1 to n is listed; lost pages are taken out again below.
  if (all_pages) {
    for (uint32_t page = 1; page <= n; ++page) ocr.push_back(page);
  } else if (mixed_rule) {
    // The mixed pass looks at every page, scanning pages outside the sample on demand and keeping
    // their statistics for the reasons.
    for (uint32_t page = 1; page <= n; ++page) {
      if (lost.contains(page)) continue;
      auto found = stats.find(page);
      if (found == stats.end()) {
        auto entry = table.find(page);
        if (entry == table.end()) continue;
        found = stats.emplace(page, scan_page_resources(doc, entry->second)).first;
      }
      const PageStats& st = found->second;
      if ((scanned_candidate(st) || st.vector_text || (st.text_ops < config.min_text_ops && st.images)) &&
          !reads_as_prose(page, st))
        ocr.push_back(page);
    }
  }

  // Undecodable fonts make a page's text useless whatever the verdict.
  for (const auto& [page, st] : stats) {
    // Font trouble adds a page whatever the verdict, unless its interpreted text reads as prose.
    if ((st.identity_h_no_tounicode || st.type3_only) && std::find(ocr.begin(), ocr.end(), page) == ocr.end() &&
        !reads_as_prose(page, st))
      ocr.push_back(page);
  }
  // Unscanned pages are checked only while some page is still missing from the list; the cheap
  // resource check rules most out before a full scan.
  if (ocr.size() < n) {
    for (uint32_t page = 1; page <= n; ++page) {
      if (stats.contains(page) || lost.contains(page) || std::find(ocr.begin(), ocr.end(), page) != ocr.end())
        continue;
      auto entry = table.find(page);
      if (entry == table.end() || !may_have_undecodable_fonts(doc, entry->second)) continue;
      PageStats fresh = scan_page_resources(doc, entry->second);
      if ((fresh.identity_h_no_tounicode || fresh.type3_only) && !reads_as_prose(page, fresh)) {
        ocr.push_back(page);
        stats.emplace(page, fresh);
      }
    }
  }
  // Lost pages leave the list even when an all-pages verdict put them there.
  std::erase_if(ocr, [&](uint32_t page) { return lost.contains(page); });
  sort_unique(ocr);
  out.lost_pages.assign(lost.begin(), lost.end());

  for (uint32_t page : ocr) {
    auto found = stats.find(page);
    // A page listed without statistics can only come from the all-pages loop, and its reason is
    // scanned.
    out.page_reasons.emplace(page, reasons_for(found == stats.end() ? nullptr : &found->second));
  }
  out.ocr_pages = std::move(ocr);
  out.title = document_title(doc);
  return out;
}

}  // namespace pagewright::classify

#include <exception>
#include <optional>
#include <set>

#include "classify/classify.h"
#include "extractor/interpreter.h"
#include "layout/text_measure.h"
#include "text_quality/text_quality.h"
#include "unicode/chars.h"

namespace pagewright::classify {

bool text_reads_as_prose(std::string_view text) {
  size_t visible = 0, letters = 0, wide = 0, cased = 0, lower = 0, words = 0;
  size_t word_letters = 0;
  size_t pos = 0;
  auto end_word = [&] {
    if (word_letters >= 2) ++words;
    word_letters = 0;
  };
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_white_space(c)) {
      end_word();
      continue;
    }
    ++visible;
    if (layout::is_wide_script_char(c) && unicode::is_letter(c)) {
      ++wide;
      ++letters;
    } else if (unicode::is_letter(c)) {
      ++letters;
      ++word_letters;
      bool is_lower = c < 0x80 ? (c >= 'a' && c <= 'z') : unicode::is_lowercase(c);
      bool is_upper = c < 0x80 ? (c >= 'A' && c <= 'Z') : unicode::is_uppercase(c);
      cased += is_lower || is_upper;
      lower += is_lower;
    }
  }
  end_word();
  // Enough of it, mostly letters, and set in lower case where the script has cases: glyph
  // numbers read as characters give capitals, digits and punctuation in equal measure.
  if (!((words >= 8 && letters >= 40) || wide >= 20)) return false;
  if (2 * letters < visible || 10 * lower < 3 * cased) return false;
  // Mojibake covers symbol soup too.
  return !text_quality::looks_like_mojibake(text) && !text_quality::is_garbled(text);
}

namespace {

// The text the page's content shows, a line per item; none when it cannot be read or its
// fonts draw glyph numbers.
std::optional<std::string> interpreted_text(PdfDocument& doc, uint32_t page) {
  if (page == 0) return std::nullopt;
  try {
    extractor::FontCache font_cache;
    const tounicode::FontCMaps cmaps = fonts::collect_font_cmaps(doc, std::set<uint32_t>{page}, font_cache.styles.sources);
    extractor::FormBudget budget;
    // An OCR layer is drawn invisibly: its text counts like any other.
    auto content = extractor::run_content_stream(doc, page - 1, page, cmaps, true, font_cache, budget);
    if (!content || content->gid_encoded) return std::nullopt;
    std::string text;
    for (const TextItem& item : content->items) {
      if (!item.kind.is_text()) continue;
      text += item.text;
      text += '\n';
    }
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool page_reads_as_prose(PdfDocument& doc, uint32_t page) {
  auto text = interpreted_text(doc, page);
  return text && text_reads_as_prose(*text);
}

bool page_shows_text(PdfDocument& doc, uint32_t page) {
  auto text = interpreted_text(doc, page);
  return text && !unicode::is_blank(*text);
}

}  // namespace pagewright::classify

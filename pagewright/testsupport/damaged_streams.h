#pragma once
// Files whose streams are damaged or a test damages (see damaged_pdfs.h): a page's content, a
// form, a text map. Each line of text is its own (line_text), so a test can tell which lines
// stand.

#include <string>

namespace pagewright::testpdf {

// How a generated stream's data is stored: plain, deflated, or deflated and broken off after
// line (or part) `broken_after`, where a block follows that no inflater reads past.
struct Storage {
  bool deflated = true;
  int broken_after = 0;  // 0: whole
};

// `data` deflated in the zlib format, with a preset `dictionary` when one is given.
std::string deflated(const std::string& data, const std::string& dictionary = "");
// `kept` deflated, then a block of the reserved type, where inflating stops, then `rest` deflated
// (no plain text, so that the raw bytes do not hold it either).
std::string deflated_then_broken(const std::string& kept, const std::string& rest);

// The words of line `line` of page `page`: distinct on every line, in ordinary prose.
std::string line_text(int page, int line);

// Page 1 shows lines 1..`lines` from one content stream marked "/Mark /Lines"; page 2 shows
// lines 1..10 of its own.
std::string lines_then_page(int lines, Storage storage = {});
// One page whose /Contents is an array of `streams` deflated streams of `lines` lines each,
// numbered on through the page; the last, stored as `last`, is marked "/Mark /Last".
std::string lines_in_content_array(int streams, int lines, Storage last = {});
// One page that shows lines 1..2 itself and paints a form, marked "/Mark /Form", that shows
// lines 3..`lines` + 2.
std::string lines_in_form(int lines, Storage storage = {});
// One page of `words` in Helvetica with WinAnsiEncoding and a deflated ToUnicode map, marked
// "/Mark /Map", that maps the codes 1 and 2 to "fi" and "fl", then every printable ASCII code
// to itself; `broken` breaks its data off after the first part (codes 1 and 2).
std::string words_through_map(const std::string& words, bool broken = false);

}  // namespace pagewright::testpdf

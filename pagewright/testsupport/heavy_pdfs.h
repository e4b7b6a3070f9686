#pragma once
// Files whose structure asks a reader for much work: a form every page paints, runs of lines
// an editor inserted, a page tree deeper than a call stack, one page listed over and over.
// Each page's own text is page_text(n), so a test can tell which pages came out (distinct for
// pages below 343).

#include <cstdint>
#include <string>

namespace pagewright::testpdf {

std::string page_text(int page);
// Content that shows page_text(page) in /F1, then `extra`.
std::string page_content(int page, const std::string& extra = "");

// `pages` pages of one line of text each.
std::string text_pages(int pages);
// `pages` pages that each paint one form: a letterhead line over a grey logo drawn as an
// inline image of about `logo_bytes` bytes.
std::string shared_letterhead(int pages, size_t logo_bytes);
extern const char* const kLetterheadText;
// `line` inserted `count` times after the first object, as an editor inserts bytes: the table's
// offsets of everything after them, and "startxref", point at the wrong bytes.
std::string with_lines_inserted(std::string pdf, const std::string& line, int count);
// One page under a chain of `depth` page-tree nodes.
std::string deep_page_tree(int depth);
// One page object listed `times` times in the tree's one /Kids.
std::string page_listed_over_and_over(int times);
// A page of text, then a page whose content stream is `content` behind `filter_entries`
// (such as a predictor's parameters).
std::string text_then_page_of(const std::string& filter_entries, const std::string& content);
// The second page's content is Flate with a PNG predictor of `columns` columns.
std::string text_then_predicted_page(const std::string& columns);

// One page of page_text(1) whose objects sit in an object stream that a cross-reference stream
// lists, with `padding` blanks after the data of one of the two, all deflated: 2 GiB of them
// take 2 MB.
enum class Padded { ObjectStream, CrossReferenceStream };
std::string packed_page_padded(Padded where, uint64_t padding);

}  // namespace pagewright::testpdf

#pragma once
// One-fault copies of small files, as readers meet them most: a "startxref" that points at the
// wrong bytes, a stream whose /Length its writer miscounted, a file cut short. The files are
// laid out by the reader's own writer, linearized ("fast web view") or with object streams,
// since the faults hurt those layouts in their own ways.

#include <optional>
#include <string>
#include <vector>

namespace pagewright::testpdf {

enum class Layout { Linearized, ObjectStreams, LinearizedObjectStreams };
// The file as the reader's writer lays it out (its streams compressed).
std::string laid_out(const std::string& pdf, Layout layout);

// `pages` pages of page_text(n) each, then a second line that starts with kSecondLine, whose
// font carries an embedded program. The font program's stream is marked "/Mark /FontProgram"
// and page n's content "/Mark /Content<n>"; the contents come last, deflated or not.
std::string marked_text_pages(int pages, bool deflated = false);
extern const char* const kSecondLine;

// The copy whose last "startxref" names `offset`.
std::string with_startxref(std::string pdf, size_t offset);
// The copy whose stream marked `mark` says /Length `length`.
std::string with_length_of(std::string pdf, const std::string& mark, const std::string& length);
// The copy cut short inside the data of the stream marked `mark`, `kept` of it left.
std::string cut_inside_stream(std::string pdf, const std::string& mark, double kept = 0.5);
// The copy with the byte at `share` of the data of the stream marked `mark` changed, as storage
// or a transfer gets one wrong.
std::string with_byte_flipped(std::string pdf, const std::string& mark, double share);
// The copy with `text` put at the start of the line at `share` of the data of the (uncompressed)
// stream marked `mark`, its /Length counting it.
std::string with_line_inserted(std::string pdf, const std::string& mark, double share, const std::string& text);
// `pages` pages of page_text(n), each page object with a note of letters no other page shares:
// laid out with object streams, each page takes its own stretch of the stream's deflated data.
std::string noted_text_pages(int pages);
// The copy with one byte of the data of its first object stream flipped, as storage or a
// transfer gets one wrong: the first byte from `at` of the way through the data on whose flip
// the data no longer inflates (a few flips only change what it inflates to, and readers keep
// all of that).
std::string with_object_stream_damaged(std::string pdf, double at);

// An object of a file built from numbered parts.
struct NumberedObject {
  int number = 0;
  std::string value;  // PDF text; a stream's with its data
};
// A file of `plain` objects, each on its own, and `kept` ones in one object stream whose table
// lists them by the numbers given; its cross-reference stream lists each number where the file
// keeps it, as a plain object where both hold it, and names `root` as catalog. With `damaged_in`,
// the stream's data decodes to halfway through the text of that kept object (an index into
// `kept`), then fails.
std::string packed_objects(const std::vector<NumberedObject>& kept, const std::vector<NumberedObject>& plain, int root,
                           std::optional<size_t> damaged_in = std::nullopt);

}  // namespace pagewright::testpdf

#pragma once
// Cheap inspection of a page's content and resources for the classification: operator
// counts from the raw content bytes, images reachable through XObjects, and whether the
// fonts can be decoded to Unicode. Includes the reader's headers.

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "loader/objects.h"

namespace pagewright::classify {

struct ContentStats {
  uint32_t text_ops = 0;
  uint32_t images = 0;  // always 0 from the content scan
  uint32_t path_ops = 0;
  uint32_t font_changes = 0;
  uint32_t inline_images = 0;  // BI operators
};

using ByteSet = std::bitset<256>;
using NameSet = std::set<std::string>;
using VisitedSet = std::set<objects::ObjId>;

struct FontRecord {
  objects::Handle dictionary;
  std::optional<std::string> subtype;
  std::optional<std::string> encoding;
  bool has_tounicode = false;
};
using FontRecords = std::map<objects::ObjId, FontRecord>;

// One lexical pass over decoded content bytes: Tj/TJ with string or array operands, path
// operators, Tf with a font name; shown string bytes and selected names collected, and with
// `drawn` the names of the XObjects painted with Do.
ContentStats scan_content_bytes(std::string_view content, ByteSet& bytes, NameSet& font_names,
                                NameSet* drawn = nullptr);
// Image XObjects reachable from the resources (through forms): flag, pixel area, large flag.
// With `drawn`, only the resources' XObjects of those names count: one Resources dictionary
// may serve every page of a document, each page drawing its own few.
void scan_image_xobjects(objects::Handle resources, bool& has_image, uint64_t& total_area, bool& large,
                         VisitedSet& visited, const NameSet* drawn = nullptr);
void collect_font_records(objects::Handle resources, FontRecords& records);
// A Type0 font without ToUnicode whose CIDs are Unicode or whose program has a Unicode cmap.
bool type0_text_decodable(objects::Handle font);
bool font_program_has_unicode_cmap(objects::Handle program);
std::optional<objects::ObjId> fontfile3_fallback(std::optional<objects::ObjId> font_file2, objects::Handle descriptor);
std::string strip_pdf_whitespace(std::string_view bytes);
// Decoded stream data, or the raw bytes when a filter fails.
// `damaged`, when given, is set when the filters fail on the stream.
std::string stream_bytes_or_raw(objects::Handle stream, bool* damaged = nullptr);

// The operators of the forms the content draws (`drawn`: names in the resources), and of
// the forms they draw: text, Image XObjects in `images`, paths, fonts; fonts the forms select
// join `used_fonts`.
ContentStats scan_xobjects(objects::Handle resources, const NameSet& drawn, VisitedSet& visited, ByteSet& text_bytes,
                           VisitedSet& used_fonts, FontRecords& fonts);
// Fonts of the resources selected under the names, by reference.
void collect_used_font_ids(objects::Handle resources, const NameSet& names, VisitedSet& used_fonts);

}  // namespace pagewright::classify

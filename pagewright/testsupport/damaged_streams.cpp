/*
 * Builds small test documents whose one marked stream is stored plain, deflated, or deflated and
 * broken off partway, and holds the deflate helpers behind that damage. Each builder reserves the
 * catalog and page tree first in a PdfBuilder, then adds the font, the stream under test and any
 * other content. It passes the page objects to document(), which fills the two reserved objects
 * and builds the file. add_stream is where a Storage decides how data is written, and
 * lines_content with line_text gives each line its own text object, so what an inflater recovers
 * maps back to line numbers.
 */
#include "testsupport/damaged_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "testsupport/pdf_builder.h"

namespace pagewright::testpdf {

namespace {

const char* const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// `data` deflated; with Z_FULL_FLUSH the data stops at a byte boundary, unfinished.
std::string deflated_until(const std::string& data, int flush, const std::string& dictionary = "") {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  // A preset dictionary changes the zlib header, so a reader must be given the same dictionary to
  // inflate the result.
  if (!dictionary.empty())
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  // The buffer is sized from deflateBound plus 64 spare bytes so that the single deflate call
  // below can write all of its output at once.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  // total_out is what deflate wrote; under Z_FULL_FLUSH that ends after an empty stored block at a
  // byte boundary, with no final block and no checksum, so another block can be appended straight
  // after it.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A stream of `parts` joined, stored as `storage` says (parts count from 1).
int add_stream(PdfBuilder& b, const std::string& dict_entries, const std::vector<std::string>& parts,
               Storage storage) {
  // `whole` is every part and `kept` the first broken_after of them; with 3 parts and broken_after
  // 1 the data is part 1 flushed, the break, then all three parts deflated again, so an inflater
  // that stops at the break yields part 1 only.
  std::string whole, kept;
  for (size_t i = 0; i < parts.size(); ++i) {
    whole += parts[i];
    if (static_cast<int>(i) < storage.broken_after) kept += parts[i];
  }
  // Plain storage ignores broken_after.
  if (!storage.deflated) return b.add_stream(dict_entries, whole);
  if (storage.broken_after == 0) return b.add_flate_stream(dict_entries, whole);
  return b.add_stream(dict_entries + " /Filter /FlateDecode", deflated_then_broken(kept, whole));
}

// Lines `first`..`last` of `page`, one text object each, down the page from the top.
std::vector<std::string> lines_content(int page, int first, int last) {
  std::vector<std::string> out;
  for (int line = first; line <= last; ++line)
    out.push_back("BT /F1 9 Tf 72 " + std::to_string(760 - 11 * line) + " Td (" + line_text(page, line) + ") Tj ET\n");
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

std::string page_dict(int tree, const std::string& resources, const std::string& contents) {
  return "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Resources " + resources + " /Contents " +
         contents + " >>";
}

// The document of `pages`, added to `b` after its first two objects.
std::string document(PdfBuilder& b, int catalog, int tree, const std::vector<int>& pages) {
  std::string kids;
  for (int page : pages) kids += ref(page) + " ";
  // Kids keep the order of `pages`, /Count is their number, and the catalog becomes the trailer's
  // /Root.
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return b.build(catalog);
}

}  // namespace

std::string deflated(const std::string& data, const std::string& dictionary) {
  return deflated_until(data, Z_FINISH, dictionary);
}

std::string deflated_then_broken(const std::string& kept, const std::string& rest) {
  // The byte after the flush starts the reserved-type block; `rest` is a separate, complete zlib
  // stream, so its text is compressed and never shows in the raw bytes.
  return deflated_until(kept, Z_FULL_FLUSH) + "\x07" + deflated(rest);
}

std::string line_text(int page, int line) {
  static const char* const kWords[] = {"harbour", "lantern", "meadow", "orchard", "quarry", "thicket", "willow",
                                       "causeway", "granary", "hedgerow", "millpond"};
  // Numbers only inside the sentence: a line that starts "Page 3" reads as a running head.
  return "Walkers on line " + std::to_string(line) + " of page " + std::to_string(page) + " pass the " +
         kWords[line % 11] + " and the " + kWords[(line / 11 + page) % 11] + " on their way";
}

std::string lines_then_page(int lines, Storage storage) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  const std::string font = "<< /Font << /F1 " + ref(b.add(kHelvetica)) + " >> >>";
  // Objects in order are 1 catalog, 2 tree, 3 font, 4 the marked stream, 5 page 2's plain content,
  // then 6 and 7 the pages; a braced list is evaluated left to right, so page 1 gets the lower
  // number.
  int damaged = add_stream(b, "/Mark /Lines", lines_content(1, 1, lines), storage);
  int second = b.add_stream("", joined(lines_content(2, 1, 10)));
  return document(b, catalog, tree, {b.add(page_dict(tree, font, ref(damaged))), b.add(page_dict(tree, font, ref(second)))});
}

std::string lines_in_content_array(int streams, int lines, Storage last) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  const std::string font = "<< /Font << /F1 " + ref(b.add(kHelvetica)) + " >> >>";
  std::string contents = "[";
  for (int s = 0; s < streams; ++s) {
    const bool is_last = s + 1 == streams;
    contents += ref(add_stream(b, is_last ? "/Mark /Last" : "", lines_content(1, s * lines + 1, (s + 1) * lines),
                               is_last ? last : Storage{})) +
                " ";
  }
  return document(b, catalog, tree, {b.add(page_dict(tree, font, contents + "]"))});
}

std::string lines_in_form(int lines, Storage storage) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  const std::string fonts = "/Font << /F1 " + ref(b.add(kHelvetica)) + " >>";
  int form = add_stream(b, "/Mark /Form /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + fonts + " >>",
                        lines_content(1, 3, lines + 2), storage);
  // q and Q around Do keep the form's graphics state changes from reaching the rest of the page.
  int content = b.add_stream("", joined(lines_content(1, 1, 2)) + "q /Fm1 Do Q\n");
  const std::string resources = "<< " + fonts + " /XObject << /Fm1 " + ref(form) + " >> >>";
  return document(b, catalog, tree, {b.add(page_dict(tree, resources, ref(content)))});
}

std::string words_through_map(const std::string& words, bool broken) {
  // Part 1 holds the header and codes 1 and 2, and part 2 maps the printable codes.
  std::vector<std::string> map{
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Damaged def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar\n<01> <00660069>\n<02> <0066006C>\nendbfchar\n"};
  std::string letters;
  char entry[32];
  // Codes 0x20 to 0x7E go in blocks of at most 50 entries, 0x20 to 0x51 and then 0x52 to 0x7E, 95
  // in all.
  for (int first = 0x20; first < 0x7F; first += 50) {
    const int last = std::min(first + 49, 0x7E);
    letters += std::to_string(last - first + 1) + " beginbfchar\n";
    for (int code = first; code <= last; ++code) {
      std::snprintf(entry, sizeof entry, "<%02X> <%04X>\n", code, code);
      letters += entry;
    }
    letters += "endbfchar\n";
  }
  map.push_back(letters + "endcmap CMapName currentdict /CMap defineresource pop end end\n");
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  // Storage{true, 1} breaks the data after part 1, so an inflater still gets codes 1 and 2 but
  // none of the printable mappings.
  int tounicode = add_stream(b, "/Mark /Map", map, Storage{true, broken ? 1 : 0});
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " +
                   ref(tounicode) + " >>");
  int content = b.add_stream("", "BT /F1 11 Tf 72 700 Td (" + words + ") Tj ET\n");
  return document(b, catalog, tree, {b.add(page_dict(tree, "<< /Font << /F1 " + ref(font) + " >> >>", ref(content)))});
}

}  // namespace pagewright::testpdf

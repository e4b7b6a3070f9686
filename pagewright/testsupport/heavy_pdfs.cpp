/*
 * Builds test documents that make a reader do much work from a small file: many pages painting one
 * shared form, inserted bytes that shift every later offset, a long chain of page-tree nodes, one
 * page listed many times, a second page behind given filter parameters, and an object stream or
 * cross-reference stream padded with blanks. Pages' own text comes from page_content and
 * page_text, so tests can tell pages apart in the output. Most builders use PdfBuilder, reserving
 * catalog and tree first and filling them last. packed_page_padded writes its bytes by hand, with
 * the object and cross-reference streams that PdfBuilder's build() does not produce.
 */
#include "testsupport/heavy_pdfs.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "testsupport/pdf_builder.h"

namespace pagewright::testpdf {

namespace {

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string page_with(int parent, int font, int content, const std::string& more_resources = "") {
  return "<< /Type /Page /Parent " + ref(parent) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) +
         " >>" + more_resources + " >> /Contents " + ref(content) + " >>";
}

// `data` followed by `padding` blanks, deflated a chunk at a time.
std::string deflated_with_padding(const std::string& data, uint64_t padding) {
  // The padding never exists uncompressed: blanks are fed from one 1 MiB buffer as often as needed
  // and output is drained in 64 KiB chunks, so memory stays near the compressed size even for
  // gigabytes of padding.
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string out;
  const std::string blanks(1 << 20, ' ');
  std::string chunk(1 << 16, '\0');
  auto feed = [&](const char* bytes, size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(data.data(), data.size(), Z_NO_FLUSH);
  for (uint64_t left = padding; left > 0;) {
    // Pieces of at most 1 MiB keep each avail_in within uInt; a padding of 2.5 MiB is fed as 1, 1
    // and 0.5 MiB.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, blanks.size()));
    feed(blanks.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Z_FINISH with no new input writes the last block and the zlib checksum.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

}  // namespace

const char* const kLetterheadText = "Letterhead of the research office";

std::string page_content(int page, const std::string& extra) {
  return "BT /F1 11 Tf 72 700 Td (" + page_text(page) + ") Tj ET " + extra;
}

std::string page_text(int page) {
  // Words that differ from page to page: a line that repeats with only its number changed
  // reads as a running head.
  static const char* const kWords[] = {"river", "basin", "gravel", "terrace", "flood", "channel", "sediment"};
  // The three word indexes are the base-7 digits of the page: page 60 gives 60 % 7 = 4, 60 / 7 % 7
  // = 1 and 60 / 49 % 7 = 1, that is "flood", "basin", "basin".
  return std::string("On page ") + std::to_string(page) + " the " + kWords[page % 7] + " meets the " +
         kWords[page / 7 % 7] + " beside a " + kWords[page / 49 % 7] + " in ordinary words";
}

std::string text_pages(int pages) {
  std::vector<PageSpec> specs;
  // Each page carries its own inline font dictionary rather than a shared font object.
  for (int p = 1; p <= pages; ++p) specs.push_back({page_content(p), "<< /Font << /F1 " + kHelvetica + " >> >>"});
  return pdf_with_pages(specs);
}

std::string shared_letterhead(int pages, size_t logo_bytes) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int font = b.add(kHelvetica);
  // The logo is 100 samples wide and logo_bytes / 100 rows tall, so 1050 asks for 10 rows, 1000
  // bytes; below 100 the image has no rows at all.
  const size_t rows = logo_bytes / 100;
  // One form object holds the letterhead and the inline image, and every page's resources name it
  // as /Head, so its bytes are stored once however many pages paint it; its 0x7f samples are never
  // the letters E or I.
  int form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) +
                              " >> >>",
                          std::string("BT /F1 9 Tf 72 760 Td (") + kLetterheadText + ") Tj ET\nq 100 0 0 20 72 730 cm " +
                              "BI /W 100 /H " + std::to_string(rows) + " /BPC 8 /CS /G ID\n" +
                              std::string(100 * rows, '\x7f') + "\nEI Q\n");
  std::string kids;
  for (int p = 1; p <= pages; ++p) {
    int content = b.add_stream("", page_content(p, "/Head Do"));
    kids += ref(b.add(page_with(tree, font, content, " /XObject << /Head " + ref(form) + " >>"))) + " ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.build(catalog);
}

std::string with_lines_inserted(std::string pdf, const std::string& line, int count) {
  std::string run;
  run.reserve(line.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) run += line;
  // The run goes right after the first endobj line, which in a PdfBuilder file closes object 1;
  // everything after it moves by line.size() * count bytes, 700 for a 7-byte line inserted 100
  // times, while the table and startxref keep their old values.
  pdf.insert(pdf.find("endobj\n") + 7, run);
  return pdf;
}

std::string deep_page_tree(int depth) {
  PdfBuilder b;
  int catalog = b.reserve();
  std::vector<int> nodes;
  // Numbers run 1 catalog, 2 to depth + 1 the nodes, then font, content and page; with depth 3 the
  // chain is 2, 3, 4 and the page is 7.
  for (int level = 0; level < depth; ++level) nodes.push_back(b.reserve());
  int font = b.add(kHelvetica);
  int content = b.add_stream("", page_content(1));
  int page = b.add(page_with(nodes.back(), font, content));
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Only the top node lacks /Parent; each node claims /Count 1 and has one kid, the next node
    // or, at the bottom, the page, whose /Parent is the last node.
    std::string parent = i == 0 ? "" : " /Parent " + ref(nodes[i - 1]);
    std::string kid = i + 1 < nodes.size() ? ref(nodes[i + 1]) : ref(page);
    b.set(nodes[i], "<< /Type /Pages" + parent + " /Count 1 /Kids [" + kid + "] >>");
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(nodes.front()) + " >>");
  return b.build(catalog);
}

std::string page_listed_over_and_over(int times) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int font = b.add(kHelvetica);
  int content = b.add_stream("", page_content(1));
  int page = b.add(page_with(tree, font, content));
  std::string kids;
  // The same reference repeats, and /Count counts the repetitions, not the one distinct page
  // object.
  for (int i = 0; i < times; ++i) kids += ref(page) + " ";
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(times) + " >>");
  return b.build(catalog);
}

std::string text_then_page_of(const std::string& filter_entries, const std::string& content) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int font = b.add(kHelvetica);
  std::string text = page_content(1);
  // Enough lines that the text page reads as a page of text, not a sparse one.
  for (int line = 10; line < 20; ++line)
    text += "BT /F1 11 Tf 72 " + std::to_string(600 - 14 * line) + " Td (" + page_text(line) + ") Tj ET ";
  // The first page ends with 11 lines: page_text(1) at y 700, then page_text(10) to page_text(19)
  // going down from y 460 to 334.
  int first = b.add(page_with(tree, font, b.add_stream("", text)));
  // With entries given, add_flate_stream deflates `content` as it stands and appends /Filter
  // /FlateDecode after them; no predictor or other filter is applied while writing, whatever
  // `filter_entries` declare.
  int second = b.add(page_with(tree, font, filter_entries.empty() ? b.add_stream("", content)
                                                                  : b.add_flate_stream(filter_entries, content)));
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(first) + " " + ref(second) + "] /Count 2 >>");
  return b.build(catalog);
}

std::string text_then_predicted_page(const std::string& columns) {
  // `columns` goes into /DecodeParms as text, unchecked, and the 64 zero bytes are deflated
  // without any predictor step.
  return text_then_page_of("/DecodeParms << /Predictor 11 /Columns " + columns + " >>", std::string(64, '\0'));
}

std::string packed_page_padded(Padded where, uint64_t padding) {
  // 1 catalog, 2 page tree, 3 page and 4 font kept in object stream 6; 5 the content;
  // 7 the cross-reference stream.
  const std::vector<std::string> kept = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      kHelvetica,
  };
  // The header pairs each number with its offset from the first object; the catalog's text plus
  // its newline is 34 bytes, so the header starts "1 0 2 34 ", and /First is the header's length.
  std::string header, objects;
  for (size_t i = 0; i < kept.size(); ++i) {
    header += std::to_string(i + 1) + " " + std::to_string(objects.size()) + " ";
    objects += kept[i] + "\n";
  }
  // Object and cross-reference streams arrived with version 1.5; the second line of high bytes
  // marks the file as binary.
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  const std::string content = page_content(1);
  const size_t content_at = out.size();
  out += "5 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
  // Blanks after the objects' text make the decoded stream `padding` bytes longer while its stored
  // /Length stays small.
  const std::string packed =
      deflated_with_padding(header + objects, where == Padded::ObjectStream ? padding : 0);
  const size_t stream_at = out.size();
  out += "6 0 obj\n<< /Type /ObjStm /N " + std::to_string(kept.size()) + " /First " + std::to_string(header.size()) +
         " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed +
         "\nendstream\nendobj\n";
  const size_t xref_at = out.size();
  // Entry 0 is free with generation 65535, 1 to 4 are type 2 in stream 6 at indexes 0 to 3, and 5,
  // 6 and 7 are type 1 at their byte offsets; the stream lists itself, so xref_at is taken before
  // it is written.
  std::string entries = xref_stream_entry(0, 0, 65535);
  for (uint16_t i = 0; i < kept.size(); ++i) entries += xref_stream_entry(2, 6, i);
  entries += xref_stream_entry(1, static_cast<uint32_t>(content_at), 0) +
             xref_stream_entry(1, static_cast<uint32_t>(stream_at), 0) +
             xref_stream_entry(1, static_cast<uint32_t>(xref_at), 0);
  // Padding here follows the 56 bytes of the eight 7-byte entries, which /Size 8 and /W [1 4 2]
  // describe.
  const std::string table = deflated_with_padding(entries, where == Padded::CrossReferenceStream ? padding : 0);
  out += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " +
         std::to_string(table.size()) + " >>\nstream\n" + table + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

}  // namespace pagewright::testpdf

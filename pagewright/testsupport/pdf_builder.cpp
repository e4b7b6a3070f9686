/*
 * Keeps object bodies in a vector whose index plus one is the object number, and writes them out
 * in number order with a cross-reference table of their exact byte offsets. Numbers come from
 * reserve() and add() in call order. A caller can therefore reserve objects it must fill later,
 * such as a catalog and a tree that list pages not yet added, and set() fills them before build().
 */
#include "testsupport/pdf_builder.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace pagewright::testpdf {

int PdfBuilder::reserve() {
  // A reserved slot holds null until it is set, so an unfilled one still writes as a valid object.
  bodies_.emplace_back("null");
  return static_cast<int>(bodies_.size());
}

int PdfBuilder::add(std::string body) {
  bodies_.push_back(std::move(body));
  return static_cast<int>(bodies_.size());
}

int PdfBuilder::add_stream(std::string dict_entries, std::string data) {
  int n = reserve();
  set_stream(n, std::move(dict_entries), std::move(data));
  return n;
}

int PdfBuilder::add_flate_stream(std::string dict_entries, std::string data) {
  // compress writes the zlib format that /FlateDecode reads; the buffer from compressBound is then
  // cut to the bytes actually written.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
               static_cast<uLong>(data.size())) != Z_OK)
    throw std::runtime_error("compress failed");
  out.resize(size);
  return add_stream(dict_entries + " /Filter /FlateDecode", std::move(out));
}

// at() throws for a number never handed out, 0 included.
void PdfBuilder::set(int number, std::string body) { bodies_.at(static_cast<size_t>(number - 1)) = std::move(body); }

// /Length counts exactly the data; the newline before endstream stays outside it.
void PdfBuilder::set_stream(int number, std::string dict_entries, std::string data) {
  set(number, "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                  "\nendstream");
}

std::string PdfBuilder::build(int root, std::string trailer_extra) const {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies_.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // The subsection starts at 0 with the free head entry, so /Size is the object count plus one.
  out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t off : offsets) {
    // Each entry is exactly 20 bytes: ten digits, a space, five digits, a space, n, a space and a
    // newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
         trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string pdf_with_pages(const std::vector<PageSpec>& pages) {
  PdfBuilder b;
  int catalog = b.reserve();
  int tree = b.reserve();
  std::string kids;
  for (const auto& p : pages) {
    int content = b.add_stream("", p.content);
    // Each page's content is added just before the page, so with two pages objects 3 and 5 are
    // contents and 4 and 6 are pages.
    int page = b.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Resources " +
                     p.resources + " /Contents " + std::to_string(content) + " 0 R >>");
    kids += std::to_string(page) + " 0 R ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return b.build(catalog);
}

std::string simple_text_pdf(const std::string& content) {
  return pdf_with_pages({PageSpec{
      content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>"}});
}

std::string xref_stream_entry(int type, uint32_t field2, uint16_t field3) {
  std::string e(1, static_cast<char>(type));
  // field2 goes big-endian in 4 bytes and field3 in 2, 7 bytes in all: (1, 0x1234, 0) gives 01 00
  // 00 12 34 00 00.
  for (int shift = 24; shift >= 0; shift -= 8) e.push_back(static_cast<char>((field2 >> shift) & 0xFF));
  e.push_back(static_cast<char>(field3 >> 8));
  e.push_back(static_cast<char>(field3 & 0xFF));
  return e;
}

}  // namespace pagewright::testpdf

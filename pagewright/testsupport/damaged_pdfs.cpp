#include "testsupport/damaged_pdfs.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <stdexcept>
#include <vector>

#include "testsupport/heavy_pdfs.h"
#include "testsupport/pdf_builder.h"

namespace pagewright::testpdf {

namespace {

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Where the dictionary holding `mark` starts and ends.
std::pair<size_t, size_t> marked_dictionary(const std::string& pdf, const std::string& mark) {
  const size_t at = pdf.find("/Mark /" + mark + " ");
  const size_t also = pdf.find("/Mark /" + mark + ">");
  const size_t found = std::min(at, also);
  if (found == std::string::npos) throw std::runtime_error("no stream marked " + mark);
  return {pdf.rfind("<<", found), pdf.find(">>", found)};
}

// Where the data of the stream marked `mark` starts and ends.
std::pair<size_t, size_t> marked_data(const std::string& pdf, const std::string& mark) {
  const size_t data = pdf.find("stream", marked_dictionary(pdf, mark).second) + 7;
  return {data, pdf.find("endstream", data)};
}

}  // namespace

std::string laid_out(const std::string& pdf, Layout layout) {
  QPDF q;
  q.processMemoryFile("laid out", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  w.setLinearization(layout != Layout::ObjectStreams);
  w.setObjectStreamMode(layout == Layout::Linearized ? qpdf_o_disable : qpdf_o_generate);
  // The same bytes on every run.
  w.setStaticID(true);
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

const char* const kSecondLine = "The second line of page ";

std::string marked_text_pages(int pages, bool deflated) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  // Not a font its text needs: the text is read through the encoding, and the program is one
  // more stream in the middle of the file.
  std::string program;
  for (int i = 0; i < 40; ++i) program += "%!PS-AdobeFont-1.0: Helvetica placeholder line " + std::to_string(i) + "\n";
  int file = b.add_stream("/Mark /FontProgram /Length1 " + std::to_string(program.size()), program);
  int descriptor = b.add("<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 0 1000 1000] "
                         "/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 /FontFile " +
                         ref(file) + " >>");
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FontDescriptor " +
                   ref(descriptor) + " >>");
  // The contents last (objects are written in number order), the last page's at the end.
  std::vector<int> page_objects;
  for (int p = 1; p <= pages; ++p) page_objects.push_back(b.reserve());
  std::string kids;
  for (int p = 1; p <= pages; ++p) {
    // A long second line, so that a cut halfway through the stream falls inside it.
    const std::string text = page_content(p) + " BT /F1 11 Tf 72 680 Td (" + kSecondLine + std::to_string(p) +
                             ", long enough that a cut halfway through its stream falls inside it) Tj ET";
    const std::string mark = "/Mark /Content" + std::to_string(p);
    const int content = deflated ? b.add_flate_stream(mark, text) : b.add_stream(mark, text);
    b.set(page_objects[p - 1], "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                                   ref(font) + " >> >> /Contents " + ref(content) + " >>");
    kids += ref(page_objects[p - 1]) + " ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.build(catalog);
}

std::string with_startxref(std::string pdf, size_t offset) {
  const size_t at = pdf.rfind("startxref") + 9;
  const size_t digits = pdf.find_first_of("0123456789", at);
  const size_t end = pdf.find_first_not_of("0123456789", digits);
  return pdf.replace(digits, end - digits, std::to_string(offset));
}

std::string with_length_of(std::string pdf, const std::string& mark, const std::string& length) {
  auto [open, close] = marked_dictionary(pdf, mark);
  const size_t key = pdf.find("/Length ", open);
  if (key == std::string::npos || key > close) throw std::runtime_error("no /Length beside " + mark);
  const size_t digits = key + 8;
  const size_t end = pdf.find_first_not_of("0123456789", digits);
  return pdf.replace(digits, end - digits, length);
}

std::string cut_inside_stream(std::string pdf, const std::string& mark, double kept) {
  auto [data, end] = marked_data(pdf, mark);
  pdf.resize(data + static_cast<size_t>(static_cast<double>(end - data) * kept));
  return pdf;
}

std::string with_byte_flipped(std::string pdf, const std::string& mark, double share) {
  auto [data, end] = marked_data(pdf, mark);
  pdf[data + static_cast<size_t>(static_cast<double>(end - data) * share)] ^= 0x5A;
  return pdf;
}

std::string with_line_inserted(std::string pdf, const std::string& mark, double share, const std::string& text) {
  auto [data, end] = marked_data(pdf, mark);
  const size_t line = pdf.find('\n', data + static_cast<size_t>(static_cast<double>(end - data) * share)) + 1;
  if (line == 0 || line >= end) throw std::runtime_error("no line at that share of " + mark);
  // The data ends before the line break that precedes "endstream".
  size_t stop = end;
  if (stop > data && pdf[stop - 1] == '\n') --stop;
  if (stop > data && pdf[stop - 1] == '\r') --stop;
  pdf.insert(line, text);
  return with_length_of(std::move(pdf), mark, std::to_string(stop - data + text.size()));
}

}  // namespace pagewright::testpdf

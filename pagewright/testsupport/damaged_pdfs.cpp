/*
 * Builds small test PDFs and damages them by editing their bytes: truncating a stream, flipping
 * one byte, inserting a line, rewriting startxref or a /Length, or breaking a packed object
 * stream. The editors find a stream by the /Mark key in its dictionary, such as the Content<p> and
 * FontProgram marks of marked_text_pages, then take its data between "stream" and "endstream".
 * Each editor takes the file by value and returns the changed copy.
 */
#include "testsupport/damaged_pdfs.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "testsupport/damaged_streams.h"
#include "testsupport/heavy_pdfs.h"
#include "testsupport/pdf_builder.h"

namespace pagewright::testpdf {

namespace {

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Where the dictionary holding `mark` starts and ends.
std::pair<size_t, size_t> marked_dictionary(const std::string& pdf, const std::string& mark) {
  // The trailing space or ">" keeps mark Content1 from matching inside "/Mark /Content12".
  const size_t at = pdf.find("/Mark /" + mark + " ");
  const size_t also = pdf.find("/Mark /" + mark + ">");
  const size_t found = std::min(at, also);
  if (found == std::string::npos) throw std::runtime_error("no stream marked " + mark);
  return {pdf.rfind("<<", found), pdf.find(">>", found)};
}

// Where the data of the stream marked `mark` starts and ends.
std::pair<size_t, size_t> marked_data(const std::string& pdf, const std::string& mark) {
  // Seven bytes skip "stream" and one line-break byte; the end is where "endstream" starts, so a
  // line break before it lies inside the span.
  const size_t data = pdf.find("stream", marked_dictionary(pdf, mark).second) + 7;
  return {data, pdf.find("endstream", data)};
}

// Whether zlib data inflates to its end; its check value aside, which readers do not check.
bool inflates(std::string_view data) {
  // The two-byte zlib header is skipped and raw inflate is used, so the trailing check value is
  // never read; data shorter than the header fails.
  if (data.size() < 2) return false;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit failed");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + 2));
  z.avail_in = static_cast<uInt>(data.size() - 2);
  std::string out(1 << 16, '\0');
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

}  // namespace

std::string laid_out(const std::string& pdf, Layout layout) {
  QPDF q;
  q.processMemoryFile("laid out", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  // Every layout but ObjectStreams is linearized, and only Linearized turns object streams off, so
  // ObjectStreams gives an unlinearized file with packed objects.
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
  // Forty filler lines of about 49 bytes each, some 2,000 bytes in all.
  for (int i = 0; i < 40; ++i) program += "%!PS-AdobeFont-1.0: Helvetica placeholder line " + std::to_string(i) + "\n";
  // The "/Length " search of with_length_of does not match "/Length1".
  int file = b.add_stream("/Mark /FontProgram /Length1 " + std::to_string(program.size()), program);
  int descriptor = b.add("<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 0 1000 1000] "
                         "/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 /FontFile " +
                         ref(file) + " >>");
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FontDescriptor " +
                   ref(descriptor) + " >>");
  // The contents last (objects are written in number order), the last page's at the end.
  std::vector<int> page_objects;
  // Page numbers are reserved before any content is added, so every content stream gets a higher
  // number than every page and is written after them.
  for (int p = 1; p <= pages; ++p) page_objects.push_back(b.reserve());
  std::string kids;
  for (int p = 1; p <= pages; ++p) {
    // A long second line, so that a cut halfway through the stream falls inside it.
    const std::string text = page_content(p) + " BT /F1 11 Tf 72 680 Td (" + kSecondLine + std::to_string(p) +
                             ", long enough that a cut halfway through its stream falls inside it) Tj ET";
    const std::string mark = "/Mark /Content" + std::to_string(p);
    // With deflated set, a cut or flipped byte lands in compressed data.
    const int content = deflated ? b.add_flate_stream(mark, text) : b.add_stream(mark, text);
    b.set(page_objects[p - 1], "<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                                   ref(font) + " >> >> /Contents " + ref(content) + " >>");
    kids += ref(page_objects[p - 1]) + " ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.build(catalog);
}

std::string noted_text_pages(int pages) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string kids;
  uint32_t state = 1;
  for (int p = 1; p <= pages; ++p) {
    std::string note;
    for (int i = 0; i < 160; ++i) {
      // A fixed recurrence from a fixed seed gives the same notes on every run; state carries
      // over, so each page takes the next 160 letters.
      state = state * 1103515245u + 12345u;
      note.push_back(static_cast<char>('a' + (state >> 16) % 26));
    }
    int content = b.add_stream("", page_content(p));
    int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                     ref(font) + " >> >> /Contents " + ref(content) + " /Note (" + note + ") >>");
    kids += ref(page) + " ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.build(catalog);
}

std::string with_startxref(std::string pdf, size_t offset) {
  // Nine bytes skip "startxref"; the last occurrence is taken and its whole run of digits is
  // replaced, so 1234 with offset 0 gives 0.
  const size_t at = pdf.rfind("startxref") + 9;
  const size_t digits = pdf.find_first_of("0123456789", at);
  const size_t end = pdf.find_first_not_of("0123456789", digits);
  return pdf.replace(digits, end - digits, std::to_string(offset));
}

std::string with_length_of(std::string pdf, const std::string& mark, const std::string& length) {
  auto [open, close] = marked_dictionary(pdf, mark);
  const size_t key = pdf.find("/Length ", open);
  if (key == std::string::npos || key > close) throw std::runtime_error("no /Length beside " + mark);
  // Eight bytes skip "/Length "; the run of digits after it is replaced, so "/Length 120" with
  // "9999" gives "/Length 9999".
  const size_t digits = key + 8;
  const size_t end = pdf.find_first_not_of("0123456789", digits);
  return pdf.replace(digits, end - digits, length);
}

std::string cut_inside_stream(std::string pdf, const std::string& mark, double kept) {
  auto [data, end] = marked_data(pdf, mark);
  // Everything from the cut on goes, the rest of the file included: kept 0.5 of 1000 bytes of data
  // ends the file 500 bytes into the data.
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
  // The text goes in after the first line break at or past the share point; with no break, npos +
  // 1 wraps to 0, which the next line rejects.
  const size_t line = pdf.find('\n', data + static_cast<size_t>(static_cast<double>(end - data) * share)) + 1;
  if (line == 0 || line >= end) throw std::runtime_error("no line at that share of " + mark);
  // The data ends before the line break that precedes "endstream".
  size_t stop = end;
  // A final LF, and a CR before it, are left out, so stop - data counts the data without the line
  // break before endstream.
  if (stop > data && pdf[stop - 1] == '\n') --stop;
  if (stop > data && pdf[stop - 1] == '\r') --stop;
  pdf.insert(line, text);
  return with_length_of(std::move(pdf), mark, std::to_string(stop - data + text.size()));
}

std::string with_object_stream_damaged(std::string pdf, double at) {
  const size_t type = pdf.find("/Type /ObjStm");
  if (type == std::string::npos) throw std::runtime_error("no object stream");
  const size_t data = pdf.find("stream", pdf.find(">>", type)) + 7;
  const size_t end = pdf.find("endstream", data);
  // From the share point on, each byte is flipped and the stream tried; a flip that still inflates
  // is undone before the next, so the result differs from the input in exactly one byte.
  for (size_t i = data + static_cast<size_t>(static_cast<double>(end - data) * at); i < end; ++i) {
    pdf[i] ^= 0x5A;
    if (!inflates(std::string_view(pdf).substr(data, end - data))) return pdf;
    pdf[i] ^= 0x5A;
  }
  throw std::runtime_error("no flip makes the object stream fail");
}

std::string packed_objects(const std::vector<NumberedObject>& kept, const std::vector<NumberedObject>& plain, int root,
                           std::optional<size_t> damaged_in) {
  std::string header, values;
  std::optional<size_t> damaged_at;
  for (size_t i = 0; i < kept.size(); ++i) {
    header += std::to_string(kept[i].number) + " " + std::to_string(values.size()) + " ";
    // The split for damaged_in falls halfway into that object's value: a 40-byte value at offset
    // 100 gives 120.
    if (damaged_in == i) damaged_at = values.size() + kept[i].value.size() / 2;
    values += kept[i].value + "\n";
  }
  // The header precedes the values in the stream, so the split moves by the header's length.
  if (damaged_at) *damaged_at += header.size();
  int last = 0;
  for (const auto& object : kept) last = std::max(last, object.number);
  for (const auto& object : plain) last = std::max(last, object.number);
  // The object stream and the xref stream take the two numbers after the highest given: objects up
  // to 7 give 8 and 9.
  const int stream = last + 1, table = last + 2;

  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> offsets;
  for (const auto& object : plain) {
    offsets[object.number] = out.size();
    out += std::to_string(object.number) + " 0 obj\n" + object.value + "\nendobj\n";
  }
  const std::string whole = header + values;
  // deflated_then_broken gets the bytes before and after the split; with no split the whole is
  // deflated.
  const std::string packed =
      damaged_at ? deflated_then_broken(whole.substr(0, *damaged_at), whole.substr(*damaged_at)) : deflated(whole);
  offsets[stream] = out.size();
  out += std::to_string(stream) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(kept.size()) + " /First " +
         std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
         " >>\nstream\n" + packed + "\nendstream\nendobj\n";
  offsets[table] = out.size();
  std::string entries = xref_stream_entry(0, 0, 65535);
  // Every number up to the xref stream's own gets an entry: type 1 with a file offset for plain
  // objects and both streams, type 2 with stream and index for kept objects, type 0 otherwise.
  // Plain 1 and 2 with kept 5 and 7 leave 3, 4 and 6 free, with 5 at index 0 and 7 at index 1.
  for (int number = 1; number <= table; ++number) {
    auto index = std::find_if(kept.begin(), kept.end(), [&](const auto& object) { return object.number == number; });
    if (offsets.contains(number))
      entries += xref_stream_entry(1, static_cast<uint32_t>(offsets[number]), 0);
    else if (index != kept.end())
      entries += xref_stream_entry(2, static_cast<uint32_t>(stream), static_cast<uint16_t>(index - kept.begin()));
    else
      entries += xref_stream_entry(0, 0, 0);
  }
  // /W [1 4 2] gives one byte of type, four of offset or stream number and two of index or
  // generation; startxref points at this object.
  out += std::to_string(table) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(table + 1) + " /W [1 4 2] /Root " +
         std::to_string(root) + " 0 R /Length " + std::to_string(entries.size()) + " >>\nstream\n" + entries +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(offsets[table]) + "\n%%EOF\n";
  return out;
}

}  // namespace pagewright::testpdf

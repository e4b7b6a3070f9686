#include "testsupport/heavy_pdfs.h"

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

}  // namespace

const char* const kLetterheadText = "Letterhead of the research office";

std::string page_content(int page, const std::string& extra) {
  return "BT /F1 11 Tf 72 700 Td (" + page_text(page) + ") Tj ET " + extra;
}

std::string page_text(int page) {
  // Words that differ from page to page: a line that repeats with only its number changed
  // reads as a running head.
  static const char* const kWords[] = {"river", "basin", "gravel", "terrace", "flood", "channel", "sediment"};
  return std::string("On page ") + std::to_string(page) + " the " + kWords[page % 7] + " meets the " +
         kWords[page / 7 % 7] + " beside a " + kWords[page / 49 % 7] + " in ordinary words";
}

std::string text_pages(int pages) {
  std::vector<PageSpec> specs;
  for (int p = 1; p <= pages; ++p) specs.push_back({page_content(p), "<< /Font << /F1 " + kHelvetica + " >> >>"});
  return pdf_with_pages(specs);
}

std::string shared_letterhead(int pages, size_t logo_bytes) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int font = b.add(kHelvetica);
  const size_t rows = logo_bytes / 100;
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
  pdf.insert(pdf.find("endobj\n") + 7, run);
  return pdf;
}

std::string deep_page_tree(int depth) {
  PdfBuilder b;
  int catalog = b.reserve();
  std::vector<int> nodes;
  for (int level = 0; level < depth; ++level) nodes.push_back(b.reserve());
  int font = b.add(kHelvetica);
  int content = b.add_stream("", page_content(1));
  int page = b.add(page_with(nodes.back(), font, content));
  for (size_t i = 0; i < nodes.size(); ++i) {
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
  int first = b.add(page_with(tree, font, b.add_stream("", text)));
  int second = b.add(page_with(tree, font, filter_entries.empty() ? b.add_stream("", content)
                                                                  : b.add_flate_stream(filter_entries, content)));
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(first) + " " + ref(second) + "] /Count 2 >>");
  return b.build(catalog);
}

std::string text_then_predicted_page(const std::string& columns) {
  return text_then_page_of("/DecodeParms << /Predictor 11 /Columns " + columns + " >>", std::string(64, '\0'));
}

}  // namespace pagewright::testpdf

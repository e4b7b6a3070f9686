#pragma once
// A tiny PDF writer for tests: objects are written as given, the cross-reference table
// gets the exact byte offsets.

#include <cstdint>
#include <string>
#include <vector>

namespace pagewright::testpdf {

class PdfBuilder {
 public:
  // Reserves the next object number; fill it with set() or set_stream().
  int reserve();
  int add(std::string body);
  // A stream object; `dict_entries` go inside << >> next to /Length.
  int add_stream(std::string dict_entries, std::string data);
  // The same with the data compressed through /FlateDecode.
  int add_flate_stream(std::string dict_entries, std::string data);
  void set(int number, std::string body);
  void set_stream(int number, std::string dict_entries, std::string data);
  // The file: header, objects, xref, trailer (with /Root and anything in `trailer_extra`).
  std::string build(int root, std::string trailer_extra = "") const;

 private:
  std::vector<std::string> bodies_;
};

// One entry of a cross-reference stream whose /W is [1 4 2].
std::string xref_stream_entry(int type, uint32_t field2, uint16_t field3);

struct PageSpec {
  std::string content;
  std::string resources = "<< >>";  // written inline in the page
};

// A document of the given pages, each 612 x 792.
std::string pdf_with_pages(const std::vector<PageSpec>& pages);
// One page with the content and a /F1 Helvetica font (WinAnsi) in its resources.
std::string simple_text_pdf(const std::string& content);

}  // namespace pagewright::testpdf

#pragma once
// A loaded PDF: the file's bytes and the object-model reader's document over them.
// The reader's headers stay behind this type; pagewright's own stages reach the reader
// through "loader/objects.h".

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "loader/error.h"
#include "loader/object_id.h"

namespace pagewright {

class PdfDocument {
 public:
  struct Impl;
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  Impl& impl() { return *impl_; }
  // The bytes the reader parsed (after any repair).
  std::string_view bytes() const;
  // Whether the reader was refused a read by the bound on its reading: what it read since may
  // lack objects, so the document cannot be read whole.
  bool read_refused() const;
  // The stream a cut left open, which the loader closed where the file ended: its content may
  // end inside an operation.
  std::optional<objects::ObjId> cut_stream() const;
  // Whether the file was read through a repair of its structure (a damaged file).
  bool repaired() const;

 private:
  std::unique_ptr<Impl> impl_;
};

struct LoadedPdf {
  std::unique_ptr<PdfDocument> document;
  uint32_t page_count = 0;
};

namespace loader {

// Parses the bytes (with the password when the document is encrypted), retrying on
// repaired copies when the first parse fails.
std::expected<LoadedPdf, PdfError> load_pdf(std::string bytes, const std::optional<std::string>& password);
// The same on bytes the document reads where they lie, with no copy unless it repairs them:
// they must outlive the document.
std::expected<LoadedPdf, PdfError> load_pdf_in_place(std::string_view bytes, const std::optional<std::string>& password);

}  // namespace loader
}  // namespace pagewright

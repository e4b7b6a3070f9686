#pragma once
// The library's one error value.

#include <string>

namespace pagewright {

struct PdfError {
  enum class Kind { Io, Parse, Encrypted, InvalidStructure, NotPdf };

  Kind kind = Kind::Parse;
  // The reader's text for Io and Parse, the reason for NotPdf, empty otherwise.
  std::string detail;

  static PdfError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static PdfError parse(std::string text) { return {Kind::Parse, std::move(text)}; }
  static PdfError encrypted() { return {Kind::Encrypted, {}}; }
  static PdfError invalid_structure() { return {Kind::InvalidStructure, {}}; }
  static PdfError not_pdf(std::string reason) { return {Kind::NotPdf, std::move(reason)}; }

  std::string display() const;
  bool operator==(const PdfError&) const = default;
};

}  // namespace pagewright

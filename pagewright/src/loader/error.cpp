/*
 * Builds the user-facing text for an error: a fixed prefix for its kind, followed by the detail
 * for kinds that carry one.
 */
#include "loader/error.h"

namespace pagewright {

std::string PdfError::display() const {
  switch (kind) {
    case Kind::Io: return "IO error: " + detail;
    case Kind::Parse: return "PDF parsing error: " + detail;
    case Kind::Encrypted: return "PDF is encrypted";
    case Kind::InvalidStructure: return "Invalid PDF structure";
    case Kind::NotPdf: return "Not a PDF: " + detail;
  }
  // Reached only for a kind value outside the five enumerators, which is then shown as a parse
  // error.
  return "PDF parsing error: " + detail;
}

}  // namespace pagewright

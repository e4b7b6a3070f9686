// Backends that are not part of this build yet. Each answers Unsupported so the routes and the
// Python binding behave as they will once the backend exists; a backend's own package
// replaces its definition here when it lands.

#include <fmt/format.h>

#include "formats/backends.h"

namespace ondrel {

namespace {

Result<model::Document> no_reader(std::string_view what) {
  return std::unexpected(unsupported(fmt::format("{} documents cannot be read by this build", what)));
}

}  // namespace

Result<model::Document> read_rtf(ByteView) { return no_reader("RTF"); }
Result<model::Document> read_doc(ByteView) { return no_reader("Word 97-2003"); }
Result<model::Document> read_docx(ByteView) { return no_reader("DOCX"); }
Result<model::Document> read_odf(ByteView) { return no_reader("OpenDocument"); }
Result<model::Document> read_ppt(ByteView) { return no_reader("PowerPoint 97-2003"); }
Result<model::Document> read_pptx(ByteView) { return no_reader("PPTX"); }
Result<model::Document> read_epub(ByteView) { return no_reader("EPUB"); }
Result<model::Document> read_workbook(ByteView) { return no_reader("workbook"); }
Result<model::Document> read_csv(ByteView) { return no_reader("CSV"); }

Result<std::string> pdf_to_markdown(ByteView) {
  // The PDF pipeline (pagewright) is called from here once it is linked in.
  return std::unexpected(unsupported("PDF documents cannot be converted by this build"));
}

}  // namespace ondrel

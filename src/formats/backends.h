#pragma once
// What the conversion routes dispatch to: one reader per format, the PDF pipeline and the
// Markdown renderer. Each is a free function over the whole input; a backend that is not
// part of this build answers Unsupported through the same dispatch.

#include <string>

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel {

Result<model::Document> read_rtf(ByteView bytes);
Result<model::Document> read_doc(ByteView bytes);
Result<model::Document> read_docx(ByteView bytes);
Result<model::Document> read_odf(ByteView bytes);
Result<model::Document> read_ppt(ByteView bytes);
Result<model::Document> read_pptx(ByteView bytes);
Result<model::Document> read_epub(ByteView bytes);
Result<model::Document> read_workbook(ByteView bytes);
Result<model::Document> read_csv(ByteView bytes);
// A CSV file's Markdown without its document in memory: the same text as rendering read_csv's.
Result<std::string> csv_to_markdown(ByteView bytes);

// The PDF pipeline: Markdown (ending with "\n") or NeedsOcr, Unsupported, Malformed, Encrypted, Io.
Result<std::string> pdf_to_markdown(ByteView bytes);

// GitHub-Flavored Markdown of a document.
std::string render_markdown(const model::Document& document);

}  // namespace ondrel

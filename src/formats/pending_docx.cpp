#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_docx(ByteView) { return no_reader("DOCX"); }

}  // namespace ondrel

#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_pptx(ByteView) { return no_reader("PPTX"); }

}  // namespace ondrel

#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_epub(ByteView) { return no_reader("EPUB"); }

}  // namespace ondrel

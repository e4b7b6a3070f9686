#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_rtf(ByteView) { return no_reader("RTF"); }

}  // namespace ondrel

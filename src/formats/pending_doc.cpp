#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_doc(ByteView) { return no_reader("Word 97-2003"); }

}  // namespace ondrel

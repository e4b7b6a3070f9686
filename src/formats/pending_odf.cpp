#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_odf(ByteView) { return no_reader("OpenDocument"); }

}  // namespace ondrel

#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_csv(ByteView) { return no_reader("CSV"); }

}  // namespace ondrel

#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_workbook(ByteView) { return no_reader("workbook"); }

}  // namespace ondrel

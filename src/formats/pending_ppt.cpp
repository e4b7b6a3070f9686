#include "formats/pending_backend.h"

namespace ondrel {

Result<model::Document> read_ppt(ByteView) { return no_reader("PowerPoint 97-2003"); }

}  // namespace ondrel

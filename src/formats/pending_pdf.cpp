#include "formats/pending_backend.h"

namespace ondrel {

// The PDF pipeline (pagewright) is called from here once it is linked in.
Result<std::string> pdf_to_markdown(ByteView) {
  return std::unexpected(unsupported("PDF documents cannot be converted by this build"));
}

}  // namespace ondrel

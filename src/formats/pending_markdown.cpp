#include "formats/pending_backend.h"

namespace ondrel {

// Replaced by the Markdown renderer.
std::string render_markdown(const model::Document&) { return {}; }

}  // namespace ondrel

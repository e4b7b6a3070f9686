// The Markdown renderer behind the conversion routes.

#include "formats/backends.h"
#include "render/markdown/render.h"

namespace ondrel {

std::string render_markdown(const model::Document& document) { return render::markdown::render_markdown(document); }

}  // namespace ondrel

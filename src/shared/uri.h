#pragma once
// Link destinations met as raw text: internal anchor, absolute URL or relative reference.

#include <string>
#include <string_view>

#include "model/document.h"

namespace ondrel {

// "scheme:" with a letter first; a one-letter scheme followed by "/" or "\" is a drive path.
bool has_uri_scheme(std::string_view text);
// "#x" -> anchor x; a scheme -> external; anything else relative, unchanged.
model::LinkTarget classify_link_target(std::string text);
model::LinkTarget make_link_target(bool classify, std::string_view text);

}  // namespace ondrel

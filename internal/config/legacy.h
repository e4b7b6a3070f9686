#pragma once
// URLs on the domains the program used before are moved to the current defaults at load time.

#include <string_view>

#include "config/config.h"

namespace quillary::config {

// True when `value` is an absolute URL whose host is a legacy domain or one of its subdomains.
bool hostIsLegacy(std::string_view value);

// Replaces the website, the four manifest URLs and the account URL when they name a legacy host.
void normalizeLegacyEndpoints(Config& cfg);

}  // namespace quillary::config

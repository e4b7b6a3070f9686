#pragma once
// What the connector pages may see of an MCP server's secrets: URLs and arguments with their
// secret parts replaced by the keep placeholder, and the way such masked arguments are turned
// back into the stored values when an edited server comes back.

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "runtime/error.h"

namespace quillary::server {

// The URL with user information shown as "redacted" and secret-looking query values as
// "__KEEP__" (query re-encoded, keys sorted); "" when it does not parse or has no host.
std::string displayMCPURL(std::string_view url);

// The arguments as the connector view shows them.
std::vector<std::string> maskArgs(const std::vector<std::string>& args);

// An argument sent back only partly masked ("--token=__KEEP__", a URL with a kept query value)
// becomes the bare placeholder when it is exactly what the stored argument at that position
// masks to, so the usual placeholder resolution restores the stored value (and applies its
// destination check). Any other argument that still holds the placeholder is refused: storing it
// would overwrite the secret with the placeholder text.
runtime::Result<void> restoreMaskedArgs(config::MCPServerConfig* next, const config::MCPServerConfig& stored);

}  // namespace quillary::server

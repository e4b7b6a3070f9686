#pragma once
// The policy for plain-HTTP endpoints: refused unless the user allowed insecure connections,
// and then only towards private hosts or after a second confirmation for public ones.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/server_config.h"

namespace quillary::mcp {

// Looks a host name up for all its IPv4 and IPv6 addresses (as text) within `ctx`.
using Resolver = std::function<Result<std::vector<std::string>>(const Context& ctx, std::string_view host)>;

// The system resolver: the lookup runs on a thread of its own so a slow one can be abandoned
// when `ctx` ends.
Resolver SystemResolver();

inline constexpr std::chrono::seconds kHostLookupLimit{3};

// Loopback, private, link-local and unique-local addresses (IPv4-mapped IPv6 judged as IPv4).
bool privateIP(std::string_view address);

// Whether every address of the URL's host is private; "localhost", "*.localhost" and "*.local"
// without a lookup.
Result<bool> IsPrivateURLHost(const Context& ctx, std::string_view url, const Resolver& resolve = SystemResolver());

// Validates a normalised copy of `server`, then applies the plain-HTTP policy. Leaves `server`
// unchanged.
Result<void> ValidateServerSecurity(const Context& ctx, std::string_view name, bool confirmed_public,
                                    const MCPServerConfig& server, const Resolver& resolve = SystemResolver());

}  // namespace quillary::mcp

#pragma once
// A small URL reader for the endpoints of MCP servers: enough to check the scheme and host,
// find credentials in the authority or the query, and write the URL back with a re-encoded
// query. Paths and fragments are kept as written.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillary::mcp {

struct URL {
  std::string scheme;    // lower-cased
  bool has_authority = false;
  std::optional<std::string> userinfo;  // as written, before "@"
  std::string host;      // without port; an IPv6 literal keeps its brackets
  std::string port;      // digits, may be empty
  std::string path;      // as written
  std::string raw_query; // after "?", as written
  bool force_query = false;  // a "?" with nothing after it
  std::optional<std::string> fragment;

  // The host without the brackets of an IPv6 literal.
  std::string hostname() const;
  std::string to_string() const;
};

// Fails (nullopt) on control characters, a bad scheme, a bad port or bad percent escapes in
// the host; everything else is taken as written.
std::optional<URL> parse_url(std::string_view text);

// Query parameters in order of appearance, names and values form-decoded; pairs that do not
// decode are skipped.
using QueryParams = std::vector<std::pair<std::string, std::string>>;
QueryParams parse_query(std::string_view raw);
// Sorted by name (stable, so values keep their order), names and values form-encoded.
std::string encode_query(const QueryParams& params);
std::string query_escape(std::string_view text);

}  // namespace quillary::mcp

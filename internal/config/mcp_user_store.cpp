/*
 * Keeps the user's MCP server list in one JSON file and guards each write with a content revision.
 * Load and Save both take the store's mutex and go through loadLocked. loadLocked reads at most
 * kMCPUserConfigMaxBytes, decodes the document and hashes the exact bytes read. Save compares the
 * caller's revision with that fresh hash before it encodes and writes anything, so a write based
 * on an old read is refused. Writing goes through atomicPrivateWrite, which narrows the folder to
 * its owner and replaces the file with an owner-only one, while the free functions normalise
 * transport names and merge or filter server maps by value.
 */
#include "config/mcp_user_store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>
#include "runtime/digest.h"

#include "config/mcp_json.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "statepath/statepath.h"

namespace quillary::config {
namespace {

using runtime::Error;
using runtime::Json;
using runtime::OrderedJson;

// Pairs the given context with the system's text for the errno value, e.g. "mcp: chmod config dir:
// " followed by the reason.
Error os_error(std::string_view what, int err) { return Error(fmt::format("{}: {}", what, std::strerror(err))); }

// A null or absent "version" or "mcpServers" is skipped, which leaves version 0 and no servers. A
// present member of the wrong type fails the whole document. Each server's error is wrapped with
// its name, so a bad "args" under "s" is reported as coming from server s.
Result<MCPUserDocument> decode_document(std::string_view bytes) {
  auto parsed = runtime::parse_json(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return runtime::fail("json: document is not an object");
  MCPUserDocument doc;
  if (auto it = root.find("version"); it != root.end() && !it->is_null()) {
    if (!it->is_number_integer()) return runtime::fail("json: member \"version\" is not an integer");
    doc.version = it->get<std::int64_t>();
  }
  if (auto it = root.find("mcpServers"); it != root.end() && !it->is_null()) {
    if (!it->is_object()) return runtime::fail("json: member \"mcpServers\" is not an object");
    for (const auto& [name, value] : it->items()) {
      auto server = MCPServerFromJSON(value);
      if (!server) return std::unexpected(server.error().wrap(fmt::format("server {}", name)));
      doc.servers[name] = std::move(*server);
    }
  }
  return doc;
}

// Creates a private temporary file beside `path`, fills it and renames it over `path`. The
// temporary file never outlives a failure.
Result<void> atomicPrivateWrite(const std::string& path, std::string_view bytes) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  // A bare file name has an empty parent; "." makes the mkdir and chmod steps act on the working
  // folder instead of an empty path.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return runtime::fail(Error(ec.message()).rewrap("mcp: mkdir config: " + ec.message()));
  // chmod runs even when the folder already existed, so an existing config folder is narrowed to
  // owner-only on every save.
  if (::chmod(dir.c_str(), 0700) != 0) return runtime::fail(os_error("mcp: chmod config dir", errno));

  // Owner read and write only, so the written file ends up with mode 0600.
  if (auto written = runtime::write_file_atomic(target, bytes, std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
      !written)
    return std::unexpected(written.error().wrap("mcp: write config"));
  return {};
}

MCPServerConfig copy_of(const MCPServerConfig& s) { return s; }  // value members: a deep copy

}  // namespace

// Carries kMCPRevisionConflictCode so callers can tell a lost race from other failures with
// Error::is, even after wraps.
Error MCPRevisionConflict() { return Error::coded(std::string(kMCPRevisionConflictCode), "mcp: revision conflict"); }

std::string revisionOf(std::string_view bytes) { return runtime::sha256_hex(bytes); }

// Must be called with mu_ held. A missing file reads as version 1 with no servers and
// revisionOf(""), so the first Save must pass revisionOf(""). Every other failure, including a
// file over the size limit, is wrapped with MCPUserConfigUnreadable naming path_.
Result<MCPUserLoad> MCPUserStore::loadLocked() const {
  auto unreadable = [&](Error cause, std::string message) {
    return runtime::fail(Error::wrapping(MCPUserConfigUnreadable{path_}, std::move(cause), std::move(message)));
  };
  auto bytes = runtime::read_file(path_, kMCPUserConfigMaxBytes);
  if (!bytes) {
    if (bytes.error().is(runtime::kNotFoundCode)) {
      return MCPUserLoad{MCPUserDocument{.version = 1, .servers = {}}, revisionOf("")};
    }
    if (bytes.error().is(runtime::kTooLargeCode)) {
      return unreadable(bytes.error(), fmt::format("mcp: user config exceeds {} bytes", kMCPUserConfigMaxBytes));
    }
    return unreadable(bytes.error(), "mcp: read user config: " + bytes.error().message());
  }
  auto doc = decode_document(*bytes);
  if (!doc) return unreadable(doc.error(), "mcp: parse user config: " + doc.error().message());
  // An explicit or absent version 0 reads as 1, matching what Save writes; any other value, a
  // negative one included, passes through unchanged.
  if (doc->version == 0) doc->version = 1;
  // The revision hashes the raw bytes, not the decoded document, so any byte change, even in
  // whitespace, makes an older revision stale.
  return MCPUserLoad{std::move(*doc), revisionOf(*bytes)};
}

Result<MCPUserLoad> MCPUserStore::Load() const {
  // loadLocked does not lock for itself, because Save calls it while already holding this same
  // non-recursive mutex.
  std::lock_guard lock(mu_);
  return loadLocked();
}

Result<std::string> MCPUserStore::Save(std::string_view expected, const MCPUserDocument& document) const {
  // Checked before locking, because with an empty path there is nothing to read or write.
  if (path_.empty()) return runtime::fail("mcp: user config path is empty");
  std::lock_guard lock(mu_);
  // Re-reading under the lock is what makes the compare-and-write atomic against other users of
  // this store. A file that exists but cannot be read fails here, so Save never overwrites a
  // broken file.
  auto current = loadLocked();
  if (!current) return std::unexpected(current.error());
  if (expected != current->revision) return runtime::fail(MCPRevisionConflict());

  OrderedJson root = OrderedJson::object();
  root["version"] = document.version == 0 ? 1 : document.version;
  OrderedJson servers = OrderedJson::object();
  // servers is a std::map, so names are written in sorted order whatever order the caller inserted
  // them in; MCPServerToJSON fixes the key order inside each server.
  for (const auto& [name, server] : document.servers) servers[name] = MCPServerToJSON(server);
  root["mcpServers"] = std::move(servers);
  std::string bytes = runtime::to_api_json_indented(root);
  // The trailing line feed counts toward the limit below. An encoding one byte under the limit
  // still fits once the feed is added; one byte more is refused.
  bytes += '\n';
  // Refusing before any write means Load can always read back what Save accepted.
  if (bytes.size() > kMCPUserConfigMaxBytes) {
    return runtime::fail(fmt::format("mcp: user config exceeds {} bytes", kMCPUserConfigMaxBytes));
  }
  if (auto w = atomicPrivateWrite(path_, bytes); !w) return std::unexpected(w.error());
  // The new revision is the hash of exactly the bytes written, so it equals what the next Load
  // reports.
  return revisionOf(bytes);
}

std::shared_ptr<MCPUserStore> NewMCPUserStore(std::string path) {
  return std::make_shared<MCPUserStore>(std::move(path));
}

std::shared_ptr<MCPUserStore> DefaultMCPUserStore() {
  return NewMCPUserStore(statepath::StatePath("config/mcp.json").string());
}

// Example: " Streamable_HTTP\n" is trimmed to "Streamable_HTTP", lower-cased to "streamable_http"
// and mapped to "streamable-http", while " GRPC " comes back as "grpc". Each char is taken as
// unsigned char before isspace and tolower, so bytes above 127 never reach them as negative
// values.
std::string NormalizeMCPTransport(std::string_view transport) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!transport.empty() && is_space(transport.front())) transport.remove_prefix(1);
  while (!transport.empty() && is_space(transport.back())) transport.remove_suffix(1);
  std::string t(transport);
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  if (t.empty() || t == "stdio") return "stdio";
  if (t == "http" || t == "streamable" || t == "streamable-http" || t == "streamable_http") return "streamable-http";
  return t;
}

// A name present in both maps ends with the user's value. The second loop assigns the whole entry,
// so fields set only in the seed, such as env, do not survive.
std::map<std::string, MCPServerConfig> MergeMCPServers(const std::map<std::string, MCPServerConfig>& seed,
                                                       const std::map<std::string, MCPServerConfig>& user) {
  std::map<std::string, MCPServerConfig> out;
  for (const auto& [name, s] : seed) out[name] = copy_of(s);
  for (const auto& [name, s] : user) out[name] = copy_of(s);
  return out;
}

// Only the entry's IsEnabled() decides; an entry with enabled unset still passes, as the merge
// test relies on.
std::map<std::string, MCPServerConfig> FilterEnabledMCPServers(const std::map<std::string, MCPServerConfig>& servers) {
  std::map<std::string, MCPServerConfig> out;
  for (const auto& [name, s] : servers) {
    if (s.IsEnabled()) out[name] = copy_of(s);
  }
  return out;
}

}  // namespace quillary::config

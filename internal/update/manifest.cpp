/*
 * Reads and fetches the manifest of one update line. fetchManifest first checks the address with
 * checkTransportURL, then GETs it through getFollowingRedirects under a context cut off after
 * `timeout`, and collects the answer in a BoundedBody. Each failure becomes an error headed
 * "update: manifest": an unreachable address, a status other than 200, a body past the 1 MiB cap,
 * or a parse error. ParseManifest fills only the known members of a JSON object and leaves absent
 * or null ones at their defaults.
 */
#include "update/manifest.h"

#include <fmt/format.h>

#include "mcp/http_client.h"
#include "mcp/url.h"
#include "runtime/format.h"
#include "runtime/json.h"
#include "update/http_get.h"
#include "update/version.h"

namespace quillary::update {
namespace {

// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

// Keeps the status and the body of one answer. Once the body would grow past kMaxManifestBytes,
// on_body sets too_large and returns false, and the body stays at the bytes taken before that
// chunk.
class BoundedBody : public mcp::HttpHandler {
 public:
  void on_response(int s, const std::map<std::string, std::string>&) override { status = s; }
  bool on_body(std::string_view bytes) override {
    // Example: with 1,048,570 bytes held, a 10-byte chunk makes 1,048,580, which is over
    // 1,048,576, so the whole chunk is dropped.
    if (body.size() + bytes.size() > kMaxManifestBytes) {
      too_large = true;
      return false;
    }
    body.append(bytes);
    return true;
  }
  int status = 0;
  bool too_large = false;
  std::string body;
};

}  // namespace

bool Manifest::NewerThan(std::string_view current) const { return versionGreater(version, current); }

runtime::Result<Manifest> ParseManifest(std::string_view text) {
  auto parsed = runtime::parse_json(text);
  if (!parsed) return runtime::fail(parsed.error());
  if (!parsed->is_object()) return runtime::fail("manifest is not a JSON object");
  const auto& j = *parsed;
  // get<> throws when a member has another JSON type, such as a numeric "version". The catch below
  // turns that into an error, so a wrong type is never silently ignored.
  try {
    Manifest m;
    auto str = [&j](const char* key, std::string& out) {
      // A null member counts as absent, so "notes": null leaves the string empty.
      if (auto it = j.find(key); it != j.end() && !it->is_null()) out = it->get<std::string>();
    };
    str("version", m.version);
    str("url", m.url);
    str("sha256", m.sha256);
    str("notes", m.notes);
    str("min_app", m.min_app);
    if (auto it = j.find("size"); it != j.end() && !it->is_null()) m.size = it->get<std::int64_t>();
    // intro is set whenever the member is present and not null, even if it holds neither "line"
    // nor "tags".
    if (auto it = j.find("intro"); it != j.end() && !it->is_null()) {
      Intro intro;
      if (auto l = it->find("line"); l != it->end() && !l->is_null()) intro.line = l->get<std::string>();
      if (auto t = it->find("tags"); t != it->end() && !t->is_null()) intro.tags = t->get<std::vector<std::string>>();
      m.intro = std::move(intro);
    }
    return m;
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(e.what());
  }
}

runtime::Result<Manifest> fetchManifest(const runtime::Context& ctx, const std::string& url,
                                        std::chrono::milliseconds timeout) {
  if (auto ok = checkTransportURL(url); !ok) {
    return runtime::fail(ok.error().rewrap("update: manifest 不可达: " + ok.error().message()));
  }
  // The deadline is set twice: on the context, and as the timeout handed to the GET itself.
  auto bounded = ctx.with_timeout(timeout);
  BoundedBody answer;
  if (auto r = getFollowingRedirects(bounded, url, timeout, answer); !r) {
    return runtime::fail(r.error().rewrap("update: manifest 不可达: " + r.error().message()));
  }
  // The status is checked first, so a non-200 answer is reported as such even when its body also
  // hit the cap.
  if (answer.status != 200) return runtime::fail(fmt::format("update: manifest HTTP {}", answer.status));
  if (answer.too_large) return runtime::fail("update: manifest 解析失败: manifest too large");
  auto m = ParseManifest(answer.body);
  if (!m) return runtime::fail(m.error().rewrap("update: manifest 解析失败: " + m.error().message()));
  return m;
}

}  // namespace quillary::update

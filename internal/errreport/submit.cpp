/*
 * Sends one event as a gzip-compressed JSON batch by POST. It turns the answer into success or
 * into an error that carries the server's status, code and message.
 */
#include "errreport/submit.h"

#include <fmt/format.h>

#include "mcp/http_client.h"
#include "runtime/json.h"

namespace quillary::errreport {
namespace {

// The answer is a status and a short message at most.
class StatusOnly : public mcp::HttpHandler {
 public:
  void on_response(int s, const std::map<std::string, std::string>&) override { status = s; }
  bool on_body(std::string_view bytes) override {
    // Keeps at most the first 4096 bytes of the body, enough for a short error message; once that
    // is full, later chunks are dropped.
    if (body.size() < 4096) body.append(bytes.substr(0, 4096 - body.size()));
    return true;
  }
  int status = 0;
  std::string body;
};

}  // namespace

runtime::Result<void> SubmitErrors(const runtime::Context& ctx, const std::string& baseURL, const std::string& token,
                                   const Event& event) {
  auto gz = Batch{{event}}.Gzip();
  if (!gz) return runtime::fail(gz.error().rewrap("cloud: errreport body: " + gz.error().message()));
  std::string base = baseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  mcp::HttpRequest request;
  request.method = "POST";
  // Trailing slashes were cut from the base first, so a base ending in / does not produce
  // //api/v1/errors/batch.
  request.url = base + std::string(kBatchPath);
  request.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  request.body = std::move(*gz);
  StatusOnly answer;
  // The request's 30-second deadline is derived from the caller's context rather than replacing
  // it.
  auto ctx30 = ctx.with_timeout(std::chrono::seconds(30));
  if (auto r = mcp::run_http(ctx30, request, answer); !r) {
    return runtime::fail(r.error().rewrap(fmt::format("cloud: POST {}: {}", kBatchPath, r.error().message())));
  }
  if (answer.status >= 400) {
    std::string msg, code;
    if (auto j = runtime::parse_json(answer.body); j && j->is_object()) {
      msg = runtime::value_or<std::string>(*j, "error", "");
      code = runtime::value_or<std::string>(*j, "code", "");
    }
    if (msg.empty()) msg = fmt::format("status {}", answer.status);
    // Example: status 401 with {"error":"expired","code":"auth"} gives "cloud: status 401 [auth]:
    // expired". A body that is not a JSON object gives "cloud: status 401: status 401".
    if (!code.empty()) return runtime::fail(fmt::format("cloud: status {} [{}]: {}", answer.status, code, msg));
    return runtime::fail(fmt::format("cloud: status {}: {}", answer.status, msg));
  }
  return {};
}

}  // namespace quillary::errreport

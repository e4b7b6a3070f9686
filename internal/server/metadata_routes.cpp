// POST /api/papers/{id}/metadata/fill and POST /api/papers/metadata/fill: metadata fill for one
// paper (a JSON answer) or a list (a server-sent-event stream of per-paper results).

#include <algorithm>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "httpd/json_writer.h"
#include "httpd/request_json.h"
#include "mcp/manager.h"
#include "rag/client.h"
#include "rag/metadata/orchestrator.h"
#include "rag/records_json.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/server.h"
#include "server/year_searcher.h"

namespace quillary::server {

namespace {

// 4 << 20, that is a 4 MiB limit on fill request bodies.
constexpr std::size_t kMaxFillBody = 4 << 20;
// How long the stream waits for a record before it sends a keep-alive comment.
constexpr auto kKeepAliveEvery = std::chrono::seconds(5);

}  // namespace

mcpYearSearcher::mcpYearSearcher(std::shared_ptr<mcp::Caller> mgr) : mgr_(std::move(mgr)) {}

// Sends the query and result count as the JSON arguments of the "exa" server's `web_search_exa`
// tool, through whichever caller was given.
runtime::Result<std::string> mcpYearSearcher::Search(const runtime::Context& ctx, const std::string& query,
                                                     int n) const {
  std::string args;
  try {
    args = nlohmann::json{{"query", query}, {"numResults", n}}.dump();
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(std::string("server: marshal year search args: ") + e.what());
  }
  return mgr_->CallTool(ctx, "exa", "web_search_exa", args);
}

// No year filler without a manager or without a server named "exa". The result count is clamped to
// 0..100, so 250 becomes 100 and -3 becomes 0.
std::optional<rag::metadata::YearFiller> Server::yearFiller(const config::Config& cfg) const {
  if (!mgr_) return std::nullopt;
  auto names = mgr_->Servers();
  if (std::find(names.begin(), names.end(), "exa") == names.end()) return std::nullopt;
  return rag::metadata::YearFiller{std::make_shared<mcpYearSearcher>(mgr_),
                                   static_cast<int>(std::clamp<std::int64_t>(cfg.metadata.year_search_results, 0, 100))};
}

// Built anew for each request from the current config snapshot, with concurrency clamped to 0..64.
// Null when no retrieval client is configured, and both fill routes answer 503 in that case.
std::shared_ptr<const rag::metadata::Orchestrator> Server::metadataOrchestrator() const {
  auto d = deps();
  if (!d->RT) return nullptr;
  auto [cfg, memory] = snapshotConfig();
  int concurrency = static_cast<int>(std::clamp<std::int64_t>(cfg.metadata.concurrency, 0, 64));
  return std::make_shared<const rag::metadata::Orchestrator>(d->RT, d->P, concurrency, yearFiller(cfg), *clock_);
}

void Server::handlePaperMetadataFill(httpd::Request& req, httpd::Response& res) {
  auto orch = metadataOrchestrator();
  if (!orch) return httpd::writeError(res, 503, "retrieval not configured");
  // Apart from what `answeredUnread` handles, a body that is not a JSON object leaves `force` off,
  // and so does a `force` value that is not boolean.
  bool force = false;
  auto body = httpd::readJSONObject(req, kMaxFillBody);
  if (httpd::answeredUnread(body, res)) return;
  if (body) {
    if (auto it = body->find("force"); it != body->end() && it->is_boolean()) force = it->get<bool>();
  }
  // A lookup failure is reported as 404, carrying the retrieval client's message.
  auto paper = deps()->RT->GetPaper(req.ctx, req.path_value("id"));
  if (!paper) return httpd::writeError(res, 404, "paper not found: " + paper.error().message());
  auto filled = orch->FillExisting(req.ctx, force, *paper);
  if (!filled) return httpd::writeError(res, 500, filled.error().message());
  httpd::writeJSON(res, 200, rag::paper_to_json(*filled));
}

// Stricter than the one-paper route: an unreadable body or a wrongly typed field is refused before
// any streaming starts.
void Server::handleBatchMetadataFill(httpd::Request& req, httpd::Response& res) {
  auto orch = metadataOrchestrator();
  if (!orch) return httpd::writeError(res, 503, "retrieval not configured");
  auto body = httpd::readJSONObject(req, kMaxFillBody);
  if (!body) return httpd::writeBodyRefusal(res, body.error());
  std::vector<std::string> ids;
  bool force = false;
  if (auto it = body->find("paper_ids"); it != body->end() && !it->is_null()) {
    if (!it->is_array()) return httpd::writeError(res, 400, "invalid json");
    for (const auto& id : *it) {
      if (!id.is_string()) return httpd::writeError(res, 400, "invalid json");
      ids.push_back(id.get<std::string>());
    }
  }
  if (auto it = body->find("force"); it != body->end() && !it->is_null()) {
    if (!it->is_boolean()) return httpd::writeError(res, 400, "invalid json");
    force = it->get<bool>();
  }
  // A missing, null or empty list is refused here, while the response can still be an ordinary
  // JSON error.
  if (ids.empty()) return httpd::writeError(res, 400, "paper_ids required");

  res.status = 200;
  res.set_header("Content-Type", "text/event-stream");
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Connection", "keep-alive");
  // One context is shared by the fill run, the stream writer and `on_finish`, so cancelling it
  // from either side stops all three together.
  runtime::Context ctx = req.ctx;
  std::shared_ptr<rag::metadata::FillStream> run = orch->Stream(ctx, std::move(ids), force);
  // Each pass waits at most 5 seconds for a record and writes every record as one "data:" event.
  // After a timeout it ends if the run is closed or the request is done, and otherwise sends a ":
  // keep-alive" comment line. A failed write, such as a client that went away, cancels the shared
  // context.
  res.stream = [run, ctx](httpd::StreamWriter& writer) {
    while (!ctx.done()) {
      auto tick = ctx.with_timeout(kKeepAliveEvery);
      auto record = run->Receive(tick);
      if (record) {
        if (!writer.write("data: " + runtime::to_api_json(*record) + "\n\n")) return ctx.cancel();
        continue;
      }
      if (run->closed() || ctx.done()) return;
      if (!writer.write(": keep-alive\n\n")) return ctx.cancel();
    }
  };
  // Cancels the context whenever the response finishes, however it ended.
  res.on_finish = [ctx] { ctx.cancel(); };
}

}  // namespace quillary::server

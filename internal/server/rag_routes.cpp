// The health route and the mount of the retrieval-service proxy.

#include <chrono>

#include "curlx/fetch.h"
#include "httpd/json_writer.h"
#include "ragservice/rag_proxy.h"
#include "runtime/format.h"
#include "runtime/json.h"
#include "server/server.h"

namespace quillary::server {

// fetch_add returns the earlier count, so with a limit of 4 and 4 forwards running, the fifth sees
// 4, gives its slot back and answers 503. Without a proxy the status is 502. The finish hook runs
// any earlier hook first, then releases the import count and the forward slot. It holds the server
// through shared_from_this until then.
void Server::serveRAGProxy(httpd::Request& req, httpd::Response& res) {
  // Each forward holds a worker until its answer has been passed on whole.
  if (ragForwards_.fetch_add(1) >= ragForwardLimit_) {
    ragForwards_.fetch_sub(1);
    return httpd::writeError(res, 503, "server busy");
  }
  // Requests under /api/import/ also raise the import-in-flight count until their answer finishes.
  bool import = req.raw_path.size() >= 12 && req.raw_path.starts_with("/api/import/");
  if (import) importInflight_.fetch_add(1);
  if (!ragProxy_) {
    res.status = 502;
  } else {
    ragProxy_->forward(req, res);
  }
  // A client that went away says nothing about the service.
  if (!req.ctx.done()) noteRAGForward(res.status);
  // A streamed answer (an import's progress stream) counts as in flight until it ends.
  auto finish = std::move(res.on_finish);
  res.on_finish = [this, self = shared_from_this(), finish = std::move(finish), import] {
    if (finish) finish();
    if (import) importInflight_.fetch_sub(1);
    ragForwards_.fetch_sub(1);
  };
}

void Server::handleHealth(httpd::Request& req, httpd::Response& res) {
  auto [cfg, memory] = snapshotConfig();
  (void)memory;
  runtime::OrderedJson rag;
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  std::string url = cfg.rag.service_url;
  if (!url.empty() && url.back() == '/') url.pop_back();
  auto target = ragservice::parseServiceURL(url.empty() ? std::string("http://") : url);
  bool ok = false;
  long long latency = 0;
  std::string error;
  if (!target) {
    error = target.error().message();
    latency = elapsed();
  } else {
    curlx::SmallRequest probe;
    probe.url = target->origin() + ragservice::singleJoiningSlash(target->path, "/health");
    probe.connect_timeout = std::chrono::seconds(2);
    probe.answer_timeout = std::chrono::seconds(2);
    auto answer = curlx::fetch(req.ctx, probe);
    latency = elapsed();
    if (!answer) {
      error = "Get \"" + runtime::display_url(url) + "/health\": " + answer.error();
    } else {
      ok = answer->status < 400;
    }
  }
  rag["ok"] = ok;
  if (ragDegradedNow()) rag["degraded"] = true;
  if (ragInGraceNow()) rag["restarting"] = true;
  rag["latency_ms"] = latency;
  if (!error.empty()) rag["error"] = error;
  runtime::OrderedJson body;
  body["status"] = "ok";
  body["service"] = "quillary";
  body["model"] = cfg.llm.model;
  body["rag"] = std::move(rag);
  httpd::writeJSON(res, 200, body);
}

}  // namespace quillary::server

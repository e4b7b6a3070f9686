// Paper routes the server answers itself rather than passing them to the retrieval service:
// deletions through the client, page images from the service's data folder, a direct search and
// the position of a cited chunk.

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "errreport/reporter.h"
#include "errreport/trail.h"
#include "httpd/file_answer.h"
#include "httpd/json_writer.h"
#include "httpd/request_json.h"
#include "rag/client.h"
#include "rag/records_json.h"
#include "rag/sources/position.h"
#include "runtime/json.h"
#include "server/import_scan.h"
#include "server/server.h"
#include "server/top_k.h"

namespace quillary::server {
namespace {

namespace fs = std::filesystem;
// Upper bound in bytes (1 << 20, i.e. 1,048,576) on the JSON bodies read by batch delete and
// retrieve.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Yields null when there are no deps or no client in them; every handler that needs the client
// turns that null into a 503 "retrieval not configured".
std::shared_ptr<rag::Client> clientOf(const std::shared_ptr<const Deps>& deps) { return deps ? deps->RT : nullptr; }

// A list of strings at `key`; absent or null is empty, anything else fails.
bool stringList(const runtime::Json& body, const char* key, std::vector<std::string>& out) {
  // Values are appended as they are checked, so on failure `out` may already hold the leading
  // strings; callers answer 400 and discard it. For example {"ids":["a",1]} pushes "a" and then
  // fails, and {"ids":"p1"} fails at once.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const auto& v : *it) {
    if (!v.is_string()) return false;
    out.push_back(v.get<std::string>());
  }
  return true;
}

// The extension is lowercased byte by byte first, so "page1.PNG" maps to image/png; any extension
// not listed falls back to application/octet-stream.
std::string imageContentType(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".svg") return "image/svg+xml";
  return "application/octet-stream";
}

// True when `inner` is `outer` followed by at least one more path element.
bool strictlyInside(const fs::path& outer, const fs::path& inner) {
  // `o` reaches the end of `outer` only when every element of `outer` matches the start of
  // `inner`. The remaining elements must then include a non-empty one, because a trailing slash
  // leaves an empty last element. So images/p1 is inside images, but "images/." normalises to
  // "images/", which is not.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  if (o != outer.end()) return false;
  for (; i != inner.end(); ++i) {
    if (!i->empty()) return true;
  }
  return false;
}

}  // namespace

namespace {

// Hands every piece to the scanner before it goes to the browser.
class ScanningWriter : public httpd::StreamWriter {
 public:
  // Holds references only, so the scanner and the inner writer must outlive it; in the import
  // handler the stream lambda keeps the scanner alive through its shared_ptr.
  ScanningWriter(httpd::StreamWriter& inner, ImportFrameScanner& scanner) : inner_(inner), scanner_(scanner) {}
  // The scanner sees each piece before it is written, and the inner writer's result is returned
  // unchanged.
  bool write(std::string_view data) override {
    scanner_.feed(data);
    return inner_.write(data);
  }

 private:
  httpd::StreamWriter& inner_;
  ImportFrameScanner& scanner_;
};

}  // namespace

// Forwarding, the forward limit and the import-in-flight count are all left to serveRAGProxy. When
// a reporter is set, a scanner is attached to the answer. Its first callback reports error codes
// tagged with this paper id, and its second adds trail entries of kind "paper".
void Server::handleImportProgress(httpd::Request& req, httpd::Response& res) {
  // The progress stream passes through unchanged and counts as an import in flight.
  auto reporter = errReport();
  serveRAGProxy(req, res);
  if (!reporter) return;
  std::string paper_id = req.path_value("paper_id");
  auto scanner = std::make_shared<ImportFrameScanner>(
      [reporter, paper_id](const std::string& code, const std::string& message) {
        reporter->Report(code, message, paper_id, "");
      },
      [reporter](const std::string& action, bool ok, std::chrono::nanoseconds elapsed) {
        errreport::Add(reporter->Trail.get(), action, "paper", ok, elapsed);
      },
      clock_);
  // For a streamed answer, the stream function is wrapped so every piece written to the client
  // passes through the scanner first; the lambda's copy of the shared_ptr keeps the scanner alive
  // for the whole stream. A buffered answer is fed to the scanner once, whole.
  if (res.stream) {
    res.stream = [inner = std::move(res.stream), scanner](httpd::StreamWriter& writer) {
      ScanningWriter scanning(writer, *scanner);
      inner(scanning);
    };
  } else {
    scanner->feed(res.body);
  }
}

// A missing or null "ids" gives an empty list, and a missing or null "permanent" means false; a
// wrongly typed member of either gives 400. A client failure becomes a 500 carrying its message;
// otherwise the answer is {"deleted": n}, with n taken from the client.
void Server::handleBatchDelete(httpd::Request& req, httpd::Response& res) {
  auto rt = clientOf(deps());
  if (!rt) return httpd::writeError(res, 503, "retrieval not configured");
  auto body = httpd::readJSONObject(req, kMaxBodyBytes, true);
  if (httpd::answeredUnread(body, res)) return;
  std::vector<std::string> ids;
  if (!body || !stringList(*body, "ids", ids)) return httpd::writeError(res, 400, "invalid json");
  bool permanent = false;
  if (auto it = body->find("permanent"); it != body->end() && !it->is_null()) {
    if (!it->is_boolean()) return httpd::writeError(res, 400, "invalid json");
    permanent = it->get<bool>();
  }
  auto deleted = rt->BatchDeletePapers(req.ctx, ids, permanent);
  if (!deleted) return httpd::writeError(res, 500, deleted.error().message());
  httpd::writeJSON(res, 200, nlohmann::json{{"deleted", *deleted}});
}

// Needs no body; the client's count comes back as {"emptied": n}, and any client error becomes a
// 500.
void Server::handleEmptyTrash(httpd::Request& req, httpd::Response& res) {
  auto rt = clientOf(deps());
  if (!rt) return httpd::writeError(res, 503, "retrieval not configured");
  auto emptied = rt->EmptyTrash(req.ctx);
  if (!emptied) return httpd::writeError(res, 500, emptied.error().message());
  httpd::writeJSON(res, 200, nlohmann::json{{"emptied", *emptied}});
}

// The soft delete is forwarded through serveRAGProxy, so it is subject to the forward limit and
// still works without a client. The permanent path needs the client and answers {"ok": true}.
void Server::handleDeletePaper(httpd::Request& req, httpd::Response& res) {
  // Only the exact value "true" deletes for good; anything else is the service's soft delete.
  if (req.query_value("permanent") != "true") return serveRAGProxy(req, res);
  auto rt = clientOf(deps());
  if (!rt) return httpd::writeError(res, 503, "retrieval not configured");
  if (auto r = rt->DeletePaperPermanent(req.ctx, req.path_value("id")); !r) {
    return httpd::writeError(res, 500, r.error().message());
  }
  httpd::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

// `name` may not contain ".." anywhere, even as in "a..b.png", nor either slash. `paper_id` is not
// filtered here; it is caught by the path checks below.
void Server::handleImage(httpd::Request& req, httpd::Response& res) {
  std::string paper_id = req.query_value("paper_id");
  std::string name = req.query_value("name");
  if (paper_id.empty() || name.empty()) return httpd::writeError(res, 400, "paper_id and name required");
  if (name.find("..") != std::string::npos || name.find_first_of("/\\") != std::string::npos) {
    return httpd::writeError(res, 400, "invalid name");
  }
  // The config is read on every request, so clearing data_dir takes effect on the next call
  // without a restart.
  std::string data_dir = snapshotConfig().first.rag.data_dir;
  if (data_dir.empty()) return httpd::writeError(res, 503, "data dir not configured");
  // Normalisation is purely lexical and does not touch the disk. A `paper_id` of "p1/../.."
  // collapses to the parent of images and fails the first containment check. Symbolic links are
  // not resolved here; serveFileInside receives `images` as its root.
  fs::path images = (fs::path(data_dir) / "images").lexically_normal();
  fs::path paper = (images / paper_id).lexically_normal();
  fs::path file = (paper / name).lexically_normal();
  if (!strictlyInside(images, paper) || !strictlyInside(paper, file)) return httpd::writeError(res, 400, "invalid path");
  httpd::serveFileInside(req, res, images, file, imageContentType(file));
  // The file server's 404 is replaced by a JSON error body, so a missing file and a refused one
  // look the same to the client.
  if (res.status == 404) return httpd::writeError(res, 404, "image not found");
  // Only full, partial and not-modified answers get the one-day cache header; other statuses leave
  // caching unset.
  if (res.status == 200 || res.status == 206 || res.status == 304) res.set_header("Cache-Control", "public, max-age=86400");
}

// An absent "paper_ids" leaves the filter empty. "query" must be a string if present. top_k is
// checked before the empty-query test, so an out-of-range top_k is reported even when the query is
// empty.
void Server::handleRetrieve(httpd::Request& req, httpd::Response& res) {
  auto rt = clientOf(deps());
  if (!rt) return httpd::writeError(res, 503, "retrieval not configured");
  auto body = httpd::readJSONObject(req, kMaxBodyBytes, true);
  if (httpd::answeredUnread(body, res)) return;
  rag::Options options;
  std::string query;
  if (!body || !stringList(*body, "paper_ids", options.paper_ids)) return httpd::writeError(res, 400, "invalid json");
  if (auto it = body->find("query"); it != body->end() && !it->is_null()) {
    if (!it->is_string()) return httpd::writeError(res, 400, "invalid json");
    query = it->get<std::string>();
  }
  // A non-integer top_k is plain invalid JSON, while an integer outside the allowed range gets the
  // specific message from topKRangeError.
  switch (topKMember(*body, &options.top_k)) {
    case TopK::Ok: break;
    case TopK::NotInteger: return httpd::writeError(res, 400, "invalid json");
    case TopK::OutOfRange: return httpd::writeError(res, 400, topKRangeError());
  }
  if (query.empty()) return httpd::writeError(res, 400, "query required");
  auto results = rt->Search(req.ctx, query, options);
  if (!results) return httpd::writeError(res, 500, results.error().message());
  runtime::OrderedJson list = runtime::OrderedJson::array();
  // Each result is converted separately and appended, keeping the order the client returned.
  for (const auto& r : *results) list.push_back(rag::result_to_json(r));
  httpd::writeJSON(res, 200, list);
}

// A failed chunk lookup and an empty result both answer 404 "chunk not found", so the paper lookup
// runs only for a chunk that exists.
void Server::handleResolveSource(httpd::Request& req, httpd::Response& res) {
  auto rt = clientOf(deps());
  if (!rt) return httpd::writeError(res, 503, "retrieval not configured");
  std::string chunk_id = req.path_value("chunk_id");
  auto chunks = rt->GetChunks(req.ctx, {chunk_id});
  if (!chunks || chunks->empty()) return httpd::writeError(res, 404, "chunk not found");
  // The paper id is derived from the chunk id rather than taken from the chunk, and the first
  // chunk returned is the one resolved against that paper.
  auto paper = rt->GetPaper(req.ctx, rag::paper_id_of_chunk(chunk_id));
  if (!paper) return httpd::writeError(res, 404, "paper not found: " + paper.error().message());
  httpd::writeJSON(res, 200, rag::sources::position_to_json(rag::sources::Resolve(chunks->front(), *paper)));
}

}  // namespace quillary::server

// Session routes: list, create, read, rename, archive, pin, branch and delete sessions, and
// serve their stored files (assets and artifacts).

#include <filesystem>
#include <optional>

#include "agent/turn.h"
#include "httpd/file_answer.h"
#include "httpd/json_writer.h"
#include "httpd/request_json.h"
#include "provider/message_json.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/write_failure.h"
#include "server/server.h"
#include "session/ids.h"
#include "session/manager.h"
#include "session/meta.h"

namespace quillary::server {
namespace {

namespace fs = std::filesystem;
using runtime::OrderedJson;

// Cap of 1 << 20 = 1,048,576 bytes on the JSON bodies that the create, branch, patch and pin
// handlers read.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Error texts for one stored-files folder. handleSessionFile picks one set by folder name, so each
// folder's refusals use its own wording.
struct FolderTexts {
  const char* invalid_name;
  const char* not_found;
  const char* stat_failed;
};

// Code sent with a delete that could not be written, in place of the save-failure default that
// writeStoreFailure uses.
constexpr const char* kDeleteFailedCode = "session_delete_failed";

// A change the store could not write is answered with its cause, so it never reads as a lookup
// that found nothing; any other failure of a store operation is one.
void writeStoreFailure(httpd::Response& res, const runtime::Error& error, const char* not_found,
                       const char* what = "会话未能保存", std::string_view code = agent::kSaveFailedCode) {
  // Any error not tagged as a write failure becomes a 404 carrying the caller's text. A write
  // failure becomes a 500 whose error is `what`, a colon and the cause, for example
  // "会话未能保存:<cause>" with code session_save_failed in the tests.
  if (!error.is(session::kWriteFailedCode)) return httpd::writeError(res, 404, not_found);
  httpd::writeJSON(res, 500, OrderedJson{{"error", std::string(what) + ":" + runtime::write_failure_cause(error)},
                                         {"code", std::string(code)}});
}

// Any folder other than "assets" gets the artifact texts, so these two sets cover every call of
// handleSessionFile.
constexpr FolderTexts kAssets{"invalid asset name", "asset not found", "asset stat failed"};
constexpr FolderTexts kArtifacts{"invalid artifact name", "artifact not found", "artifact stat failed"};

// Round-trips the meta through marshal_meta's text, so the answer has the same keys, order and
// timestamp format as the stored record. If that text does not parse, the result is an empty
// object rather than an error.
OrderedJson meta_json(const session::SessionMeta& meta) {
  auto parsed = runtime::parse_ordered_json(session::marshal_meta(meta));
  return parsed ? *parsed : OrderedJson::object();
}

// One object per meta, in the order the store returned them.
OrderedJson metas_json(const std::vector<session::SessionMeta>& metas) {
  OrderedJson out = OrderedJson::array();
  for (const auto& m : metas) out.push_back(meta_json(m));
  return out;
}

// Base fields of one entry. "type" is "summary" for summary messages and the stored role
// otherwise. The optional keys are copied only when message_to_json emitted them, so they are
// absent rather than null. Because operator[] on a non-const object inserts null, a missing
// timestamp comes out as null.
OrderedJson entry_json(const provider::Message& m) {
  OrderedJson stored = provider::message_to_json(m);
  OrderedJson e;
  e["type"] = m.kind == provider::kKindSummary ? OrderedJson("summary") : stored["role"];
  e["content"] = m.content;
  auto copy = [&](const char* key) {
    if (stored.contains(key)) e[key] = stored[key];
  };
  copy("thinking");
  e["timestamp"] = stored["timestamp"];
  for (const char* key : {"id", "parent_id", "tool_call_id", "name", "tool_calls"}) copy(key);
  return e;
}

// Trailing fields, kept apart from entry_json so that sessionView can insert "versions" between
// the two parts. OrderedJson keeps insertion order, so versions always precede model, sources and
// the rest.
void finish_entry(OrderedJson& e, const provider::Message& m) {
  OrderedJson stored = provider::message_to_json(m);
  for (const char* key : {"model", "sources", "context_stats", "images", "assets", "artifacts", "ref_checks"}) {
    if (stored.contains(key)) e[key] = stored[key];
  }
}

// Entries with no version lists, used for lane paths.
OrderedJson toEntries(const std::vector<provider::Message>& path) {
  OrderedJson out = OrderedJson::array();
  for (const auto& m : path) {
    OrderedJson e = entry_json(m);
    finish_entry(e, m);
    out.push_back(std::move(e));
  }
  return out;
}

OrderedJson versions_json(const std::vector<session::VersionInfo>& versions) {
  OrderedJson out = OrderedJson::array();
  for (const auto& v : versions) out.push_back(OrderedJson{{"id", v.id}, {"leaf_id", v.leaf_id}});
  return out;
}

// The anchor key is omitted when empty: the main lane reads {"name","leaf"} only, as the branch
// test checks.
OrderedJson lane_json(const session::LaneView& lane) {
  OrderedJson j{{"name", lane.name}, {"leaf", lane.leaf}};
  if (!lane.anchor.empty()) j["anchor"] = lane.anchor;
  return j;
}

// Builds the whole answer for one session from its active path, its lanes and its meta. The
// session is read several times, so a change between reads would mix states.
OrderedJson sessionView(session::Session& s) {
  auto meta = s.Meta();
  auto path = s.ActivePath();
  std::vector<OrderedJson> entries;
  for (const auto& m : path) entries.push_back(entry_json(m));
  // Versions are attached only when the entry has at least two siblings. A single version adds
  // nothing.
  auto add_versions = [&](std::size_t i) {
    auto versions = s.SiblingVersions(path[i].id);
    if (versions.size() >= 2) entries[i]["versions"] = versions_json(versions);
  };
  // Scans backwards for the last user message only. Earlier user messages never carry versions.
  // For path [q, a2] with a1 and a2 as siblings, q gets none and a2 gets two.
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i].role == provider::kRoleUser) {
      add_versions(i);
      break;
    }
  }
  // The final entry also gets versions when it is an assistant reply, which is how a regenerated
  // answer shows its alternatives.
  if (!path.empty() && path.back().role == provider::kRoleAssistant) add_versions(path.size() - 1);
  OrderedJson list = OrderedJson::array();
  // Finishing happens after the versions are added, so each entry's keys come out as base,
  // versions, then trailing fields.
  for (std::size_t i = 0; i < path.size(); ++i) {
    finish_entry(entries[i], path[i]);
    list.push_back(std::move(entries[i]));
  }
  // Timestamps come from the marshalled meta, so they are in the stored string format. Missing
  // ones become null.
  OrderedJson mj = meta_json(meta);
  OrderedJson view;
  view["id"] = meta.id;
  view["title"] = meta.title;
  view["created_at"] = mj.value("created_at", OrderedJson());
  view["updated_at"] = mj.value("updated_at", OrderedJson());
  view["active_leaf_id"] = s.ActiveLeaf();
  OrderedJson lanes = OrderedJson::array();
  for (const auto& lane : s.Lanes()) lanes.push_back(lane_json(lane));
  view["lanes"] = std::move(lanes);
  view["model"] = meta.model;
  view["channel"] = meta.channel;
  view["effort"] = meta.effort;
  view["archived_at"] = mj.value("archived_at", OrderedJson());
  view["entries"] = std::move(list);
  return view;
}

// The stored-files folder of a session, which must be that very folder below the sessions
// folder: a session folder or a stored-files folder that is a link would hand out whatever it
// points at.
std::optional<fs::path> stored_files_folder(const fs::path& sessions, const std::string& id, const char* folder) {
  // canonical fails on a path that does not exist, so a session without this folder is also
  // refused here.
  std::error_code ec;
  fs::path root = fs::canonical(sessions, ec);
  if (ec) return std::nullopt;
  fs::path dir = fs::canonical(sessions / id / folder, ec);
  // For example, if sessions/<id>/assets is a link to another directory, its canonical path
  // differs from root/<id>/assets and the lookup is refused.
  if (ec || dir != root / id / folder) return std::nullopt;
  return dir;
}

}  // namespace

// A store failure is a 500 with the store's own message.
void Server::handleListSessions(httpd::Request&, httpd::Response& res) {
  auto list = sessions_->List();
  if (!list) return httpd::writeError(res, 500, list.error().message());
  httpd::writeJSON(res, 200, metas_json(*list));
}

// An absent body is accepted and the title is empty. Only a body that was sent and is not a JSON
// object is answered here.
void Server::handleCreateSession(httpd::Request& req, httpd::Response& res) {
  auto body = httpd::readJSONObject(req, kMaxBodyBytes);
  if (httpd::answeredUnlessJson(body, res)) return;
  std::string title = body ? runtime::value_or<std::string>(*body, "title", "") : "";
  auto created = sessions_->Create(title);
  // 201 with the new session's stored meta.
  if (!created) return httpd::writeError(res, 500, created.error().message());
  httpd::writeJSON(res, 201, meta_json((*created)->Meta()));
}

void Server::handleListArchivedSessions(httpd::Request&, httpd::Response& res) {
  auto list = sessions_->ListArchived();
  if (!list) return httpd::writeError(res, 500, list.error().message());
  httpd::writeJSON(res, 200, metas_json(*list));
}

// Answers how many archived sessions were removed. Any error turns the whole answer into a 500.
void Server::handleEmptyArchivedSessions(httpd::Request&, httpd::Response& res) {
  auto result = sessions_->EmptyArchived();
  if (result.error) return httpd::writeError(res, 500, result.error->message());
  httpd::writeJSON(res, 200, nlohmann::json{{"emptied", result.removed}});
}

void Server::handleGetSession(httpd::Request& req, httpd::Response& res) {
  auto s = sessions_->Get(req.path_value("id"));
  if (!s) return httpd::writeError(res, 404, "session not found");
  httpd::writeJSON(res, 200, sessionView(**s));
}

// The name is checked before the session lookup, so a bad name is a 400 even for an unknown
// session.
void Server::handleSessionFile(httpd::Request& req, httpd::Response& res, const char* folder) {
  const FolderTexts& texts = std::string_view(folder) == "assets" ? kAssets : kArtifacts;
  std::string name = req.path_value("name");
  if (!httpd::safe_file_name(name)) return httpd::writeError(res, 400, texts.invalid_name);
  auto s = sessions_->Get(req.path_value("id"));
  if (!s) return httpd::writeError(res, 404, "session not found");
  // The id used as a path component is the stored one, not the request's, and it is validated
  // again before touching the disk.
  std::string id = (*s)->Meta().id;
  if (!session::valid_session_id(id)) return httpd::writeError(res, 404, "session not found");

  auto dir = stored_files_folder(sessions_->Dir(), id, folder);
  if (!dir) return httpd::writeError(res, 404, texts.not_found);
  // A link inside the folder is followed only to a file inside it.
  auto file = httpd::openFileInside(*dir, *dir / name);
  // Only a failed stat is a server error. Every other refusal reads as a file that is not there.
  if (!file && file.error() == httpd::OpenRefusal::StatFailed) return httpd::writeError(res, 500, texts.stat_failed);
  if (!file) return httpd::writeError(res, 404, texts.not_found);
  // No type of its own: a stored file is typed by its name, else by its first bytes.
  httpd::answerStoredFile(req, res, {file->fd.get(), file->size, file->modified, name, {}});
}

// Lanes are matched by exact name in a linear scan. Unlike lane_json, this answer always includes
// the anchor, even when it is empty.
void Server::handleGetLane(httpd::Request& req, httpd::Response& res) {
  auto s = sessions_->Get(req.path_value("id"));
  if (!s) return httpd::writeError(res, 404, "session not found");
  std::string name = req.path_value("name");
  for (const auto& lane : (*s)->Lanes()) {
    if (lane.name != name) continue;
    OrderedJson j{{"name", lane.name}, {"leaf", lane.leaf}, {"anchor", lane.anchor}};
    // The lane's own path, with no version lists.
    j["entries"] = toEntries((*s)->LanePath(name));
    return httpd::writeJSON(res, 200, j);
  }
  httpd::writeError(res, 404, "lane not found");
}

// An absent body yields an empty leaf and so a 400 "leaf_id required".
void Server::handleSwitchBranch(httpd::Request& req, httpd::Response& res) {
  auto body = httpd::readJSONObject(req, kMaxBodyBytes);
  if (httpd::answeredUnread(body, res)) return;
  std::string leaf = body ? runtime::value_or<std::string>(*body, "leaf_id", "") : "";
  if (leaf.empty()) return httpd::writeError(res, 400, "leaf_id required");
  std::string id = req.path_value("id");
  // Refused while a chat runs, before anything is written.
  if (chatRunning(id)) return httpd::writeError(res, 409, "chat already in progress for this session");
  // Not-found failures are a 404 naming both the session and the leaf, since either may be
  // missing. Write failures are a 500.
  if (auto set = sessions_->SetBranch(id, leaf); !set) {
    return writeStoreFailure(res, set.error(), "session or leaf not found");
  }
  // The session is read again to answer the switched view. Failing here is a 500 because the
  // switch itself just succeeded.
  auto s = sessions_->Get(id);
  if (!s) return httpd::writeError(res, 500, s.error().message());
  httpd::writeJSON(res, 200, sessionView(**s));
}

// Unlike create and pin, a body is required. A field counts only with the right JSON type, so
// {"title":5} counts as no field and gets a 400.
void Server::handlePatchSession(httpd::Request& req, httpd::Response& res) {
  auto body = httpd::readJSONObject(req, kMaxBodyBytes);
  if (!body) return httpd::writeBodyRefusal(res, body.error());
  bool has_title = body->contains("title") && (*body)["title"].is_string();
  bool has_archived = body->contains("archived") && (*body)["archived"].is_boolean();
  bool has_model = body->contains("model") && (*body)["model"].is_string();
  if (!has_title && !has_archived && !has_model) return httpd::writeError(res, 400, "no fields to update");
  std::string id = req.path_value("id");
  // A running turn saves the record when it ends and would undo the change.
  if (chatRunning(id)) return httpd::writeError(res, 409, "chat already in progress for this session");
  // Steps run as archive, then title, then model, each with its own store call. The first failure
  // returns at once and does not undo an earlier step. This order is why the test sees archived_at
  // before updated_at.
  if (has_archived) {
    if (auto r = sessions_->Archive(id, (*body)["archived"].get<bool>()); !r) {
      return writeStoreFailure(res, r.error(), "session not found");
    }
  }
  if (has_title) {
    if (auto r = sessions_->PatchTitle(id, (*body)["title"].get<std::string>()); !r) {
      return writeStoreFailure(res, r.error(), "session not found");
    }
  }
  if (has_model) {
    // An absent channel or effort is passed as an empty string.
    auto r = sessions_->PatchModel(id, (*body)["model"].get<std::string>(),
                                   runtime::value_or<std::string>(*body, "channel", ""),
                                   runtime::value_or<std::string>(*body, "effort", ""));
    if (!r) return writeStoreFailure(res, r.error(), "session not found");
  }
  httpd::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

// An unknown id, or one deleted already, is answered by the store. The tests show a repeat delete
// is 200 and an invalid id is 404.
void Server::handleDeleteSession(httpd::Request& req, httpd::Response& res) {
  std::string id = req.path_value("id");
  if (chatRunning(id)) return httpd::writeError(res, 409, "chat already in progress for this session");
  if (auto r = sessions_->Delete(id); !r) {
    return writeStoreFailure(res, r.error(), "session not found", "会话未能删除", kDeleteFailedCode);
  }
  // Dropping the gate after a successful delete means a new session with the same id starts with a
  // fresh gate that asks for confirmation again.
  dropGate(id);
  httpd::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

// An absent body or missing "pinned" means false, so the call unpins.
void Server::handlePinSession(httpd::Request& req, httpd::Response& res) {
  auto body = httpd::readJSONObject(req, kMaxBodyBytes);
  if (httpd::answeredUnlessJson(body, res)) return;
  bool pinned = body ? runtime::value_or<bool>(*body, "pinned", false) : false;
  std::string id = req.path_value("id");
  if (chatRunning(id)) return httpd::writeError(res, 409, "chat already in progress for this session");
  // Pin returns the updated meta, which is echoed back.
  auto meta = sessions_->Pin(id, pinned);
  if (!meta) return writeStoreFailure(res, meta.error(), "session not found");
  httpd::writeJSON(res, 200, meta_json(*meta));
}

}  // namespace quillary::server

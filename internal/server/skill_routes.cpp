// Skill routes: list the skills with their edit state, read one with its body, create, update,
// switch model invocation, move to the trash, and rescan with diagnostics. The skill store owns
// the folder, the revisions and the trash; these routes translate requests and errors.

#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/request_json.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/server.h"
#include "skill/errors.h"
#include "skill/loader.h"

namespace quillary::server {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// 4 << 20 = 4 MiB, four times the session cap, because a draft carries the whole skill body.
constexpr std::size_t kMaxSkillBody = 4 << 20;

// Without a detail the skill is shown with an empty revision, neither editable nor deletable, and
// with read_only_reason "unreadable".
OrderedJson skillItem(const skill::Skill& s, const skill::SkillDetail* detail) {
  OrderedJson v = OrderedJson::object();
  v["name"] = s.name;
  v["description"] = s.description;
  v["when_to_use"] = s.when_to_use;
  v["tools"] = s.tools;
  v["capability"] = s.capability;
  v["dir"] = s.dir;
  v["source"] = s.source;
  v["source_marked"] = s.source_marked;
  v["disable_model_invocation"] = s.disable_model_invocation;
  v["revision"] = detail ? detail->revision : "";
  v["editable"] = detail ? detail->editable : false;
  v["deletable"] = detail ? detail->deletable : false;
  v["read_only_reason"] = detail ? detail->read_only_reason : "unreadable";
  return v;
}

OrderedJson skillItemWithBody(const skill::SkillDetail& detail) {
  OrderedJson v = skillItem(detail.skill, &detail);
  v["body"] = detail.skill.body;
  return v;
}

// Sends the revision quoted as a strong ETag. An empty revision sends no header.
void setSkillETag(httpd::Response& res, const skill::SkillDetail& detail) {
  if (!detail.revision.empty()) res.set_header("ETag", "\"" + detail.revision + "\"");
}

// Maps a store error to a status and code by the first matching row. For example, RevisionConflict
// gives 409 skill_revision_conflict. An unmatched error is a 500 skill_internal_error, and the
// store's message always goes out too.
void writeSkillError(httpd::Response& res, const runtime::Error& err) {
  struct Row {
    skill::Err kind;
    int status;
    const char* code;
  };
  static constexpr Row kRows[] = {
      {skill::Err::NotFound, 404, "skill_not_found"},
      {skill::Err::WritesDisabled, 503, "skill_writes_disabled"},
      {skill::Err::SourceReadOnly, 409, "skill_source_read_only"},
      {skill::Err::AlreadyExists, 409, "skill_exists"},
      {skill::Err::RevisionRequired, 428, "skill_revision_required"},
      {skill::Err::RevisionConflict, 409, "skill_revision_conflict"},
      {skill::Err::FileTooLarge, 413, "skill_file_too_large"},
      {skill::Err::Invalid, 400, "skill_invalid"},
  };
  int status = 500;
  const char* code = "skill_internal_error";
  for (const auto& row : kRows) {
    if (skill::is(err, row.kind)) {
      status = row.status;
      code = row.code;
      break;
    }
  }
  httpd::writeJSON(res, status, Json{{"error", code}, {"message", err.message()}});
}

struct DraftRequest {
  skill::Draft draft;
  std::string revision;
};

// A body read failure is passed through as is. The && chain stops at the first member the helpers
// reject, and any rejection becomes Invalid.
std::expected<DraftRequest, httpd::BodyError> decodeDraft(const httpd::Request& req) {
  auto body = httpd::readJSONObject(req, kMaxSkillBody);
  if (!body) return std::unexpected(body.error());
  DraftRequest out;
  auto& d = out.draft;
  bool ok = httpd::stringMember(*body, "name", &d.name) && httpd::stringMember(*body, "description", &d.description) &&
            httpd::stringMember(*body, "when_to_use", &d.when_to_use) && httpd::stringMember(*body, "tools", &d.tools) &&
            httpd::stringMember(*body, "capability", &d.capability) && httpd::stringMember(*body, "body", &d.body) &&
            httpd::boolMember(*body, "disable_model_invocation", &d.disable_model_invocation) &&
            httpd::stringMember(*body, "revision", &out.revision);
  if (!ok) return std::unexpected(httpd::BodyError::Invalid);
  return out;
}

// Trims spaces, tabs and line breaks at both ends. A missing or all-blank header gives "". For
// example, "  \"abc\"\r\n" becomes "\"abc\"".
std::string trimmedIfMatch(const httpd::Request& req) {
  std::string v = req.header("If-Match");
  auto first = v.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
}

// If-Match as sent (the store strips "W/" and quotes), else the body's revision.
std::string skillRevision(const httpd::Request& req, const std::string& bodyRevision) {
  // A non-empty If-Match wins over the body's revision.
  std::string header = trimmedIfMatch(req);
  return header.empty() ? bodyRevision : header;
}

}  // namespace

// bind turns each member handler into a callable that captures this, so the Server must outlive
// the mux.
void Server::skillRoutes(httpd::Mux& mux) {
  auto bind = [this](void (Server::*fn)(httpd::Request&, httpd::Response&)) {
    return [this, fn](httpd::Request& req, httpd::Response& res) { (this->*fn)(req, res); };
  };
  mux.must_handle("GET /api/skills", bind(&Server::handleListSkills));
  mux.must_handle("POST /api/skills", bind(&Server::handleCreateSkill));
  mux.must_handle("POST /api/skills/rescan", bind(&Server::handleRescanSkills));
  mux.must_handle("GET /api/skills/{name}", bind(&Server::handleGetSkill));
  mux.must_handle("PUT /api/skills/{name}", bind(&Server::handleUpdateSkill));
  mux.must_handle("PATCH /api/skills/{name}/model-invocation", bind(&Server::handleSetSkillModelInvocation));
  mux.must_handle("DELETE /api/skills/{name}", bind(&Server::handleDeleteSkill));
}

// A cleanup failure is only logged, so listing and rescanning still answer.
void Server::cleanupSkillTrash(const runtime::Context& ctx) const {
  if (auto done = skills_->CleanupTrash(ctx, now()); !done) {
    runtime::logger().warn("清理技能回收站失败", {runtime::kv("err", done.error())});
  }
}

namespace {

// Every skill of the scan, each with its detail or marked unreadable.
OrderedJson listItems(const skill::Loader& loader, const runtime::Context& ctx, const std::vector<skill::Skill>& skills) {
  OrderedJson items = OrderedJson::array();
  for (const auto& s : skills) {
    // Uses the detail's own copy of the skill when the read works, and falls back to the scanned
    // one with no detail when it fails.
    auto detail = loader.Detail(ctx, s.name);
    items.push_back(detail ? skillItem(detail->skill, &*detail) : skillItem(s, nullptr));
  }
  return items;
}

}  // namespace

// Without a skill store the list is empty rather than an error. Trash cleanup runs before each
// scan.
void Server::handleListSkills(httpd::Request& req, httpd::Response& res) {
  if (!skills_) return httpd::writeJSON(res, 200, Json::array());
  cleanupSkillTrash(req.ctx);
  auto scan = skills_->Scan();
  if (!scan) return httpd::writeJSON(res, 500, Json{{"error", "skill_list_failed"}, {"message", scan.error().message()}});
  httpd::writeJSON(res, 200, listItems(*skills_, req.ctx, scan->skills));
}

// Same as listing, plus each scan diagnostic as its path and message.
void Server::handleRescanSkills(httpd::Request& req, httpd::Response& res) {
  if (!skills_) return httpd::writeJSON(res, 200, Json{{"skills", Json::array()}, {"diagnostics", Json::array()}});
  cleanupSkillTrash(req.ctx);
  auto scan = skills_->Scan();
  if (!scan) return httpd::writeJSON(res, 500, Json{{"error", "skill_rescan_failed"}, {"message", scan.error().message()}});
  OrderedJson diagnostics = OrderedJson::array();
  for (const auto& d : scan->diagnostics) {
    OrderedJson item = OrderedJson::object();
    item["path"] = d.path;
    item["error"] = d.err.message();
    diagnostics.push_back(std::move(item));
  }
  OrderedJson out = OrderedJson::object();
  out["skills"] = listItems(*skills_, req.ctx, scan->skills);
  out["diagnostics"] = std::move(diagnostics);
  httpd::writeJSON(res, 200, out);
}

// The ETag is set from the same detail that fills the body, so the two always agree.
void Server::handleGetSkill(httpd::Request& req, httpd::Response& res) {
  if (!skills_) return httpd::writeError(res, 503, "skills_disabled");
  auto detail = skills_->Detail(req.ctx, req.path_value("name"));
  if (!detail) return writeSkillError(res, detail.error());
  setSkillETag(res, *detail);
  httpd::writeJSON(res, 200, skillItemWithBody(*detail));
}

void Server::handleCreateSkill(httpd::Request& req, httpd::Response& res) {
  if (!skills_) return httpd::writeError(res, 503, "skills_disabled");
  auto body = decodeDraft(req);
  if (httpd::answeredUnread(body, res)) return;
  // Whatever answeredUnread does not answer, such as an invalid member, is a 400 invalid_json.
  if (!body) return httpd::writeError(res, 400, "invalid_json");
  auto detail = skills_->Create(req.ctx, body->draft);
  if (!detail) return writeSkillError(res, detail.error());
  setSkillETag(res, *detail);
  // 201 with the created skill, its body and its ETag.
  httpd::writeJSON(res, 201, skillItemWithBody(*detail));
}

void Server::handleUpdateSkill(httpd::Request& req, httpd::Response& res) {
  if (!skills_) return httpd::writeError(res, 503, "skills_disabled");
  auto body = decodeDraft(req);
  if (httpd::answeredUnread(body, res)) return;
  if (!body) return httpd::writeError(res, 400, "invalid_json");
  std::string name = req.path_value("name");
  // A draft without a name keeps the one in the path.
  if (body->draft.name.empty()) body->draft.name = name;
  // The revision comes from If-Match first, then from the body.
  auto detail = skills_->Update(req.ctx, name, skillRevision(req, body->revision), body->draft);
  if (!detail) return writeSkillError(res, detail.error());
  setSkillETag(res, *detail);
  httpd::writeJSON(res, 200, skillItemWithBody(*detail));
}

void Server::handleSetSkillModelInvocation(httpd::Request& req, httpd::Response& res) {
  if (!skills_) return httpd::writeError(res, 503, "skills_disabled");
  auto body = httpd::readJSONObject(req, kMaxSkillBody);
  if (httpd::answeredUnread(body, res)) return;
  std::string revision;
  std::optional<bool> disabled;
  // "disabled" must be present as a boolean. An absent value leaves the optional empty and is
  // refused like a wrong type.
  if (!body || !httpd::stringMember(*body, "revision", &revision) || !httpd::boolMember(*body, "disabled", &disabled) || !disabled) {
    return httpd::writeJSON(res, 400, Json{{"error", "invalid_json"}, {"message", "disabled required"}});
  }
  auto detail = skills_->SetModelInvocation(req.ctx, req.path_value("name"), skillRevision(req, revision), *disabled);
  if (!detail) return writeSkillError(res, detail.error());
  setSkillETag(res, *detail);
  httpd::writeJSON(res, 200, skillItemWithBody(*detail));
}

void Server::handleDeleteSkill(httpd::Request& req, httpd::Response& res) {
  if (!skills_) return httpd::writeError(res, 503, "skills_disabled");
  // The store would delete without a check on an empty revision; over HTTP a delete must name
  // the revision it saw, like every other write.
  std::string revision = trimmedIfMatch(req);
  // Only If-Match counts for delete. A missing one is a 428 skill_revision_required through the
  // error table.
  if (revision.empty()) return writeSkillError(res, skill::error(skill::Err::RevisionRequired));
  auto trashed = skills_->Delete(req.ctx, req.path_value("name"), revision);
  if (!trashed) return writeSkillError(res, trashed.error());
  // Answers where the skill was moved in the trash.
  httpd::writeJSON(res, 200, Json{{"ok", true}, {"trash_path", trashed->string()}});
}

}  // namespace quillary::server

/*
 * Converts account-service JSON into the account records, and turns announcements and feedback
 * reports back into JSON whose key order follows the order the code writes them. Readers go
 * through str, which turns a missing or null member into an empty string. A present member of the
 * wrong type makes nlohmann's get throw, and a top-level answer that is not an object throws
 * runtime_error. Writers leave out optional fields that are empty, so the receiver sees those
 * members absent rather than empty.
 */
#include "account/wire.h"

namespace quillary::account {
namespace {

// Missing key and JSON null both give ""; a present non-string value such as 42 makes
// get<std::string> throw type_error.
std::string str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return "";
  return it->get<std::string>();
}

// An empty list writes no key at all, so the output never carries "errors": [] and the like.
void putList(nlohmann::ordered_json& out, const char* key, const std::vector<std::string>& list) {
  if (!list.empty()) out[key] = list;
}

}  // namespace

LoginResult loginResultFromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("answer is not an object");
  // The braces fill LoginResult by position, so this order must match the struct's field order.
  return {str(j, "token"),      str(j, "username"),        str(j, "relay_base_url"),
          str(j, "api_token"), str(j, "embedding_model"), str(j, "rerank_model")};
}

std::vector<Announcement> announcementsFromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("answer is not an object");
  std::vector<Announcement> out;
  auto it = j.find("announcements");
  // A missing or null list gives no announcements; a value that is not an array makes get_ref
  // below throw type_error.
  if (it == j.end() || it->is_null()) return out;
  for (const auto& a : it->get_ref<const nlohmann::json::array_t&>()) {
    if (!a.is_object()) throw std::runtime_error("announcement is not an object");
    Announcement item;
    // A missing or null id leaves the default 0.
    if (auto id = a.find("id"); id != a.end() && !id->is_null()) item.id = id->get<std::int64_t>();
    item.title = str(a, "title");
    item.body = str(a, "body");
    item.starts_at = str(a, "starts_at");
    item.ends_at = str(a, "ends_at");
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json announcementToJson(const Announcement& a) {
  // id, title and body are always written, even when empty; for example
  // {"id":7,"title":"","body":"x"} with no dates.
  nlohmann::ordered_json out{{"id", a.id}, {"title", a.title}, {"body", a.body}};
  if (!a.starts_at.empty()) out["starts_at"] = a.starts_at;
  if (!a.ends_at.empty()) out["ends_at"] = a.ends_at;
  return out;
}

// report_id, category, frontend and backend are always written; description, expectation, the
// three lists, session and attachments appear only when set or non-empty.
nlohmann::ordered_json feedbackReportToJson(const FeedbackReport& r) {
  nlohmann::ordered_json out;
  out["report_id"] = r.report_id;
  out["category"] = r.category;
  if (!r.description.empty()) out["description"] = r.description;
  if (!r.expectation.empty()) out["expectation"] = r.expectation;
  out["frontend"] = {{"version", r.frontend.version},
                     {"form", r.frontend.form},
                     {"user_agent", r.frontend.user_agent},
                     {"url", r.frontend.url}};
  out["backend"] = {{"version", r.backend.version}, {"go", r.backend.go}, {"os", r.backend.os}, {"arch", r.backend.arch}};
  putList(out, "errors", r.errors);
  putList(out, "console", r.console);
  putList(out, "backend_log", r.backend_log);
  if (r.session) {
    nlohmann::ordered_json s{{"id", r.session->id}};
    if (!r.session->jsonl_gz.empty()) s["jsonl_gz"] = r.session->jsonl_gz;
    // truncated is written only when true, so a false flag and a missing one look the same to the
    // receiver.
    if (r.session->truncated) s["truncated"] = true;
    if (!r.session->meta.empty()) s["meta"] = r.session->meta;
    out["session"] = std::move(s);
  }
  if (!r.user_attachments.empty()) {
    // The assignment yields a reference to the array stored in out, so the pushes below land in
    // the report itself.
    auto& list = out["user_attachments"] = nlohmann::ordered_json::array();
    for (const auto& a : r.user_attachments) list.push_back({{"filename", a.filename}, {"data_base64", a.data_base64}});
  }
  return out;
}

}  // namespace quillary::account

/*
 * Keeps the signed-in token and user name in memory under mu_ and mirrors them to a small JSON
 * file holding "token" and "username". Load fills memory from the file at start-up without
 * locking, Save writes memory first and then replaces the file, and Clear empties memory and
 * deletes the file. File errors are only logged, so after a failure memory and disk may disagree.
 */
#include "account/session_store.h"

#include <nlohmann/json.hpp>

#include "runtime/file.h"
#include "runtime/json.h"
#include "runtime/log.h"

namespace quillary::account {
namespace {
// Size limit passed to read_file for the session file.
constexpr std::uint64_t kMaxSessionFileBytes = 64 * 1024;
}

void SessionStore::Load() {
  auto data = runtime::read_file(path_, kMaxSessionFileBytes);
  if (!data) {
    // A missing file just means signed out and is not logged; any other read error is.
    if (!data.error().is(runtime::kNotFoundCode)) {
      runtime::logger().warn("read cloud session", {runtime::kv("err", data.error())});
    }
    return;
  }
  auto j = runtime::parse_json(*data);
  // Unparsable or non-object JSON is dropped without a log and leaves the fields as they were.
  if (!j || !j->is_object()) return;
  auto token = j->find("token");
  auto user = j->find("username");
  // A missing or non-string member loads as empty.
  token_ = token != j->end() && token->is_string() ? token->get<std::string>() : "";
  username_ = user != j->end() && user->is_string() ? user->get<std::string>() : "";
}

void SessionStore::Save(const std::string& token, const std::string& username) {
  std::lock_guard lock(mu_);
  // Memory is updated before any file step, so a failed write still leaves the new values in
  // Token().
  token_ = token;
  username_ = username;
  nlohmann::ordered_json j{{"token", token}, {"username", username}};
  std::error_code ec;
  if (path_.has_parent_path() && !std::filesystem::exists(path_.parent_path(), ec)) {
    std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec) {
      runtime::logger().warn("mkdir cloud session dir", {runtime::kv("err", ec.message())});
      return;
    }
    std::filesystem::permissions(path_.parent_path(), static_cast<std::filesystem::perms>(0755), ec);
  }
  // The file holds a bearer token: owner-only from the first byte.
  if (auto r = runtime::write_file_atomic(path_, j.dump(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
      !r) {
    runtime::logger().warn("write cloud session", {runtime::kv("err", r.error())});
  }
}

void SessionStore::Clear() {
  std::lock_guard lock(mu_);
  token_.clear();
  username_.clear();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  // A missing file is not logged.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    runtime::logger().warn("remove cloud session", {runtime::kv("err", ec.message())});
  }
}

std::pair<std::string, std::string> SessionStore::Token() const {
  std::lock_guard lock(mu_);
  return {token_, username_};
}

}  // namespace quillary::account

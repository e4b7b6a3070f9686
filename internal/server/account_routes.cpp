// Account routes: sign-in, registration, sign-out and status, plus the restore of a stored
// session at start-up. Passwords and tokens never reach the log or the browser.

#include <nlohmann/json.hpp>

#include "account/client.h"
#include "account/session_store.h"
#include "errreport/reporter.h"
#include "errreport/trail.h"
#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/request_json.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/account_routes.h"
#include "server/server.h"

namespace quillary::server {
namespace {

// Cap on the size of a sign-in or registration request body read by readJSONObject.
constexpr std::size_t kMaxAuthBody = 64 * 1024;

// A missing key or a non-string value yields an empty string, which is passed to the account
// service as is rather than refused here.
std::string field(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Null when the service sent neither a relay URL nor a token, as a registration answering only
// {"token":"t9"} does, so applying it leaves no relay credentials.
std::shared_ptr<const relay::RelayCreds> relayCredsFromLogin(const account::LoginResult& r) {
  if (r.relay_base_url.empty() && r.api_token.empty()) return nullptr;
  return std::make_shared<const relay::RelayCreds>(
      relay::RelayCreds{r.relay_base_url, r.api_token, r.embedding_model, r.rerank_model});
}

// Records a breadcrumb when it goes out of scope.
class Breadcrumb {
 public:
  // The clock starts at construction, so the recorded duration covers the account-service call and
  // everything up to the handler's return.
  Breadcrumb(std::shared_ptr<errreport::Reporter> rep, std::string action)
      : rep_(std::move(rep)), action_(std::move(action)), start_(std::chrono::steady_clock::now()) {}
  ~Breadcrumb() {
    if (rep_) errreport::Add(rep_->Trail.get(), action_, "account", ok, std::chrono::steady_clock::now() - start_);
  }
  // Set only once a route has succeeded; every earlier return leaves it false, so the destructor
  // records a failure.
  bool ok = false;

 private:
  std::shared_ptr<errreport::Reporter> rep_;
  std::string action_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

// For example, a service 409 with code email_taken comes back as 409
// {"error":"taken","code":"email_taken"}.
void writeCloudErr(httpd::Response& res, const runtime::Error& err) {
  if (const auto* se = account::asStatusError(err)) {
    nlohmann::ordered_json body{{"error", se->Msg}};
    // The code is added only when the service sent one, so the page can tell apart failures that
    // share a status.
    if (!se->APICode.empty()) body["code"] = se->APICode;
    return httpd::writeJSON(res, se->Code, body);
  }
  httpd::writeError(res, 502, err.message());
}

// Writes the 503 or 401 answer itself when it returns nullopt, so a caller just returns; only a
// non-empty stored token counts as signed in.
std::optional<std::string> Server::requireCloudToken(httpd::Response& res) const {
  if (!cloud_) {
    httpd::writeError(res, 503, "account service not configured");
    return std::nullopt;
  }
  auto token = cloudSession_ ? cloudSession_->Token().first : std::string();
  if (token.empty()) {
    httpd::writeError(res, 401, "not logged in");
    return std::nullopt;
  }
  return token;
}

void Server::accountRoutes(httpd::Mux& mux) {
  auto notConfigured = [](httpd::Response& res) { httpd::writeError(res, 503, "account service not configured"); };
  // The relay token goes to the retrieval service and the provider, never back to the page.
  auto loginAnswer = [this](const std::string& username, const account::LoginResult& r) {
    // The relay token is reported only as present ("***") or empty.
    return nlohmann::ordered_json{{"ok", true},
                                  {"username", username},
                                  {"relay_base_url", r.relay_base_url},
                                  {"api_token", r.api_token.empty() ? "" : "***"},
                                  {"embedding_model", r.embedding_model},
                                  {"rerank_model", r.rerank_model},
                                  {"relay_warning", relayWarning()}};
  };

  mux.must_handle("POST /api/auth/login", [this, notConfigured, loginAnswer](httpd::Request& req, httpd::Response& res) {
    if (!cloud_) return notConfigured(res);
    // A malformed or oversized body is refused before a breadcrumb exists, so such requests leave
    // no trail entry.
    auto body = httpd::readJSONObject(req, kMaxAuthBody);
    if (!body) return httpd::writeBodyRefusal(res, body.error());
    Breadcrumb crumb(errReport(), "login");
    std::string username = field(*body, "username");
    auto r = cloud_->Login(req.ctx, username, field(*body, "password"));
    if (!r) {
      // A blocked relay user is recorded with the service's API code before the service's own
      // error is passed on.
      if (account::IsRelayUserBlocked(r.error())) {
        blockRelayUser(account::asStatusError(r.error())->APICode);
        return writeCloudErr(res, r.error());
      }
      // A wrong password gets a fixed message instead of the service's text.
      if (account::IsUnauthorized(r.error())) return httpd::writeError(res, 401, "invalid credentials");
      std::string text = r.error().message();
      // Other failures, such as an unreachable service, get any proxy-environment hint appended to
      // the error text.
      if (auto hint = relay::relayProxyHint(relay::relayProxyEnvNames()); !hint.empty()) text += "；" + hint;
      return httpd::writeError(res, 502, text);
    }
    // The token is stored before the relay credentials are applied; with no session store the
    // sign-in still answers 200 but is not kept.
    if (cloudSession_) cloudSession_->Save(r->token, username);
    applyRelayCreds(relayCredsFromLogin(*r));
    crumb.ok = true;
    httpd::writeJSON(res, 200, loginAnswer(username, *r));
  });

  mux.must_handle("POST /api/auth/register/code", [this, notConfigured](httpd::Request& req, httpd::Response& res) {
    if (!cloud_) return notConfigured(res);
    auto body = httpd::readJSONObject(req, kMaxAuthBody);
    if (!body) return httpd::writeBodyRefusal(res, body.error());
    if (auto r = cloud_->SendRegisterCode(req.ctx, field(*body, "email")); !r) return writeCloudErr(res, r.error());
    // expires_in is a fixed 600 written here, not read from the service's answer.
    httpd::writeJSON(res, 200, nlohmann::ordered_json{{"ok", true}, {"expires_in", 600}});
  });

  mux.must_handle("POST /api/auth/register", [this, notConfigured, loginAnswer](httpd::Request& req, httpd::Response& res) {
    if (!cloud_) return notConfigured(res);
    auto body = httpd::readJSONObject(req, kMaxAuthBody);
    if (!body) return httpd::writeBodyRefusal(res, body.error());
    Breadcrumb crumb(errReport(), "register");
    account::RegisterRequest request{field(*body, "email"), field(*body, "code"), field(*body, "invite"),
                                     field(*body, "password")};
    auto r = cloud_->Register(req.ctx, request);
    if (!r) return writeCloudErr(res, r.error());
    // Registration stores the session under the e-mail address, which the answer also returns as
    // the username.
    if (cloudSession_) cloudSession_->Save(r->token, request.email);
    applyRelayCreds(relayCredsFromLogin(*r));
    crumb.ok = true;
    httpd::writeJSON(res, 200, loginAnswer(request.email, *r));
  });

  mux.must_handle("POST /api/auth/logout", [this](httpd::Request& req, httpd::Response& res) {
    // Sign-out always reports success: a failed service logout is only logged, and the local
    // session is cleared either way.
    Breadcrumb crumb(errReport(), "logout");
    crumb.ok = true;
    auto token = cloudSession_ ? cloudSession_->Token().first : std::string();
    if (!token.empty() && cloud_) {
      if (auto r = cloud_->Logout(req.ctx, token); !r) runtime::logger().warn("cloud logout", {runtime::kv("err", r.error())});
    }
    if (cloudSession_) cloudSession_->Clear();
    // Applying null credentials is what gives the user's own keys back to the configuration.
    applyRelayCreds(nullptr);
    httpd::writeJSON(res, 200, nlohmann::ordered_json{{"ok", true}});
  });

  mux.must_handle("GET /api/auth/status", [this](httpd::Request&, httpd::Response& res) {
    // No session store reads the same as signed out: empty token and username.
    auto [token, username] = cloudSession_ ? cloudSession_->Token() : std::pair<std::string, std::string>{};
    httpd::writeJSON(res, 200,
              nlohmann::ordered_json{{"enabled", cloud_ != nullptr},
                                     {"logged_in", !token.empty()},
                                     {"username", username},
                                     {"relay_ready", relayCreds_.load() != nullptr},
                                     {"relay_warning", relayWarning()}});
  });
}

// Start-up restore of a stored token has four outcomes. A live session re-fetches the relay
// credentials. A blocked relay user is recorded. An expired session is cleared. Any other failure
// keeps the stored token and sets a warning instead.
void Server::RestoreSession(const runtime::Context& ctx) {
  if (!cloud_ || !cloudSession_) return;
  auto token = cloudSession_->Token().first;
  if (token.empty()) return;
  auto r = cloud_->Session(ctx, token);
  if (r) {
    runtime::logger().info("云端会话已恢复,中转凭据重取完成", {runtime::kv("username", r->username)});
    applyRelayCreds(relayCredsFromLogin(*r));
    return;
  }
  if (account::IsRelayUserBlocked(r.error())) {
    std::string code = account::asStatusError(r.error())->APICode;
    blockRelayUser(code);
    runtime::logger().warn("账号中转已停用，清除本地会话", {runtime::kv("code", code)});
    return;
  }
  if (account::IsUnauthorized(r.error())) {
    // A dead session is ended as a logout would: relay sections of the retrieval service's
    // settings go too, and the user's own keys come back.
    cloudSession_->Clear();
    applyRelayCreds(nullptr);
    runtime::logger().info("云端会话已失效,清除本地会话");
    return;
  }
  // Any other failure, such as an unreachable service, leaves the stored token in place; only a
  // warning carrying any proxy hint is set.
  setRelayAuthWarning(relay::relayProxyHint(relay::relayProxyEnvNames()));
  runtime::logger().warn("会话恢复失败(账号服务不可达?),对话将拦为登录引导", {runtime::kv("err", r.error())});
}

}  // namespace quillary::server

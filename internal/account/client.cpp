/*
 * Sends JSON requests to the account service and turns its answers into results or errors. Each
 * public method builds a Call, and send runs it through mcp::run_http with a Collect handler that
 * fills an Answer with the status and up to kMaxAnswerBytes of body. doWith adds the login/logout
 * retry on 404 and turns any status of 400 or more into a StatusError payload, which
 * asStatusError, IsUnauthorized and IsRelayUserBlocked look for. decodeAnswer turns both parse
 * failures and decoder exceptions into errors that name the path. Health and Announcements call
 * send directly, so they never use the older paths.
 */
#include "account/client.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "account/wire.h"
#include "errreport/submit.h"
#include "mcp/http_client.h"
#include "mcp/url.h"
#include "runtime/json.h"
#include "runtime/format.h"

namespace quillary::account {
namespace {

// Answers of the service are small JSON objects; anything past this is cut and fails to decode.
constexpr std::size_t kMaxAnswerBytes = 4u << 20;

// Status stays 0 until on_response runs; body is filled chunk by chunk by Collect.
struct Answer {
  int status = 0;
  std::string body;
};

// Holds the Answer by reference, so the Answer must outlive it; send declares both as locals, with
// the Answer first.
class Collect : public mcp::HttpHandler {
 public:
  explicit Collect(Answer& answer) : answer_(answer) {}
  void on_response(int status, const std::map<std::string, std::string>&) override { answer_.status = status; }
  bool on_body(std::string_view bytes) override {
    // Example: with 10 bytes of room left and a 100-byte chunk, only 10 bytes are appended and
    // false is returned, so the body ends at exactly kMaxAnswerBytes.
    if (answer_.body.size() + bytes.size() > kMaxAnswerBytes) {
      answer_.body.append(bytes.substr(0, kMaxAnswerBytes - answer_.body.size()));
      return false;
    }
    answer_.body.append(bytes);
    return true;
  }

 private:
  Answer& answer_;
};

bool isLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr addr{};
  return ::inet_pton(AF_INET, host.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

// Reads "code" and "error" only when the body is a JSON object; otherwise Msg falls back to
// "status N", which gives texts like "cloud: status 401: status 401". Carrying se as a payload
// lets Error::as find it after callers wrap the error.
runtime::Error statusError(const Answer& answer) {
  StatusError se{answer.status, "", ""};
  if (auto j = runtime::parse_json(answer.body); j && j->is_object()) {
    se.APICode = runtime::value_or<std::string>(*j, "code", "");
    se.Msg = runtime::value_or<std::string>(*j, "error", "");
  }
  if (se.Msg.empty()) se.Msg = fmt::format("status {}", answer.status);
  std::string text = se.text();
  return runtime::Error::with_payload(std::move(se), std::move(text));
}

// An empty token sends no Authorization header; a nullopt body sends no body and no Content-Type.
struct Call {
  std::string method;
  std::string path;
  std::string token;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout;
};

// The path is passed separately from call.path so doWith can resend the same call to an older
// route. New strips trailing "/" from base, so a path starting with "/" gives a single slash.
runtime::Result<Answer> send(const runtime::Context& ctx, const std::string& base, const Call& call,
                             const std::string& path) {
  mcp::HttpRequest request;
  request.method = call.method;
  request.url = base + path;
  if (call.body) {
    request.body = *call.body;
    request.headers.emplace_back("Content-Type", "application/json");
  }
  if (!call.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + call.token);
  request.connect_timeout = call.timeout;
  Answer answer;
  Collect collect(answer);
  // The time-out bounds both the connect and, through the context, the whole exchange. HTTP error
  // statuses are not checked here: they come back as a successful Answer, and only transport
  // failures become errors, prefixed with method and path.
  auto bounded = ctx.with_timeout(call.timeout);
  if (auto r = mcp::run_http(bounded, request, collect); !r) {
    return runtime::fail(r.error().rewrap(fmt::format("cloud: {} {}: {}", call.method, path, r.error().message())));
  }
  return answer;
}

// One JSON route: the older path is tried once when the service does not know the new one.
runtime::Result<Answer> doWith(const runtime::Context& ctx, const std::string& base, const Call& call) {
  auto answer = send(ctx, base, call, call.path);
  if (!answer) return answer;
  // Only login and logout have an older route; a 404 on any other path becomes a StatusError
  // below. When the retry also fails with a status, the error reflects the second answer.
  if (answer->status == 404) {
    if (call.path == "/api/v1/auth/login") answer = send(ctx, base, call, "/api/login");
    else if (call.path == "/api/v1/auth/logout") answer = send(ctx, base, call, "/api/logout");
    if (!answer) return answer;
  }
  if (answer->status >= 400) return runtime::fail(statusError(*answer));
  return answer;
}

// decode may throw, for example on a wrong JSON type; the catch turns that into an error naming
// the path rather than letting it escape.
template <class T, class Decode>
runtime::Result<T> decodeAnswer(const Answer& answer, const std::string& path, Decode decode) {
  auto j = runtime::parse_json(answer.body);
  if (!j) return runtime::fail(j.error().rewrap(fmt::format("cloud: decode {}: {}", path, j.error().message())));
  try {
    return decode(*j);
  } catch (const std::exception& e) {
    return runtime::fail(fmt::format("cloud: decode {}: {}", path, e.what()));
  }
}

// An empty emptyTokenText turns off the token check, which Session relies on; Login and Register
// pass a text so that an answer without a token fails.
runtime::Result<LoginResult> loginCall(const runtime::Context& ctx, const std::string& base, const Call& call,
                                       std::string_view emptyTokenText) {
  auto answer = doWith(ctx, base, call);
  if (!answer) return runtime::fail(answer.error());
  auto result = decodeAnswer<LoginResult>(*answer, call.path, loginResultFromJson);
  if (!result) return result;
  if (!emptyTokenText.empty() && result->token.empty()) return runtime::fail(std::string(emptyTokenText));
  return result;
}

}  // namespace

std::string StatusError::text() const {
  if (!APICode.empty()) return fmt::format("cloud: status {} [{}]: {}", Code, APICode, Msg);
  return fmt::format("cloud: status {}: {}", Code, Msg);
}

runtime::Result<Client> Client::New(std::string baseURL) {
  while (!baseURL.empty() && baseURL.back() == '/') baseURL.pop_back();
  auto u = mcp::parse_url(baseURL);
  if (!u || !u->has_authority || u->host.empty()) {
    return runtime::fail(fmt::format("cloud: invalid service url: {}", runtime::display_url(baseURL)));
  }
  // Plain http passes only when the host is loopback; every other scheme, including ftp, fails.
  if (u->scheme != "https" && !(u->scheme == "http" && isLoopback(u->hostname()))) {
    return runtime::fail(fmt::format("cloud: service url must be https: {}", runtime::display_url(baseURL)));
  }
  return Client(std::move(baseURL));
}

// Uses a fixed 2-second time-out and ignores the body; any status other than 200 fails with the
// fixed message "health check failed".
runtime::Result<void> Client::Health(const runtime::Context& ctx) const {
  Call call{"GET", "/api/health", "", std::nullopt, std::chrono::seconds(2)};
  auto answer = send(ctx, baseURL_, call, call.path);
  if (!answer) return runtime::fail(answer.error().rewrap("cloud: health: " + answer.error().message()));
  if (answer->status != 200) {
    StatusError se{answer->status, "", "health check failed"};
    std::string text = se.text();
    return runtime::fail(runtime::Error::with_payload(std::move(se), std::move(text)));
  }
  return {};
}

// Calls send directly, so it gets no older-route retry and decodes with its own "decode
// announcements" prefix. An empty token sends the request without Authorization.
runtime::Result<std::vector<Announcement>> Client::Announcements(const runtime::Context& ctx,
                                                                 const std::string& token) const {
  Call call{"GET", "/api/v1/announcements", token, std::nullopt, std::chrono::seconds(5)};
  auto answer = send(ctx, baseURL_, call, call.path);
  if (!answer) return runtime::fail(answer.error());
  if (answer->status >= 400) return runtime::fail(statusError(*answer));
  auto j = runtime::parse_json(answer->body);
  if (!j) return runtime::fail(j.error().rewrap("cloud: decode announcements: " + j.error().message()));
  try {
    return announcementsFromJson(*j);
  } catch (const std::exception& e) {
    return runtime::fail(fmt::format("cloud: decode announcements: {}", e.what()));
  }
}

runtime::Result<LoginResult> Client::Login(const runtime::Context& ctx, const std::string& username,
                                           const std::string& password) const {
  // nlohmann escapes quotes and other special characters in the password when dump() builds the
  // body.
  nlohmann::json body{{"username", username}, {"password", password}};
  return loginCall(ctx, baseURL_, {"POST", "/api/v1/auth/login", "", body.dump(), timeout},
                   "cloud: login returned empty token");
}

runtime::Result<void> Client::SendRegisterCode(const runtime::Context& ctx, const std::string& email) const {
  nlohmann::json body{{"email", email}};
  // Only success or failure matters here; the answer body is not read.
  auto answer = doWith(ctx, baseURL_, {"POST", "/api/v1/auth/register/code", "", body.dump(), timeout});
  if (!answer) return runtime::fail(answer.error());
  return {};
}

runtime::Result<LoginResult> Client::Register(const runtime::Context& ctx, const RegisterRequest& r) const {
  nlohmann::json body{{"email", r.email}, {"code", r.code}, {"invite", r.invite}, {"password", r.password}};
  return loginCall(ctx, baseURL_, {"POST", "/api/v1/auth/register", "", body.dump(), timeout},
                   "cloud: register returned empty token");
}

runtime::Result<LoginResult> Client::Session(const runtime::Context& ctx, const std::string& token) const {
  return loginCall(ctx, baseURL_, {"GET", "/api/v1/auth/session", token, std::nullopt, timeout}, "");
}

runtime::Result<void> Client::Logout(const runtime::Context& ctx, const std::string& token) const {
  auto answer = doWith(ctx, baseURL_, {"POST", "/api/v1/auth/logout", token, std::nullopt, timeout});
  if (!answer) return runtime::fail(answer.error());
  return {};
}

runtime::Result<FeedbackResult> Client::SubmitFeedback(const runtime::Context& ctx, const std::string& token,
                                                       const FeedbackReport& report) const {
  // Feedback uses longTimeout instead of timeout.
  Call call{"POST", "/api/v1/feedback", token, feedbackReportToJson(report).dump(), longTimeout};
  auto answer = doWith(ctx, baseURL_, call);
  if (!answer) return runtime::fail(answer.error());
  return decodeAnswer<FeedbackResult>(*answer, call.path, [](const nlohmann::json& j) {
    FeedbackResult r;
    r.url = runtime::value_or<std::string>(j, "url", "");
    // A string post_id is taken as it is; any other JSON value is kept as its dump, so 42 becomes
    // "42".
    if (auto it = j.find("post_id"); it != j.end()) r.post_id = it->is_string() ? it->get<std::string>() : it->dump();
    return r;
  });
}

runtime::Result<void> Client::SubmitErrors(const runtime::Context& ctx, const std::string& token,
                                           const errreport::Event& event) const {
  // Delegates entirely to errreport; neither send nor the client's time-outs are used here.
  return errreport::SubmitErrors(ctx, baseURL_, token, event);
}

// Returns null for errors without a StatusError payload, such as transport failures.
const StatusError* asStatusError(const runtime::Error& err) { return err.as<StatusError>(); }

bool IsRelayUserBlocked(const runtime::Error& err) {
  const StatusError* se = asStatusError(err);
  return se && (se->APICode == "relay_user_banned" || se->APICode == "relay_user_disabled" ||
                se->APICode == "relay_user_not_found");
}

// Checks only the HTTP code; the API code is ignored.
bool IsUnauthorized(const runtime::Error& err) {
  const StatusError* se = asStatusError(err);
  return se && se->Code == 401;
}

}  // namespace quillary::account

// POST /api/feedback: a bug report or suggestion sent to the maker's feedback service, a bug
// report with its diagnostic bundle.

#include "server/feedback_route.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "account/client.h"
#include "feedback/bundle.h"
#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/request_json.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/server.h"

namespace quillary::server {
namespace {

// Keeps only the string elements of the array under key. A missing key or a non-array value gives
// an empty list, and other element types are skipped.
std::vector<std::string> stringList(const nlohmann::json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// A missing or non-string member gives an empty string, so absent fields never fail the request.
std::string str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

// __VERSION__ is fixed at compile time, so this reports the compiler that built the binary.
std::string toolchainVersion() { return fmt::format("gcc {}", __VERSION__); }

// Chosen at compile time from predefined platform macros. Any platform other than Windows or Apple
// reports linux.
std::string hostOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

// Only x86-64 and AArch64 are named; every other architecture reports unknown.
std::string hostArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

// Returns an empty string when the attachments are acceptable, otherwise the user-facing message.
// It checks the count first, then each decoded size (not the base64 length), then the sum. An
// undecodable attachment stops the check at once. The >> 20 turns the byte limits into MB for the
// message.
std::string validateUserAttachments(const std::vector<account::FeedbackAttachment>& attachments) {
  if (attachments.size() > kMaxAttachments) return fmt::format("附件数量超过上限 {} 个", kMaxAttachments);
  std::size_t total = 0;
  for (const auto& a : attachments) {
    auto size = feedback::base64DecodedSize(a.data_base64);
    if (!size) return "附件内容编码无效";
    if (*size > kAttachmentMax) return fmt::format("附件 {} 超过 {}MB 上限", a.filename, kAttachmentMax >> 20);
    total += *size;
  }
  if (total > kAttachmentsTotalMax) return fmt::format("附件总量超过 {}MB 上限", kAttachmentsTotalMax >> 20);
  return "";
}

// Room left for the diagnostic bundle once user files are counted. Undecodable attachments count
// as 0 here, and validation rejects them later. A total at or above the limit leaves 0.
std::size_t attachmentBudget(const std::vector<account::FeedbackAttachment>& attachments) {
  std::size_t total = 0;
  for (const auto& a : attachments) total += feedback::base64DecodedSize(a.data_base64).value_or(0);
  return total >= kAttachmentsTotalMax ? 0 : kAttachmentsTotalMax - total;
}

// The id is "fb-", the Unix seconds, then 16 hex characters from 8 OpenSSL random bytes, for
// example fb-<secs>-<16 hex>. A failing random source is an error rather than a fallback id.
runtime::Result<std::string> newReportID(std::int64_t unixSeconds) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return runtime::fail("feedback: report id: random source failed");
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return fmt::format("fb-{}-{}", unixSeconds, hex);
}

void Server::feedbackRoutes(httpd::Mux& mux) {
  // The cloud token is checked first, so without a login the body is never read.
  mux.must_handle("POST /api/feedback", [this](httpd::Request& req, httpd::Response& res) {
    auto token = requireCloudToken(res);
    if (!token) return;
    auto body = httpd::readJSONObject(req, kFeedbackBodyMax);
    if (!body) return httpd::writeBodyRefusal(res, body.error());

    account::FeedbackReport report;
    report.category = str(*body, "category");
    // Any other value, including none, is filed as plain feedback.
    if (report.category != "bug" && report.category != "feedback") report.category = "feedback";
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    auto id = newReportID(secs);
    if (!id) return httpd::writeError(res, 500, id.error().message());
    report.report_id = *id;
    report.description = str(*body, "description");
    report.expectation = str(*body, "expectation");
    if (auto fe = body->find("frontend"); fe != body->end() && fe->is_object()) {
      report.frontend = {str(*fe, "version"), str(*fe, "form"), str(*fe, "user_agent"), str(*fe, "url")};
    }
    report.backend = {version_, toolchainVersion(), hostOS(), hostArch()};
    report.errors = stringList(*body, "errors");
    report.console = stringList(*body, "console");
    // The last 500 lines of the backend log, when the logTail callback is set.
    if (callbacks_.logTail) report.backend_log = callbacks_.logTail(500);
    if (auto list = body->find("user_attachments"); list != body->end() && list->is_array()) {
      for (const auto& a : *list) {
        if (a.is_object()) report.user_attachments.push_back({str(a, "filename"), str(a, "data_base64")});
      }
    }
    body->erase("user_attachments");  // the copies above are the ones sent

    // Only bug reports get a bundle, sized to what user attachments leave. The zip is appended
    // after the user files, and validation runs on the combined list, so it checks the bundle too.
    if (report.category == "bug") {
      BundleRequest bundle{report.report_id,  str(*body, "session_id"), stringList(*body, "excluded_images"),
                           report.errors,     report.console,            report.backend_log,
                           report.frontend,   attachmentBudget(report.user_attachments)};
      auto built = buildFeedbackBundle(req.ctx, bundle);
      report.session = std::move(built.session);
      if (built.zip) report.user_attachments.push_back(std::move(*built.zip));
    }
    if (auto msg = validateUserAttachments(report.user_attachments); !msg.empty()) return httpd::writeError(res, 400, msg);

    auto sent = cloud_->SubmitFeedback(req.ctx, *token, report);
    if (!sent) {
      runtime::logger().warn("feedback: submit failed",
                             {runtime::kv("report_id", report.report_id), runtime::kv("err", sent.error())});
      // Only 401 and 429 from the feedback service keep their status with their own messages.
      // Everything else, including transport failures, answers 502. detail always carries the raw
      // error message.
      const auto* se = account::asStatusError(sent.error());
      int status = 502;
      std::string msg = "网络问题,提交失败,请稍后再试";
      if (se && se->Code == 401) status = 401, msg = "登录已过期,请重新登录后再提交";
      else if (se && se->Code == 429) status = 429, msg = "提交太频繁,请稍后再试";
      return httpd::writeJSON(res, status, nlohmann::ordered_json{{"error", msg}, {"detail", sent.error().message()}});
    }
    httpd::writeJSON(res, 200, nlohmann::ordered_json{{"url", sent->url}, {"post_id", sent->post_id}});
  });
}

}  // namespace quillary::server

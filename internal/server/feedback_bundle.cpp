// Assembles the bug-report bundle from a stored conversation.

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "announcements/announcements.h"
#include "feedback/bundle.h"
#include "rag/http_client.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/feedback_route.h"
#include "server/server.h"
#include "session/manager.h"
#include "session/meta.h"

namespace quillary::server {
namespace {

// Joins with single line feeds and no trailing one. An empty list gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Zero gives a fixed word instead of a count. For example, 3 with the unit "条" gives "3 条".
std::string countText(std::size_t n, const char* unit) { return n == 0 ? "无" : fmt::format("{} {}", n, unit); }

// Describes what the zip holds. The images entry counts bundled images over candidates, for
// example "2/5". Any exception while building or dumping the JSON, such as invalid UTF-8 in a
// string, yields "{}" so the bundle is still built.
std::string bundleManifestJSON(const BundleRequest& req, const std::vector<feedback::ImgCandidate>& cands, std::size_t images,
                               const std::vector<std::string>& notes, std::string_view generatedAt) {
  try {
    nlohmann::ordered_json m;
    m["report_id"] = req.reportID;
    m["generated_at"] = generatedAt;
    if (!req.sessionID.empty()) m["session_id"] = req.sessionID;
    nlohmann::json items;  // keys in ascending order
    items["session.jsonl"] = "对话记录全文(图片位替换为 images/ 文件引用)";
    items["environment.txt"] = "版本与系统信息(两端构建、会话 model/channel、RAG 服务健康)";
    items["assets/"] = "论文原件不入包(隐私边界)";
    items["images/"] = fmt::format("{}/{} 张随包", images, cands.size());
    items["logs/frontend-errors.log"] = countText(req.errors.size(), "条");
    items["logs/frontend-console.log"] = countText(req.console.size(), "条");
    items["logs/backend.log"] = countText(req.logLines.size(), "行");
    m["items"] = items;
    if (!notes.empty()) m["degradations"] = notes;
    return m.dump(2);
  } catch (const std::exception&) {
    return "{}";
  }
}

// Keeps only the transcript's tail, up to kSessionTailBytes as cut by tailAligned, and gzips and
// base64-encodes it. A compression failure is logged, and the report then goes without the
// session.
std::optional<account::FeedbackSession> bundleSession(const std::string& id, std::string_view text,
                                                      const std::string& meta) {
  auto cut = feedback::tailAligned(text, feedback::kSessionTailBytes);
  auto gz = feedback::gzipBase64(cut.text);
  if (!gz) {
    runtime::logger().warn("feedback: gzip session degraded", {runtime::kv("session", id), runtime::kv("err", gz.error())});
    return std::nullopt;
  }
  return account::FeedbackSession{id, std::move(*gz), cut.truncated, meta};
}

}  // namespace

// Copies the URL under configMu_ and probes outside the lock, so a slow RAG service never holds
// the config lock. One trailing slash is removed before "/health" is added. Statuses below 400
// count as healthy, with degraded and grace notes appended. A transport failure reports
// unreachable, with a grace note when one applies.
std::string Server::ragHealthLine(const runtime::Context& ctx) const {
  std::string url;
  {
    std::lock_guard lock(configMu_);
    url = cfg_->rag.service_url;
  }
  if (url.empty()) return "未配置";
  if (url.back() == '/') url.pop_back();
  // Uses its own client with a 2-second limit and a 64 KiB answer cap, so the report waits at most
  // about two seconds on this line.
  rag::HttpClient http(rag::HttpClient::Options{std::chrono::seconds(2), 64 * 1024});
  auto start = std::chrono::steady_clock::now();
  auto r = http.send(ctx.with_timeout(std::chrono::seconds(2)), {"GET", url + "/health", std::nullopt, {}});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!r) return ragInGraceNow() ? "不可达(重启宽限中)" : "不可达";
  if (r->status < 400) {
    std::string line = fmt::format("正常({}ms)", ms);
    if (ragDegradedNow()) line += " · 僵死降级";
    if (ragInGraceNow()) line += " · 重启宽限中";
    return line;
  }
  return fmt::format("异常(HTTP {},{}ms)", r->status, ms);
}

std::string Server::bundleEnvironment(const runtime::Context& ctx, const BundleRequest& req,
                                      const std::string& meta) const {
  // A meta that fails to parse leaves the session fields empty rather than failing the bundle.
  session::SessionMeta m;
  if (auto parsed = session::parse_meta(meta)) m = *parsed;
  std::string defaultModel;
  {
    std::lock_guard lock(configMu_);
    defaultModel = cfg_->llm.model;
  }
  std::string out = fmt::format("report_id: {}\ngenerated_at: {}\n\n", req.reportID, announcements::rfc3339Local(now()));
  out += "[后端]\n";
  out += fmt::format("version: {}\ngo: {}\nos: {}/{}\n\n", version_, toolchainVersion(), hostOS(), hostArch());
  out += "[前端]\n";
  out += fmt::format("version: {}\nform: {}\nuser_agent: {}\nurl: {}\n\n", req.frontend.version, req.frontend.form,
                     req.frontend.user_agent, req.frontend.url);
  out += "[会话]\n";
  out += fmt::format("id: {}\ntitle: {}\n", m.id, m.title);
  out += fmt::format("model: {}(全局默认: {})\nchannel: {}\neffort: {}\n\n", m.model, defaultModel, m.channel, m.effort);
  out += "[RAG 服务]\n";
  out += fmt::format("health: {}\n", ragHealthLine(ctx));
  return out;
}

BundleResult Server::buildFeedbackBundle(const runtime::Context& ctx, const BundleRequest& req) {
  // No session id, no session manager or a failed export gives an empty result, so the report is
  // sent without bundle or session.
  if (req.sessionID.empty() || !sessions_) return {};
  auto exported = sessions_->Export(req.sessionID);
  if (!exported) {
    runtime::logger().warn("feedback: export session degraded",
                           {runtime::kv("session", req.sessionID), runtime::kv("err", exported.error())});
    return {};
  }
  std::set<std::string> excluded(req.excludedImages.begin(), req.excludedImages.end());
  auto stripped = feedback::stripSessionImages(exported->messages, excluded, feedback::kImageBudgetBytes);
  std::string text = std::move(stripped.text);
  auto notes = std::move(stripped.notes);

  std::vector<feedback::BundleFile> files;
  std::size_t images = 0;
  for (const auto& c : stripped.candidates) {
    // Only usable images not already dropped by stripSessionImages become files, under their
    // reference names and in candidate order.
    if (c.Status == feedback::ImgStatus::Usable && !c.Dropped) files.push_back({c.Ref, c.Data}), ++images;
  }
  files.push_back({"session.jsonl", text});
  files.push_back({"environment.txt", bundleEnvironment(ctx, req, exported->meta)});
  if (!req.errors.empty()) files.push_back({"logs/frontend-errors.log", joinLines(req.errors)});
  if (!req.console.empty()) files.push_back({"logs/frontend-console.log", joinLines(req.console)});
  if (!req.logLines.empty()) files.push_back({"logs/backend.log", joinLines(req.logLines)});
  // The zip must fit both the caller's budget (what user attachments leave) and kBundleMaxBytes.
  std::size_t limit = std::min<std::size_t>(req.budget, feedback::kBundleMaxBytes);

  std::string archive;
  // Each pass rebuilds the manifest so its counts and notes match the current files, then zips
  // again. While the zip is over the limit, the first image still in the list is removed and the
  // loop repeats. Example: with three images and a zip one image too large, pass one drops the
  // first image and pass two fits. With no image left, the zip is given up.
  for (;;) {
    // Works on a copy so manifest.json is not piled up in files across passes.
    auto withManifest = files;
    withManifest.push_back(
        {"manifest.json", bundleManifestJSON(req, stripped.candidates, images, notes, announcements::rfc3339Local(now()))});
    auto zipped = feedback::zipFiles(withManifest);
    if (!zipped) {
      runtime::logger().warn("feedback: zip bundle degraded",
                             {runtime::kv("report_id", req.reportID), runtime::kv("err", zipped.error())});
      // A zip failure still sends the session, just without any attachment.
      return {std::nullopt, bundleSession(req.sessionID, text, exported->meta)};
    }
    if (zipped->size() <= limit) {
      archive = std::move(*zipped);
      break;
    }
    auto firstImage = std::find_if(files.begin(), files.end(), [](const feedback::BundleFile& f) { return f.Name.starts_with("images/"); });
    if (firstImage == files.end()) {
      runtime::logger().warn("feedback: bundle over budget, dropped zip",
                             {runtime::kv("report_id", req.reportID), runtime::kv("zip", zipped->size()),
                              runtime::kv("limit", limit)});
      return {std::nullopt, bundleSession(req.sessionID, text, exported->meta)};
    }
    std::string name = firstImage->Name;
    std::erase_if(files, [&](const feedback::BundleFile& f) { return f.Name == name; });
    // Replaces the JSON-quoted name, so only the transcript's reference string changes, not other
    // text containing the name.
    feedback::replaceAll(text, feedback::jsonQuoted(name), feedback::jsonQuoted("[图片未随包:超出单包上限,从最旧丢弃]"));
    // files holds its own copy of the transcript, which must be refreshed after the replacement.
    for (auto& f : files) {
      if (f.Name == "session.jsonl") f.Data = text;
    }
    notes.push_back(fmt::format("图片 {}:超出单包上限,从最旧丢弃", name));
    --images;
  }
  // The session is built from the final text, so it carries the same placeholders as the zipped
  // transcript.
  return {account::FeedbackAttachment{req.reportID + ".zip", feedback::base64Encode(archive)},
          bundleSession(req.sessionID, text, exported->meta)};
}

}  // namespace quillary::server

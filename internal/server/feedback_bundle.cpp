// Assembles the bug-report bundle from a stored conversation.

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "rag/http_client.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/announcements.h"
#include "server/feedback_bundle.h"
#include "server/feedback_route.h"
#include "server/server.h"
#include "session/manager.h"
#include "session/meta.h"

namespace quillary::server {
namespace {

std::string jsonQuoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string countText(std::size_t n, const char* unit) { return n == 0 ? "无" : fmt::format("{} {}", n, unit); }

std::string bundleManifestJSON(const BundleRequest& req, const std::vector<ImgCandidate>& cands, std::size_t images,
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

std::optional<account::FeedbackSession> bundleSession(const std::string& id, std::string_view text,
                                                      const std::string& meta) {
  auto cut = tailAligned(text, kSessionTailBytes);
  auto gz = gzipBase64(cut.text);
  if (!gz) {
    runtime::logger().warn("feedback: gzip session degraded", {runtime::kv("session", id), runtime::kv("err", gz.error())});
    return std::nullopt;
  }
  return account::FeedbackSession{id, std::move(*gz), cut.truncated, meta};
}

}  // namespace

StrippedSession stripSessionImages(std::string_view text, const std::set<std::string>& excluded, std::size_t budget) {
  StrippedSession out;
  struct Ref {
    std::string quoted;
    std::size_t cand;
  };
  std::vector<Ref> refs;
  std::map<std::string, std::size_t> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    auto j = runtime::parse_json(line);
    if (!j || !j->is_object()) continue;
    auto images = j->find("images");
    if (images == j->end() || !images->is_array()) continue;
    for (const auto& img : *images) {
      if (!img.is_string()) continue;
      const auto& s = img.get_ref<const std::string&>();
      auto fp = imageFingerprint(s);
      if (auto it = seen.find(fp); it != seen.end()) {
        refs.push_back({jsonQuoted(s), it->second});
        continue;
      }
      std::size_t idx = out.candidates.size();
      if (excluded.contains(fp)) out.candidates.push_back({ImgStatus::Removed, "", "", "", false});
      else out.candidates.push_back(newImageCandidate(s, idx));
      seen[fp] = idx;
      refs.push_back({jsonQuoted(s), idx});
    }
  }
  std::size_t total = 0;
  for (const auto& c : out.candidates) {
    if (c.Status == ImgStatus::Usable) total += c.Data.size();
  }
  std::size_t dropped = 0;
  for (auto& c : out.candidates) {
    if (total <= budget) break;
    if (c.Status != ImgStatus::Usable || c.Dropped) continue;
    c.Dropped = true;
    total -= c.Data.size();
    ++dropped;
  }
  std::string rewritten(text);
  for (const auto& r : refs) {
    const auto& c = out.candidates[r.cand];
    std::string marker = c.Status == ImgStatus::Removed   ? "[图片未随包:提交前被移除]"
                         : c.Status == ImgStatus::Invalid ? "[图片未随包:解码失败]"
                         : c.Dropped                      ? "[图片未随包:超出限额,从最旧丢弃]"
                                                          : c.Ref;
    replaceAll(rewritten, r.quoted, jsonQuoted(marker));
  }
  out.text = std::move(rewritten);
  std::size_t removed = 0, invalid = 0;
  for (const auto& c : out.candidates) {
    removed += c.Status == ImgStatus::Removed;
    invalid += c.Status == ImgStatus::Invalid;
  }
  if (removed) out.notes.push_back(fmt::format("对话图片 {} 张:提交前被用户移除", removed));
  if (invalid) out.notes.push_back(fmt::format("对话图片 {} 张:数据无效,未随包", invalid));
  for (const auto& c : out.candidates) {
    if (!c.Dropped && !c.Note.empty()) out.notes.push_back(fmt::format("图片 {}:{}", c.Ref, c.Note));
  }
  if (dropped) out.notes.push_back(fmt::format("对话图片 {} 张:超出 {}MB 限额,从最旧丢弃", dropped, budget >> 20));
  return out;
}

std::string Server::ragHealthLine(const runtime::Context& ctx) const {
  std::string url;
  {
    std::lock_guard lock(configMu_);
    url = cfg_->rag.service_url;
  }
  if (url.empty()) return "未配置";
  if (url.back() == '/') url.pop_back();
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
  session::SessionMeta m;
  if (auto parsed = session::parse_meta(meta)) m = *parsed;
  std::string defaultModel;
  {
    std::lock_guard lock(configMu_);
    defaultModel = cfg_->llm.model;
  }
  std::string out = fmt::format("report_id: {}\ngenerated_at: {}\n\n", req.reportID, rfc3339Local(now()));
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
  if (req.sessionID.empty() || !sessions_) return {};
  auto exported = sessions_->Export(req.sessionID);
  if (!exported) {
    runtime::logger().warn("feedback: export session degraded",
                           {runtime::kv("session", req.sessionID), runtime::kv("err", exported.error())});
    return {};
  }
  std::set<std::string> excluded(req.excludedImages.begin(), req.excludedImages.end());
  auto stripped = stripSessionImages(exported->messages, excluded, kImageBudgetBytes);
  std::string text = std::move(stripped.text);
  auto notes = std::move(stripped.notes);

  std::vector<BundleFile> files;
  std::size_t images = 0;
  for (const auto& c : stripped.candidates) {
    if (c.Status == ImgStatus::Usable && !c.Dropped) files.push_back({c.Ref, c.Data}), ++images;
  }
  files.push_back({"session.jsonl", text});
  files.push_back({"environment.txt", bundleEnvironment(ctx, req, exported->meta)});
  if (!req.errors.empty()) files.push_back({"logs/frontend-errors.log", joinLines(req.errors)});
  if (!req.console.empty()) files.push_back({"logs/frontend-console.log", joinLines(req.console)});
  if (!req.logLines.empty()) files.push_back({"logs/backend.log", joinLines(req.logLines)});
  std::size_t limit = std::min<std::size_t>(req.budget, kBundleMaxBytes);

  std::string archive;
  for (;;) {
    auto withManifest = files;
    withManifest.push_back(
        {"manifest.json", bundleManifestJSON(req, stripped.candidates, images, notes, rfc3339Local(now()))});
    auto zipped = zipFiles(withManifest);
    if (!zipped) {
      runtime::logger().warn("feedback: zip bundle degraded",
                             {runtime::kv("report_id", req.reportID), runtime::kv("err", zipped.error())});
      return {std::nullopt, bundleSession(req.sessionID, text, exported->meta)};
    }
    if (zipped->size() <= limit) {
      archive = std::move(*zipped);
      break;
    }
    auto firstImage = std::find_if(files.begin(), files.end(), [](const BundleFile& f) { return f.Name.starts_with("images/"); });
    if (firstImage == files.end()) {
      runtime::logger().warn("feedback: bundle over budget, dropped zip",
                             {runtime::kv("report_id", req.reportID), runtime::kv("zip", zipped->size()),
                              runtime::kv("limit", limit)});
      return {std::nullopt, bundleSession(req.sessionID, text, exported->meta)};
    }
    std::string name = firstImage->Name;
    std::erase_if(files, [&](const BundleFile& f) { return f.Name == name; });
    replaceAll(text, jsonQuoted(name), jsonQuoted("[图片未随包:超出单包上限,从最旧丢弃]"));
    for (auto& f : files) {
      if (f.Name == "session.jsonl") f.Data = text;
    }
    notes.push_back(fmt::format("图片 {}:超出单包上限,从最旧丢弃", name));
    --images;
  }
  return {account::FeedbackAttachment{req.reportID + ".zip", base64Encode(archive)},
          bundleSession(req.sessionID, text, exported->meta)};
}

}  // namespace quillary::server

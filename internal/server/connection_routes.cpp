// Model listing for a configured channel or a typed base URL, and the connection tests of the
// chat, embedding and rerank endpoints. Every failure of a test is an answer with ok false.

#include <nlohmann/json.hpp>

#include "httpd/json_writer.h"
#include "httpd/request_json.h"
#include "runtime/json.h"
#include "server/connection_probes.h"
#include "server/server.h"
#include "server/upstream_models.h"

namespace quillary::server {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// Caps the body read by both the model probe and the connection test: 64 << 10 is 65536 bytes.
constexpr std::size_t kMaxProbeBody = 64u << 10;

// Uses ordered JSON so id is written before efforts. efforts is added only when non-empty, so a
// model without any shows as {"id": ...} alone.
void writeModels(httpd::Response& res, const std::vector<UpstreamModel>& models) {
  OrderedJson list = OrderedJson::array();
  for (const auto& m : models) {
    OrderedJson item{{"id", m.id}};
    if (!m.efforts.empty()) item["efforts"] = m.efforts;
    list.push_back(std::move(item));
  }
  httpd::writeJSON(res, 200, OrderedJson{{"models", std::move(list)}});
}

}  // namespace

// Searches saved channels first and falls back to the relay channel, so a saved channel with the
// relay's name wins. A fetch failure becomes 502 carrying the fetch error's message.
void Server::handleListModels(httpd::Request& req, httpd::Response& res) {
  std::string name = req.query_value("channel");
  if (name.empty()) return httpd::writeError(res, 400, "channel 参数必填");
  auto [cfg, memory] = snapshotConfig();
  std::optional<config::ChannelConfig> channel;
  for (const auto& ch : cfg.llm.channels) {
    if (ch.name == name) {
      channel = ch;
      break;
    }
  }
  if (!channel) {
    // Loads relayCh_ once into a local, so the name check and the copy see the same value.
    if (auto relay = relayCh_.load(); relay && relay->name == name) channel = *relay;
  }
  if (!channel) return httpd::writeError(res, 404, "channel 不存在: " + name);
  auto models = fetchUpstreamModels(req.ctx, channel->base_url, channel->api_key);
  if (!models) return httpd::writeError(res, 502, models.error().message());
  writeModels(res, *models);
}

void Server::handleProbeModels(httpd::Request& req, httpd::Response& res) {
  auto body = httpd::readJSONObject(req, kMaxProbeBody);
  std::string base, key;
  if (!body) return httpd::writeBodyRefusal(res, body.error());
  // A missing member leaves its string empty and passes, while a member of another type fails
  // stringMember and answers invalid json.
  if (!httpd::stringMember(*body, "base_url", &base) || !httpd::stringMember(*body, "api_key", &key)) {
    return httpd::writeError(res, 400, "invalid json");
  }
  if (base.empty()) return httpd::writeError(res, 400, "base_url 必填");
  // The address is typed by the user and not yet saved: only web endpoints are asked.
  if (auto refused = unsupportedURLScheme(base)) return httpd::writeError(res, 400, *refused);
  auto models = fetchUpstreamModels(req.ctx, base, key);
  if (!models) return httpd::writeError(res, 502, models.error().message());
  writeModels(res, *models);
}

// Every outcome of a known target answers 200 with ok, latency_ms, detail and error. Only an
// unknown target answers 400.
void Server::handleTestConfig(httpd::Request& req, httpd::Response& res) {
  std::string target;
  auto body = httpd::readJSONObject(req, kMaxProbeBody);
  // Unless answeredUnread has already answered, a failed read just leaves target empty, which ends
  // in the unknown-target branch.
  if (httpd::answeredUnread(body, res)) return;
  if (body && !httpd::stringMember(*body, "target", &target)) target.clear();
  auto [cfg, memory] = snapshotConfig();
  // Timing starts after the snapshot and client setup, so latency covers model resolution and the
  // probe's round trip.
  auto start = now();
  auto http = upstreamHttpClient();
  auto creds = relayCreds_.load();
  ProbeOutcome outcome;
  if (target == "llm") {
    auto channels = EffectiveChannels(cfg);
    if (channels.empty()) {
      outcome.error = "未登录且未配置渠道(登录后自动接入中转,或 dev 设 PAPER_LLM_BASE_URL)";
    } else if (auto resolved = cfg.ResolveModelIn(channels, "", cfg.llm.model); !resolved) {
      outcome.error = "默认模型不可解析: " + resolved.error().message();
    } else {
      outcome = probeLLM(req.ctx, *http, resolved->channel.base_url, resolved->channel.api_key, resolved->entry.id);
    }
  } else if (target == "embedding") {
    config::EmbeddingConfig embedding = cfg.embedding;
    // The relay's settings replace the saved embedding settings only when the relay names an
    // embedding model. Otherwise the saved settings are tested unchanged.
    if (creds && !creds->EmbeddingModel.empty()) {
      embedding.api_key = creds->APIToken;
      embedding.base_url = relay::relayAPIBase(creds->BaseURL);
      embedding.model = creds->EmbeddingModel;
    }
    outcome = probeEmbedding(req.ctx, *http, embedding);
  } else if (target == "rerank") {
    config::RerankConfig rerank = cfg.rerank;
    if (creds && !creds->RerankModel.empty()) {
      // Turning enabled on has no effect on the probe itself, which ignores the flag.
      rerank.enabled = true;
      rerank.api_key = creds->APIToken;
      rerank.base_url = relay::relayAPIBase(creds->BaseURL);
      rerank.model = creds->RerankModel;
    }
    outcome = probeRerank(req.ctx, *http, rerank);
  } else {
    return httpd::writeError(res, 400, "unknown target");
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
  httpd::writeJSON(res, 200, OrderedJson{{"ok", outcome.ok},
                                  {"latency_ms", static_cast<long long>(ms)},
                                  {"detail", outcome.detail},
                                  {"error", outcome.error}});
}

}  // namespace quillary::server

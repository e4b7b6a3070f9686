// Settings routes: the effective settings as the settings page shows them (keys only as "set"
// flags), section-wise changes that are saved and hot-reloaded, and the user memory text.

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "config/model.h"
#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/request_json.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/config_section.h"
#include "server/server.h"

namespace quillary::server {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// The user memory is the largest member; its limit is in characters, at most 4 bytes each.
constexpr std::size_t kMaxConfigBody = 8u << 20;

// Builds the settings-page list of channels; each key is reported only as an api_key_set flag, so
// the key text itself never leaves the server.
OrderedJson channelsPayload(const std::vector<config::ChannelConfig>& channels) {
  OrderedJson list = OrderedJson::array();
  for (const auto& ch : channels) {
    OrderedJson models = OrderedJson::array();
    for (const auto& m : ch.models) {
      OrderedJson entry{{"id", m.id}, {"context_window", m.context_window}, {"efforts", config::EntryEfforts(m)}};
      // Optional members are added only when present, so a model with no chosen effort and no
      // discovered efforts carries just id, context_window and efforts.
      if (m.effort) entry["effort"] = *m.effort;
      if (!m.discovered_efforts.empty()) entry["discovered_efforts"] = m.discovered_efforts;
      models.push_back(std::move(entry));
    }
    list.push_back(OrderedJson{{"name", ch.name},
                               {"base_url", ch.base_url},
                               {"api_key_set", !ch.api_key.empty()},
                               {"models", std::move(models)}});
  }
  return list;
}

// Counts characters, not bytes. Continuation bytes have the top bits 10 and are skipped; for
// example "é" is 0xC3 0xA9, and since 0xA9 & 0xC0 is 0x80 it counts as 1.
std::size_t countRunes(std::string_view text) {
  // The JSON reader only yields well-formed UTF-8: count the bytes that start a character.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void Server::configRoutes(httpd::Mux& mux) {
  // Turns a member-function pointer into a handler that captures this, so the Server must outlive
  // any use of these routes.
  auto bind = [this](void (Server::*fn)(httpd::Request&, httpd::Response&)) {
    return [this, fn](httpd::Request& req, httpd::Response& res) { (this->*fn)(req, res); };
  };
  mux.must_handle("GET /api/config", bind(&Server::handleGetConfig));
  mux.must_handle("PUT /api/config", bind(&Server::handlePutConfig));
  mux.must_handle("POST /api/config/test", bind(&Server::handleTestConfig));
  mux.must_handle("GET /api/config/models", bind(&Server::handleListModels));
  mux.must_handle("POST /api/config/models/probe", bind(&Server::handleProbeModels));
}

void Server::handleGetConfig(httpd::Request& req, httpd::Response& res) {
  // A refresh is requested only when the query has refresh=relay_models; any other value or no
  // value passes false.
  refreshRelayChannel(req.query_value("refresh") == "relay_models");
  // The settings and the memory text come from one call, so the page shows them as a single
  // snapshot.
  auto [cfg, memory] = snapshotConfig();
  OrderedJson view;
  // Keys in the embedding and rerank sections are reduced to api_key_set flags in the same way as
  // channel keys.
  view["llm"] = OrderedJson{{"model", cfg.llm.model},
                            {"max_tokens", cfg.llm.max_tokens},
                            {"context_window", cfg.llm.context_window},
                            {"channels", channelsPayload(EffectiveChannels(cfg))}};
  view["embedding"] = OrderedJson{{"base_url", cfg.embedding.base_url},
                                  {"model", cfg.embedding.model},
                                  {"batch_size", cfg.embedding.batch_size},
                                  {"api_key_set", !cfg.embedding.api_key.empty()}};
  view["rerank"] = OrderedJson{{"enabled", cfg.rerank.enabled},
                               {"base_url", cfg.rerank.base_url},
                               {"model", cfg.rerank.model},
                               {"api_key_set", !cfg.rerank.api_key.empty()}};
  view["retrieval"] = OrderedJson{{"rrf_k", cfg.retrieval.rrf_k},
                                  {"dense_fetch", cfg.retrieval.dense_fetch},
                                  {"bm25_fetch", cfg.retrieval.bm25_fetch},
                                  {"top_k", cfg.retrieval.top_k}};
  view["relay_models"] = relayModelsInfo();
  view["user_memory"] = memory;
  httpd::writeJSON(res, 200, view);
}

void Server::handlePutConfig(httpd::Request& req, httpd::Response& res) {
  auto body = httpd::readJSONObject(req, kMaxConfigBody);
  // When this reports true, the handler returns without writing anything further.
  if (httpd::answeredUnread(body, res)) return;
  std::string section;
  Json fields = Json::object();
  // The body must be an object with a string "section". A missing or null "fields" stays an empty
  // object, and a non-object "fields" gives the same 400.
  bool valid = body && httpd::stringMember(*body, "section", &section);
  if (valid) {
    if (auto it = body->find("fields"); it != body->end() && !it->is_null()) {
      if (it->is_object()) fields = std::move(*it);
      else valid = false;
    }
  }
  if (!valid) return httpd::writeError(res, 400, "invalid json");

  // The lock is held for the whole change, covering both the memory write and the copy, save and
  // publish of settings, so concurrent PUTs apply one at a time.
  std::lock_guard lock(configMu_);
  if (section == "user_memory") return putUserMemory(fields, res);

  // Captured before the change so the flip check below can compare the old and new rerank state.
  bool rerankBefore = cfg_->rerank.enabled;
  // Validated on a copy: a refused change leaves the live settings untouched.
  config::Config next = *cfg_;
  // A section error is the client's fault and returns 400; a save failure returns 500.
  if (auto r = applyConfigSection(next, section, fields); !r) return httpd::writeError(res, 400, r.error().message());
  if (auto r = applyConfigChange(std::move(next)); !r) return httpd::writeError(res, 500, r.error().message());
  // This runs only for the rerank section and only when enabled actually changed. Setting the same
  // value again triggers no restart.
  if (section == "rerank" && cfg_->rerank.enabled != rerankBefore && onRerankFlip_) {
    MarkRAGRestart();
    onRerankFlip_();
  }
  httpd::writeJSON(res, 200, Json{{"ok", true}});
}

void Server::putUserMemory(const runtime::Json& fields, httpd::Response& res) {
  auto it = fields.find("user_memory");
  // A missing or non-string user_memory is refused before any size check or disk access.
  if (it == fields.end() || !it->is_string()) return httpd::writeError(res, 400, "user_memory 必须为字符串");
  const auto& text = it->get_ref<const std::string&>();
  auto limit = cfg_->chat.UserMemoryMaxRunesOrDefault();
  // The limit is counted in characters; kMaxConfigBody already bounds the bytes.
  if (countRunes(text) > static_cast<std::uint64_t>(limit)) {
    return httpd::writeError(res, 400, fmt::format("用户记忆超过上限 {} 字，请精简后再保存", limit));
  }
  std::filesystem::path path = cfg_->chat.user_memory_path;
  if (path.empty()) return httpd::writeError(res, 500, "write: user_memory_path 未配置");
  // A bare file name has no parent, so no directory is created for it.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return httpd::writeError(res, 500, "mkdir user_memory dir: " + ec.message());
  }
  // Personal text: readable by its owner only.
  if (auto r = runtime::write_file_atomic(path, text, std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
      !r) {
    const auto& msg = r.error().message();
    // The error is given a rename or write prefix, depending on which step its message names.
    return httpd::writeError(res, 500, (msg.starts_with("rename") ? "rename: " : "write: ") + msg);
  }
  // The in-memory copy changes only after the file write succeeds, so a failed write leaves both
  // unchanged.
  userMemory_ = text;
  httpd::writeJSON(res, 200, Json{{"ok", true}});
}

// The shown caller holds configMu_ while this runs.
runtime::Result<void> Server::applyConfigChange(config::Config next) {
  // Saved before it is published, so a failed save changes nothing.
  if (auto r = config::Save(next); !r) return runtime::fail(r.error().rewrap("save: " + r.error().message()));
  *cfg_ = std::move(next);
  // A failed reload is logged, not returned. The change is still reported as ok while the new
  // settings stay saved, and the old dependencies remain in use.
  if (reloadFn_) {
    if (auto r = reloadFn_(*cfg_); !r) {
      runtime::logger().warn("config 热重载失败(已落盘,沿用旧依赖)", {runtime::kv("err", r.error())});
    }
  }
  return {};
}

}  // namespace quillary::server

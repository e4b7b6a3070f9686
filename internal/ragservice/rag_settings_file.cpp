/*
 * Keeps the retrieval service's settings.json in step with local and relay settings.
 * mutateRAGSettings reads the file, treating a missing file as an empty object, and hands the
 * rag_database object to a callback. It then writes the whole root back atomically with owner-only
 * permissions. The embedding, rerank and relay writers each make a single mutateRAGSettings call.
 * AdoptRerankDeployed only reads, unless the file has no rerank switch, in which case it writes
 * one.
 */
#include "ragservice/rag_settings_file.h"

#include <system_error>

#include <fmt/format.h>

#include "runtime/file.h"
#include "runtime/json.h"
#include "runtime/log.h"

namespace quillary::ragservice {
namespace fs = std::filesystem;
using runtime::Error;
using runtime::Json;
using runtime::kv;

namespace {

// These fixed values are written into every embedding section this file produces, from both the
// local and the relay paths.
constexpr int kMaxConcurrency = 40;
constexpr int kMaxRetries = 3;
constexpr int kBaseBackoff = 1;
// The file holds API keys.
constexpr auto kFileMode = static_cast<fs::perms>(0600);

// The named member as an object, keeping its members when it already is one.
Json& section(Json& parent, const char* name) {
  // operator[] inserts a null member when the name is missing. A non-object value, such as a
  // string, is replaced by an empty object and its old value is lost.
  Json& member = parent[name];
  if (!member.is_object()) member = Json::object();
  return member;
}

Error stepError(std::string_view step, const fs::path& path, const Error& cause) {
  // The message reads step, then path, then cause, as in "parse /x/settings.json: <cause
  // message>".
  return cause.rewrap(fmt::format("{} {}: {}", step, path.string(), cause.message()));
}

// The file as a JSON object; a missing file is an empty one.
runtime::Result<Json> readRoot(const fs::path& path) {
  // Reading is capped at kRAGSettingsMaxBytes, so an oversized file comes back as a read error.
  auto bytes = runtime::read_file(path, kRAGSettingsMaxBytes);
  if (!bytes) {
    // A missing file counts as an empty object, so the first write creates the file instead of
    // failing.
    if (bytes.error().is(runtime::kNotFoundCode)) return Json::object();
    return runtime::fail(stepError("read", path, bytes.error()));
  }
  auto root = runtime::parse_json(*bytes);
  if (!root) return runtime::fail(stepError("parse", path, root.error()));
  // A root that is an array or scalar is refused rather than overwritten, so the file stays as it
  // was.
  if (!root->is_object()) return runtime::fail(stepError("parse", path, Error("root is not a JSON object")));
  return std::move(*root);
}

}  // namespace

runtime::Result<void> mutateRAGSettings(const fs::path& path, const std::function<void(Json& ragDatabase)>& change) {
  // A bare file name has an empty parent, and directory creation is skipped. create_directories
  // does not set an error when the directory already exists.
  if (fs::path dir = path.parent_path(); !dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return runtime::fail(stepError("mkdir", dir, Error(ec.message())));
  }
  auto root = readRoot(path);
  if (!root) return runtime::fail(root.error());
  // The callback edits the rag_database member in place inside root. Every other member of the
  // file is written back unchanged.
  change(section(*root, "rag_database"));
  std::string bytes;
  try {
    // nlohmann exceptions raised while encoding become an "encode" error before anything reaches
    // disk.
    bytes = runtime::to_api_json_indented(*root);
  } catch (const nlohmann::json::exception& e) {
    return runtime::fail(stepError("encode", path, Error(e.what())));
  }
  bytes += '\n';
  // Replaced as a whole: a failed write keeps the service's old endpoints readable.
  if (auto written = runtime::write_file_atomic(path, bytes, kFileMode); !written)
    return runtime::fail(stepError("write", path, written.error()));
  return {};
}

runtime::Result<void> writeEmbeddingSettings(const fs::path& path, const std::string& key, const std::string& base,
                                             const std::string& model, std::int64_t batch) {
  // With an empty key this returns success without reading, creating or writing the file.
  if (key.empty()) return {};
  return mutateRAGSettings(path, [&](Json& rag) {
    Json& emb = section(rag, "embedding");
    emb["api_key"] = key;
    emb["base_url"] = base;
    emb["model"] = model;
    // batch_size comes from the local settings here. The relay path leaves it untouched.
    emb["batch_size"] = batch;
    emb["max_concurrency"] = kMaxConcurrency;
    emb["max_retries"] = kMaxRetries;
    emb["base_backoff"] = kBaseBackoff;
  });
}

runtime::Result<void> WriteServiceSettings(const fs::path& path, const config::Config& cfg) {
  const auto& e = cfg.embedding;
  // A failure is returned unchanged and nothing is logged. An empty key still reaches the log
  // line, because writeEmbeddingSettings reports success in that case.
  if (auto done = writeEmbeddingSettings(path, e.api_key, e.base_url, e.model, e.batch_size); !done) return done;
  runtime::logger().info("服务密钥已同步至 settings.json", {kv("path", path.string())});
  return {};
}

runtime::Result<void> WriteRerankSettings(const fs::path& path, const config::Config& cfg, const relay::RelayCreds* creds) {
  // This works on a copy, so the relay overrides below never change cfg.
  config::RerankConfig rr = cfg.rerank;
  // Credentials take over only when they name a rerank model. The token then becomes the key, and
  // the relay base becomes the URL.
  if (creds && !creds->RerankModel.empty()) {
    rr.api_key = creds->APIToken;
    rr.base_url = relay::relayAPIBase(creds->BaseURL);
    rr.model = creds->RerankModel;
  }
  auto done = mutateRAGSettings(path, [&](Json& rag) {
    Json& rerank = section(rag, "rerank");
    // The switch is written even when no key is known. The return just below skips only the
    // endpoint members.
    rerank["enabled"] = rr.enabled;
    // Without a key the service keeps whatever endpoint it already had.
    if (rr.api_key.empty()) return;
    rerank["api_key"] = rr.api_key;
    rerank["base_url"] = rr.base_url;
    rerank["model"] = rr.model;
  });
  if (!done) return done;
  runtime::logger().info("rerank 配置已同步至 settings.json", {kv("path", path.string()), kv("enabled", rr.enabled)});
  return {};
}

runtime::Result<void> AdoptRerankDeployed(const fs::path& path, config::Config& cfg) {
  auto bytes = runtime::read_file(path, kRAGSettingsMaxBytes);
  // A not-found file falls through to the default. Any other read failure is returned as a "read"
  // error.
  if (!bytes && !bytes.error().is(runtime::kNotFoundCode)) return runtime::fail(stepError("read", path, bytes.error()));
  if (bytes) {
    // Unparsable content or a member of another type falls through to the default below.
    if (auto root = runtime::parse_json(*bytes); root && root->is_object()) {
      auto rag = root->find("rag_database");
      if (rag != root->end() && rag->is_object()) {
        auto rerank = rag->find("rerank");
        if (rerank != rag->end() && rerank->is_object()) {
          auto enabled = rerank->find("enabled");
          if (enabled != rerank->end() && enabled->is_boolean()) {
            // A boolean switch found in the file is adopted into cfg, and the file is not written.
            cfg.rerank.enabled = enabled->get<bool>();
            return {};
          }
        }
      }
    }
  }
  // With no usable switch, rerank is switched on and written with cfg's own endpoint. The null
  // creds keep the relay out of it.
  cfg.rerank.enabled = true;
  return WriteRerankSettings(path, cfg, nullptr);
}

runtime::Result<void> WriteRelaySettings(const fs::path& path, const relay::RelayCreds* creds) {
  // Null creds remove the three owned sections. Erasing a key that is absent has no effect, and
  // other rag_database members stay.
  if (!creds) {
    return mutateRAGSettings(path, [](Json& rag) {
      rag.erase("embedding");
      rag.erase("rerank");
      rag.erase("ocr");
    });
  }
  const std::string base = relay::relayAPIBase(creds->BaseURL);
  return mutateRAGSettings(path, [&](Json& rag) {
    if (!creds->EmbeddingModel.empty()) {
      // batch_size is the local settings' to give; an existing one stays.
      Json& emb = section(rag, "embedding");
      emb["api_key"] = creds->APIToken;
      emb["base_url"] = base;
      emb["model"] = creds->EmbeddingModel;
      emb["max_concurrency"] = kMaxConcurrency;
      emb["max_retries"] = kMaxRetries;
      emb["base_backoff"] = kBaseBackoff;
    }
    if (!creds->RerankModel.empty()) {
      Json& rerank = section(rag, "rerank");
      // A relay rerank model always switches rerank on, whatever value was stored before.
      rerank["enabled"] = true;
      rerank["api_key"] = creds->APIToken;
      rerank["base_url"] = base;
      rerank["model"] = creds->RerankModel;
    }
    // OCR is written whenever creds are given. Its api_keys member is a one-element array holding
    // the relay token.
    Json& ocr = section(rag, "ocr");
    ocr["api_keys"] = Json::array({creds->APIToken});
    ocr["base_url"] = base;
  });
}

}  // namespace quillary::ragservice

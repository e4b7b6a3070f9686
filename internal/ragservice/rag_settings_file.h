#pragma once
// The retrieval service's settings.json: the service reads its embedding, rerank and OCR
// endpoints from the object `rag_database` there. We own only that object's `embedding`,
// `rerank` and `ocr` members; everything else in the file is the service's and is written back
// as found. Every change is a read-modify-write of the whole file. None of these lock: the shell
// runs them one after another.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "config/config.h"
#include "relay/relay.h"
#include "runtime/error.h"

namespace quillary::ragservice {

// The file is outside data: anything larger is refused rather than read.
inline constexpr std::uint64_t kRAGSettingsMaxBytes = 16ull << 20;

// Applies `change` to the `rag_database` object of the file at `path` (created when missing) and
// writes the file back sorted, indented and atomically, readable by its owner only (it holds
// keys). Errors name the step and the path: "mkdir", "read", "parse", "encode", "write"; on any
// error the old file stays as it was.
runtime::Result<void> mutateRAGSettings(const std::filesystem::path& path,
                                        const std::function<void(nlohmann::json& ragDatabase)>& change);

// The local embedding settings; an empty key leaves the file untouched.
runtime::Result<void> writeEmbeddingSettings(const std::filesystem::path& path, const std::string& key,
                                             const std::string& base, const std::string& model, std::int64_t batch);
// The settings' embedding section, logged on success.
runtime::Result<void> WriteServiceSettings(const std::filesystem::path& path, const config::Config& cfg);
// The rerank switch, and the endpoint when a key is known (the relay's when it names a rerank
// model). `creds` may be null.
runtime::Result<void> WriteRerankSettings(const std::filesystem::path& path, const config::Config& cfg,
                                          const relay::RelayCreds* creds);
// The file's rerank switch wins over the settings' at start-up (in memory only); without one in
// the file, rerank is switched on and written.
runtime::Result<void> AdoptRerankDeployed(const std::filesystem::path& path, config::Config& cfg);
// The relay's endpoints; null creds (logged out) remove our three sections.
runtime::Result<void> WriteRelaySettings(const std::filesystem::path& path, const relay::RelayCreds* creds);

}  // namespace quillary::ragservice

// While the account relay stands in for the user's own API keys, those keys are set aside in an
// owner-only file beside the session file and put back when the relay credentials go, so
// signing in never destroys keys the user typed.

#include <nlohmann/json.hpp>

#include "account/session_store.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/server.h"

namespace quillary::server {
namespace {

// Kept in the same folder as the session file, so the stash goes wherever the session store keeps
// its file.
constexpr std::string_view kStashName = "local_keys_stash.json";

// An empty string means no key held; channel keys are looked up by channel name.
struct KeyStash {
  std::map<std::string, std::string> channels;
  std::string embedding;
  std::string rerank;

  bool empty() const { return channels.empty() && embedding.empty() && rerank.empty(); }
};

// An empty path means there is nowhere to stash: either there is no session store or it has no
// path. readStash then yields an empty stash and writeStash fails, so clearLocalCredentials leaves
// the keys where they are.
std::filesystem::path stashPath(const account::SessionStore* store) {
  if (!store || store->path().empty()) return {};
  return store->path().parent_path() / kStashName;
}

// A file that is missing, unreadable, over 1 MiB (1 << 20 bytes), unparsable or not an object
// reads as an empty stash. A channel whose key is not a string is skipped.
KeyStash readStash(const std::filesystem::path& path) {
  KeyStash stash;
  if (path.empty()) return stash;
  auto data = runtime::read_file(path, 1 << 20);
  if (!data) return stash;
  auto j = runtime::parse_json(*data);
  if (!j || !j->is_object()) return stash;
  if (auto ch = j->find("channels"); ch != j->end() && ch->is_object()) {
    for (const auto& [name, key] : ch->items()) {
      if (key.is_string()) stash.channels[name] = key.get<std::string>();
    }
  }
  stash.embedding = runtime::value_or<std::string>(*j, "embedding", "");
  stash.rerank = runtime::value_or<std::string>(*j, "rerank", "");
  return stash;
}

// The folder is created first and that error is ignored, so a real failure shows up from
// write_file_atomic instead. All three parts are written, even empty ones, and the file is
// readable and writable only by its owner.
runtime::Result<void> writeStash(const std::filesystem::path& path, const KeyStash& stash) {
  if (path.empty()) return runtime::fail("no folder for the key stash");
  nlohmann::json j{{"channels", stash.channels}, {"embedding", stash.embedding}, {"rerank", stash.rerank}};
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return runtime::write_file_atomic(path, j.dump(),
                                    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace

// Merges into the existing stash rather than replacing it, so keys stashed earlier survive. A
// current key overwrites the stashed key of the same channel name. Example: stash {a: k1} with
// channel a holding k2 and channel b empty gives {a: k2}.
void Server::clearLocalCredentials() {
  std::lock_guard lock(configMu_);
  auto path = stashPath(cloudSession_.get());
  KeyStash stash = readStash(path);
  bool any = false;
  for (const auto& ch : cfg_->llm.channels) {
    if (!ch.api_key.empty()) stash.channels[ch.name] = ch.api_key, any = true;
  }
  if (!cfg_->embedding.api_key.empty()) stash.embedding = cfg_->embedding.api_key, any = true;
  if (!cfg_->rerank.api_key.empty()) stash.rerank = cfg_->rerank.api_key, any = true;
  // With nothing to set aside, the stash file is neither written nor touched.
  if (!any) return;
  // Without a safe copy the keys stay where they are.
  if (auto r = writeStash(path, stash); !r) {
    runtime::logger().warn("本地凭据暂存失败,保留本地凭据", {runtime::kv("err", r.error())});
    return;
  }
  // The keys are cleared only after the stash is on disk.
  for (auto& ch : cfg_->llm.channels) ch.api_key.clear();
  cfg_->embedding.api_key.clear();
  cfg_->rerank.api_key.clear();
  // Without a source file the config lives in memory only. When a save fails, the failure is
  // logged and the in-memory keys stay cleared.
  if (cfg_->SourcePath().empty()) return;
  if (auto r = config::Save(*cfg_); !r) {
    runtime::logger().warn("清理本地残留凭据失败(不影响内存态凭据)", {runtime::kv("err", r.error())});
  }
}

void Server::restoreLocalCredentials() {
  std::lock_guard lock(configMu_);
  auto path = stashPath(cloudSession_.get());
  KeyStash stash = readStash(path);
  // An empty or missing stash leaves the config untouched.
  if (stash.empty()) return;
  // A key the user entered while signed in is newer than the stashed one.
  for (auto& ch : cfg_->llm.channels) {
    // A stashed channel with no configured channel of that name is not carried over.
    if (auto it = stash.channels.find(ch.name); it != stash.channels.end() && ch.api_key.empty()) ch.api_key = it->second;
  }
  // Copying an empty stashed value into an empty key changes nothing.
  if (cfg_->embedding.api_key.empty()) cfg_->embedding.api_key = stash.embedding;
  if (cfg_->rerank.api_key.empty()) cfg_->rerank.api_key = stash.rerank;
  if (!cfg_->SourcePath().empty()) {
    if (auto r = config::Save(*cfg_); !r) {
      runtime::logger().warn("恢复本地凭据落盘失败(内存态已恢复)", {runtime::kv("err", r.error())});
      // When the save fails, the stash file is kept, so the keys still have a copy on disk.
      return;
    }
  }
  // The error_code overload is used, so a failure to remove the file is ignored.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace quillary::server

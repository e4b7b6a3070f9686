#include "cmd/quillary/settings_recovery.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "runtime/file.h"
#include "runtime/log.h"
#include "statepath/statepath.h"

namespace quillary::cmd {

using runtime::kv;

std::optional<RecoveredSettings> recoverWithSeed(const std::string& path, const std::string& seed,
                                                 std::chrono::system_clock::time_point now, const runtime::Error& why) {
  const auto& log = runtime::logger();
  std::string kept = runtime::kept_invalid_name(path, now);
  std::error_code ec;
  // Never over an earlier kept file: each recovery keeps its own.
  if (std::filesystem::exists(kept, ec)) {
    log.warn("坏配置改名失败,放弃自愈", {kv("path", path), kv("err", "file exists: " + kept)});
    return std::nullopt;
  }
  // The kept copy may hold API keys: owner-only before it appears under its new name. A file
  // we may not change keeps its mode; keeping it matters more.
  (void)::chmod(path.c_str(), 0600);
  std::filesystem::rename(path, kept, ec);
  if (ec) {
    log.warn("坏配置改名失败,放弃自愈", {kv("path", path), kv("err", ec.message())});
    return std::nullopt;
  }
  log.warn("旧配置不被当前版本接受,已改名保全", {kv("from", path), kv("to", kept), kv("err", why)});
  if (auto copied = statepath::SeedFile(path, seed); !copied) {
    log.warn("配置种子自播失败", {kv("err", copied.error())});
    return std::nullopt;
  }
  auto loaded = config::Load(path);
  if (!loaded) {
    log.error("种子配置加载仍失败", {kv("path", path), kv("err", loaded.error())});
    return std::nullopt;
  }
  log.info("已回退随包种子配置继续启动", {kv("path", path)});
  std::string notice = fmt::format("配置文件 {} 未被接受({}),已改名为 {},现用随包默认配置", path, why.message(), kept);
  return RecoveredSettings{std::move(*loaded), std::move(notice)};
}

}  // namespace quillary::cmd

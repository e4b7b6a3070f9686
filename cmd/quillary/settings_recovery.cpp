#include "cmd/quillary/settings_recovery.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "runtime/log.h"
#include "statepath/statepath.h"

namespace quillary::cmd {

using runtime::kv;

std::string keptSettingsName(const std::string& path, std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("{}.invalid-{:04}{:02}{:02}-{:02}{:02}{:02}", path, local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<RecoveredSettings> recoverWithSeed(const std::string& path, const std::string& seed,
                                                 std::chrono::system_clock::time_point now, const runtime::Error& why) {
  const auto& log = runtime::logger();
  std::string kept = keptSettingsName(path, now);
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

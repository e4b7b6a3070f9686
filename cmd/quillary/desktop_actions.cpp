/*
 * Desktop menu actions: opening the logs folder under the state root, starting the office program,
 * and clearing its add-in cache. Each has an overload that takes its dependencies (opener,
 * starter, process root, config folder) and a plain one that passes the platform's. Failures
 * become errors whose message puts a local text before the cause's message.
 */
#include "cmd/quillary/desktop_actions.h"

#include "platform/open_folder.h"
#include "platform/user_config.h"
#include "platform/wps_office.h"
#include "statepath/statepath.h"

namespace quillary::cmd {
namespace fs = std::filesystem;

namespace {
constexpr const char* kWpsAddinName = "Solvantis";
}  // namespace

runtime::Result<void> openLogsDir(const fs::path& state_root,
                                  const std::function<runtime::Result<void>(const fs::path&)>& open) {
  if (state_root.empty()) return runtime::fail("状态根未定义");
  std::error_code ec;
  // An absolute path cannot be mistaken for an option of the opener.
  fs::path logs = fs::absolute(state_root / "logs", ec);
  // If making the path absolute fails, the joined path is used as it is.
  if (ec) logs = state_root / "logs";
  if (auto started = open(logs); !started) {
    return runtime::fail(started.error().rewrap("打开日志位置失败: " + started.error().message()));
  }
  return {};
}

runtime::Result<void> openLogsDir() { return openLogsDir(statepath::StateRoot(), platform::openFolder); }

runtime::Result<void> openWps(const std::function<runtime::Result<void>()>& start) {
  auto started = start();
  if (started) return {};
  // The not-available case gets its own message instead of the wrapped cause.
  if (started.error().is(platform::kWpsNotAvailable)) return runtime::fail("未找到 WPS 安装(App Paths 无 wps.exe)");
  return runtime::fail(started.error().rewrap("启动 WPS 失败: " + started.error().message()));
}

runtime::Result<void> openWps() { return openWps(platform::StartWps); }

std::pair<wps::Cleaned, std::optional<runtime::Error>> cleanWpsCache(const fs::path& proc_root,
                                                                     const runtime::Result<fs::path>& config_dir) {
  // A process list that cannot be read may hide a running WPS, whose files must not go.
  auto running = platform::WpsRunning(proc_root);
  if (!running) return {{}, running.error().rewrap("无法确认 WPS 是否在运行,未清理: " + running.error().message())};
  // A running instance gives a coded error, so callers can tell it apart from a failure.
  if (*running) {
    return {{}, runtime::Error::coded(std::string(wps::kWpsRunningCode), std::string(wps::kWpsRunningText))};
  }
  // The config folder is checked only after the process check, so its error is reported only when
  // nothing is running.
  if (!config_dir) return {{}, config_dir.error().rewrap("定位用户配置目录失败: " + config_dir.error().message())};
  const fs::path wpsDir = *config_dir / "kingsoft" / "wps";
  // The two cache folders are built under the user config folder and passed as strings, with the
  // add-in name, to wps::Clean, whose result and error are returned as they are.
  return wps::Clean((wpsDir / "jsaddons").string(), (wpsDir / "addons" / "data").string(), kWpsAddinName);
}

std::pair<wps::Cleaned, std::optional<runtime::Error>> cleanWpsCache() {
  // The running check looks for processes under /proc.
  return cleanWpsCache("/proc", platform::userConfigDir());
}

}  // namespace quillary::cmd

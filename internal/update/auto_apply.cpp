// Automatic installation of the retrieval-service, web and tuning lines once staged.

#include <fmt/format.h>

#include "runtime/digest.h"
#include "runtime/file.h"
#include "runtime/log.h"
#include "update/manager.h"
#include "update/version.h"

namespace quillary::update {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runtime::kv;

namespace {

// A prompt of exactly this many bytes is accepted; one byte more is refused.
constexpr std::uint64_t kMaxTuningBytes = 524288;

// Tests replace the wait through hooks.Sleep; otherwise it waits on ctx, which returns early when
// the context ends.
void sleepFor(const runtime::Context& ctx, const AutoApplyHooks& hooks, std::chrono::nanoseconds d) {
  if (hooks.Sleep) {
    hooks.Sleep(d);
  } else {
    ctx.wait_for(d);
  }
}

// Without a CanApply hook, installation may always proceed.
bool canApply(const AutoApplyHooks& hooks) { return !hooks.CanApply || hooks.CanApply(); }

// Removes the failed new folder and renames the kept old one back. If the removal fails, the old
// folder is left where it is; either failure is only logged.
void rollbackRag(const fs::path& live, const fs::path& old) {
  std::error_code ec;
  fs::remove_all(live, ec);
  if (ec) {
    runtime::logger().error("update: rag 回退删坏包失败", {kv("err", ec.message())});
    return;
  }
  fs::rename(old, live, ec);
  if (ec) runtime::logger().error("update: rag 回退归位失败", {kv("err", ec.message())});
}

}  // namespace

// The common failure exit. It reports err to OnError, releases the lock when release is true, and
// returns err as the unexpected value.
std::unexpected<runtime::Error> Manager::fail(const AutoApplyHooks& hooks, runtime::Error err, bool release) {
  if (hooks.OnError) hooks.OnError(err);
  if (release) unlock();
  return runtime::fail(std::move(err));
}

// Yields an error, an empty optional when this version is already applied (lock not taken), or the
// staging folder with the lock held. In the last case the caller must unlock on every path.
runtime::Result<std::optional<Manager::Prepared>> Manager::prepareAutoApply(
    const runtime::Context& ctx, std::string_view line, const std::string& version, const std::string& minApp,
    std::string_view marker, const AutoApplyHooks& hooks) {
  if (version.empty()) return fail(hooks, runtime::Error(fmt::format("update: {} 自动应用缺版本号", line)), false);
  if (appliedVer(line) == version) return std::optional<Prepared>();
  // The compatibility gate: min_app v1.1.0 against a running v1.0.0 is refused until the program
  // itself is updated.
  if (versionGreater(minApp, Current)) {
    runtime::logger().warn("update: 兼容门拦截,热更延后", {kv("line", line), kv("min_app", minApp), kv("current", Current)});
    return fail(hooks,
                runtime::Error(fmt::format("update: {} 清单 min_app={} 高于当前运行版本 {},待主程序升级后自动生效", line,
                                           minApp, Current)),
                false);
  }
  fs::path staged = stagingDir(line);
  std::error_code ec;
  if (!fs::exists(staged / marker, ec)) {
    return fail(hooks, runtime::Error(fmt::format("update: {} staging 未就绪: {}: no such file", line, (staged / marker).string())),
                false);
  }
  // First waits without the lock while CanApply refuses, checking every 30 s, so the lock is not
  // held while an import runs.
  while (!canApply(hooks)) {
    // Cancellation returns the context's error directly, without OnError.
    if (auto err = ctx.err()) return runtime::fail(*err);
    sleepFor(ctx, hooks, 30s);
  }
  // Then takes the lock and rechecks CanApply, since an import may have started in between. A busy
  // lock is retried every 10 s.
  while (true) {
    if (auto err = ctx.err()) return runtime::fail(*err);
    if (tryLock()) {
      if (canApply(hooks)) break;
      unlock();
      sleepFor(ctx, hooks, 30s);
    } else {
      sleepFor(ctx, hooks, 10s);
    }
  }
  return std::optional<Prepared>(Prepared{staged});
}

runtime::Result<void> Manager::ApplyRagAuto(const runtime::Context& ctx, const std::string& version, AutoApplyHooks hooks) {
  // The service must be stopped, restarted and probed around the swap, so all three hooks are
  // required.
  if (!hooks.Hold || !hooks.Resume || !hooks.Healthy) {
    return fail(hooks, runtime::Error("update: rag 自动应用缺少 Hold/Resume/Healthy"), false);
  }
  auto prepared = prepareAutoApply(ctx, "rag", version, "", kRagExe, hooks);
  if (!prepared) return runtime::fail(prepared.error());
  if (!*prepared) return {};
  fs::path live = AppDir / "rag";
  fs::path old = AppDir / "rag.old";
  std::error_code ec;
  fs::remove_all(old, ec);
  hooks.Hold();
  if (auto r = swapDir(live, old, (*prepared)->staged); !r) {
    // After a failed swap the service is restarted from whatever folder is now live, to keep it
    // available where possible.
    if (auto again = hooks.Resume(); !again) {
      runtime::logger().error("update: rag 换目录失败且重拉失败,检索/导入不可用,重启应用可重试", {kv("err", again.error())});
    }
    return fail(hooks, r.error().rewrap("update: rag 目录更换失败: " + r.error().message()), true);
  }
  if (auto r = hooks.Resume(); !r) {
    rollbackRag(live, old);
    if (auto again = hooks.Resume(); !again) {
      runtime::logger().error("update: rag 重拉失败且回退重拉失败,检索/导入不可用,重启应用可重试", {kv("err", again.error())});
    }
    return fail(hooks, r.error().rewrap("update: rag 重拉失败(已回退旧版): " + r.error().message()), true);
  }
  bool healthy = false;
  // Up to 60 probes with 2 s between them, 59 waits in all. An ended context stops early and
  // counts as unhealthy.
  for (int probe = 1; probe <= 60; ++probe) {
    if (hooks.Healthy()) {
      healthy = true;
      break;
    }
    if (ctx.done() || probe == 60) break;
    sleepFor(ctx, hooks, 2s);
  }
  if (!healthy) {
    // Stops the unhealthy service again before rolling its folder back.
    hooks.Hold();
    rollbackRag(live, old);
    if (auto again = hooks.Resume(); !again) {
      runtime::logger().error("update: rag 健康失败回退后重拉失败,检索/导入不可用,重启应用可重试", {kv("err", again.error())});
    }
    return fail(hooks, runtime::Error(fmt::format("update: rag 换版后健康检查未过(已回退旧版) version={}", version)), true);
  }
  // The version is recorded and rag.old deleted only after the new service has proved healthy.
  markApplied("rag", version);
  fs::remove_all(old, ec);
  runtime::logger().info("update: rag 自动热更完成", {kv("version", version)});
  unlock();
  return {};
}

runtime::Result<void> Manager::ApplyWebAuto(const runtime::Context& ctx, const std::string& version,
                                            const std::string& minApp, AutoApplyHooks hooks) {
  auto prepared = prepareAutoApply(ctx, "web", version, minApp, kWebMarker, hooks);
  if (!prepared) return runtime::fail(prepared.error());
  if (!*prepared) return {};
  std::error_code ec;
  // The web folder is swapped without stopping anything and gets no health check.
  fs::remove_all(AppDir / "web.old", ec);
  if (auto r = swapDir(AppDir / "web", AppDir / "web.old", (*prepared)->staged); !r) {
    return fail(hooks, r.error().rewrap("update: web 目录更换失败: " + r.error().message()), true);
  }
  markApplied("web", version);
  fs::remove_all(AppDir / "web.old", ec);
  runtime::logger().info("update: web 自动热更完成", {kv("version", version)});
  unlock();
  return {};
}

// Requires the prompt to exist, be at most kMaxTuningBytes and hold more than whitespace. The size
// comes from the file before reading, so an oversized file is refused unread.
runtime::Result<void> validateTuningPrompt(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    return runtime::fail(fmt::format("update: tuning 包不合格: system_prompt.md 缺失: {}: no such file", path.string()));
  }
  auto size = fs::file_size(path, ec);
  if (!ec && size > kMaxTuningBytes) {
    return runtime::fail(fmt::format("update: tuning 包不合格: system_prompt.md {}B 超上限 {}B", size, kMaxTuningBytes));
  }
  auto text = runtime::read_file(path, kMaxTuningBytes);
  if (!text) return runtime::fail(text.error().rewrap("update: tuning 包不合格: system_prompt.md 读失败: " + text.error().message()));
  if (text->find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    return runtime::fail("update: tuning 包不合格: system_prompt.md 为空");
  }
  return {};
}

runtime::Result<void> Manager::ApplyTuningAuto(const runtime::Context& ctx, const std::string& version,
                                               AutoApplyHooks hooks) {
  auto prepared = prepareAutoApply(ctx, "tuning", version, "", kTuningFile, hooks);
  if (!prepared) return runtime::fail(prepared.error());
  if (!*prepared) return {};
  fs::path staged = (*prepared)->staged / std::string(kTuningFile);
  if (auto r = validateTuningPrompt(staged); !r) return fail(hooks, r.error(), true);

  fs::path target = tuningTarget();
  fs::path old = target.string() + ".old";
  fs::path record = StateDir / "update" / "applied-tuning.sha256";
  std::error_code ec;
  bool hadTarget = fs::exists(target, ec);
  // The prompt file is the user's too: replace it only while it still holds what the last
  // tuning installation wrote.
  if (hadTarget) {
    // The record holds the hash written by the last installation. A missing record, an unreadable
    // target or a differing hash all count as a user edit.
    auto lastWritten = runtime::read_file(record, 256);
    if (auto current = runtime::file_sha256(target); !lastWritten || !current || *lastWritten != *current) {
      runtime::logger().warn("update: tuning 目标提示词已被用户修改,保留不覆盖",
                             {kv("path", target.string()), kv("version", version)});
      // This refusal releases the lock without OnError, so a user edit is not reported as an
      // installation error.
      unlock();
      return runtime::fail(fmt::format("update: tuning 目标提示词已被用户修改,未覆盖: {}", target.string()));
    }
  }
  fs::remove(old, ec);
  if (hadTarget) {
    fs::rename(target, old, ec);
    if (ec) return fail(hooks, runtime::Error(fmt::format("update: 旧提示词留档失败: {}", ec.message())), true);
  }
  fs::create_directories(target.parent_path(), ec);
  // The hash is taken before the rename, since staged no longer exists afterward.
  std::string written = runtime::file_sha256(staged).value_or("");
  fs::rename(staged, target, ec);
  if (ec) {
    std::string renameErr = ec.message();
    // When rename fails, for instance across file systems, a copy through a tmp file is tried. If
    // that fails too, the previous prompt is renamed back.
    if (auto r = copyFileAtomic(staged, target); !r) {
      if (hadTarget) fs::rename(old, target, ec);
      return fail(hooks, runtime::Error(fmt::format("update: 新提示词就位失败(已回退): {}", renameErr)), true);
    }
  }
  markApplied("tuning", version);
  (void)runtime::write_file_atomic(record, written);
  runtime::logger().info("update: tuning 自动热更完成", {kv("version", version)});
  unlock();
  return {};
}

}  // namespace quillary::update

/*
 * Implements the session store's operations over the per-session folders. Every public call takes
 * mu_ and reads meta.json and session.jsonl afresh. The private helpers get, load and scanMetas
 * expect mu_ to be held already. Reads go through loadMeta and readMessages, are mended in memory
 * by mend_loaded, and become a Session. Changes to the record go through patch, a
 * read-modify-write that ends in writeMeta. Ids are validated before they are joined onto dir_.
 */
#include "session/manager.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "runtime/file.h"
#include "runtime/format.h"
#include "runtime/log.h"
#include "session/files.h"
#include "session/mend.h"

namespace quillary::session {

namespace {

runtime::Error invalid_id(std::string_view id) {
  return runtime::Error(fmt::format("agent: invalid session id {}", runtime::quote(id)));
}

runtime::Error session_error(std::string_view id, const runtime::Error& cause) {
  return with_cause(cause, fmt::format("agent: session {}", id));
}

// Orders newest first, with a missing time after any present one. Two missing times compare equal,
// so stable_sort keeps their prior order.
bool later(const std::optional<TimePoint>& a, const std::optional<TimePoint>& b) {
  if (!a) return false;
  return !b || *a > *b;
}

}  // namespace

SessionManager::SessionManager(SessionManagerOptions options)
    : dir_(std::move(options.dir)),
      providers_(std::move(options.providers)),
      env_(withDefaults(std::move(options.env))) {
  // A missing random source defaults to the system one, because newSessionID calls env_.random
  // unchecked.
  if (!env_.random) env_.random = system_random();
}

// Providers run each time a Session is built, so the sections reflect current state. Null
// providers and empty sections are skipped.
std::vector<prompt::Section> SessionManager::assemble() const {
  std::vector<prompt::Section> out;
  for (const auto& provider : providers_) {
    if (!provider) continue;
    prompt::Section section = provider();
    if (!section.content.empty()) out.push_back(std::move(section));
  }
  return out;
}

SessionMeta SessionManager::newMeta(std::string id, std::string_view title) const {
  SessionMeta meta;
  meta.id = std::move(id);
  meta.title = std::string(title);
  // A new record starts with created_at equal to updated_at.
  meta.created_at = meta.updated_at = env_.clock->now();
  meta.version = kMetaVersion;
  return meta;
}

runtime::Result<std::vector<SessionMeta>> SessionManager::scanMetas() const {
  std::vector<SessionMeta> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir_, ec);
  if (ec) {
    // A sessions folder that does not exist yet is an empty store, not an error.
    if (ec == std::errc::no_such_file_or_directory) return out;
    return runtime::fail(fmt::format("agent: list sessions: open {}: {}", dir_.string(), ec.message()));
  }
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Links are not followed: a session is a folder that lies in the sessions folder itself.
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a folder elsewhere is never listed. An
    // entry whose type cannot be read is skipped too.
    if (it->symlink_status(type_ec).type() != std::filesystem::file_type::directory) continue;
    names.push_back(it->path().filename().string());
  }
  if (ec) return runtime::fail(fmt::format("agent: list sessions: read {}: {}", dir_.string(), ec.message()));
  // Sorting by name gives the later stable_sort a fixed tie order: equal timestamps list by folder
  // name.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // A session whose record fails to load is left out of the listing rather than failing the
    // whole list.
    if (auto meta = loadMeta(name)) out.push_back(std::move(*meta));
  }
  return out;
}

runtime::Result<std::vector<SessionMeta>> SessionManager::List() {
  std::lock_guard lock(mu_);
  auto all = scanMetas();
  if (!all) return all;
  std::vector<SessionMeta> out;
  for (auto& meta : *all) {
    if (!meta.archived_at) out.push_back(std::move(meta));
  }
  std::stable_sort(out.begin(), out.end(), [](const SessionMeta& a, const SessionMeta& b) {
    // Pinned sessions come first; within each group the latest updated_at comes first, and
    // sessions with no updated_at go last.
    if (a.pinned != b.pinned) return a.pinned;
    return later(a.updated_at, b.updated_at);
  });
  return out;
}

runtime::Result<std::vector<SessionMeta>> SessionManager::ListArchived() {
  std::lock_guard lock(mu_);
  auto all = scanMetas();
  if (!all) return all;
  std::vector<SessionMeta> out;
  for (auto& meta : *all) {
    if (meta.archived_at) out.push_back(std::move(meta));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SessionMeta& a, const SessionMeta& b) { return later(a.archived_at, b.archived_at); });
  return out;
}

// Callers must hold mu_. A record that cannot load is wrapped as "agent: session <id>: <cause>".
runtime::Result<std::shared_ptr<Session>> SessionManager::get(std::string_view id) const {
  auto meta = loadMeta(id);
  if (!meta) return std::unexpected(session_error(id, meta.error()));
  return load(id, std::move(*meta));
}

runtime::Result<std::shared_ptr<Session>> SessionManager::load(std::string_view id, SessionMeta meta) const {
  auto log = readMessages(id);
  if (!log) return std::unexpected(session_error(id, log.error()));
  const auto& logger = runtime::logger();
  const auto session_id = runtime::kv("session_id", std::string(id));
  // Each skipped log line is reported but left in the file, so the log is never rewritten on read.
  for (const auto& skipped : log->skipped) {
    logger.warn("session log: skipped a record that does not decode, left in the file",
                {session_id, runtime::kv("line", skipped.line), runtime::kv("err", skipped.reason)});
  }
  // skipped may hold only some of the skipped records; the rest are reported as a single count.
  if (log->skipped_count > log->skipped.size()) {
    logger.warn("session log: more records skipped",
                {session_id, runtime::kv("count", log->skipped_count - log->skipped.size())});
  }
  // mend_loaded adjusts meta and the messages in place. The warnings below report the values after
  // mending, such as the new active leaf and lane leaves.
  auto mended = mend_loaded(meta, log->messages);
  if (mended.reattached > 0) {
    logger.warn("session: records whose parent is gone hang from the record before them",
                {session_id, runtime::kv("count", mended.reattached), runtime::kv("first", mended.first_reattached)});
  }
  if (mended.active_leaf_was) {
    logger.warn("session: active leaf moved to the newest stored record",
                {session_id, runtime::kv("was", *mended.active_leaf_was), runtime::kv("now", meta.active_leaf_id)});
  }
  for (const auto& name : mended.moved_lanes) {
    logger.warn("session: lane leaf named no record, moved",
                {session_id, runtime::kv("lane", name), runtime::kv("now", meta.lanes[name].leaf)});
  }
  // disk_meta=true and the log mark tell the Session its record exists on disk and where the log
  // stood when it was read.
  return std::make_shared<Session>(std::move(meta), std::move(log->messages), assemble(), env_,
                                   /*disk_meta=*/true, log->mark);
}

runtime::Result<std::shared_ptr<Session>> SessionManager::Create(std::string_view title) {
  std::lock_guard lock(mu_);
  auto id = newSessionID(*env_.clock, env_.random);
  if (!id) return std::unexpected(with_cause(id.error(), "agent: gen session id"));
  // Nothing is written here: the folder and meta.json first appear when the session is saved.
  return std::make_shared<Session>(newMeta(std::move(*id), title), std::vector<provider::Message>{}, assemble(),
                                   env_);
}

runtime::Result<std::shared_ptr<Session>> SessionManager::Get(std::string_view id) {
  // The id is checked before any path is built from it, so a bad id never touches the file system.
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  std::lock_guard lock(mu_);
  return get(id);
}

runtime::Result<std::shared_ptr<Session>> SessionManager::GetOrCreate(std::string_view id, std::string_view title) {
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  std::lock_guard lock(mu_);
  auto meta = loadMeta(id);
  if (meta) return load(id, std::move(*meta));
  // Only a missing record makes a new session. One that exists but cannot be reached may still be
  // intact (a transient failure): replacing it would lose title, pin and leaf.
  if (!meta.error().is(runtime::kNotFoundCode)) return std::unexpected(session_error(id, meta.error()));
  SessionMeta fresh = newMeta(std::string(id), title);
  // The folder must exist before writeMeta can place meta.json inside it.
  if (auto ok = make_dirs(dir_ / id); !ok) {
    return std::unexpected(with_cause(ok.error(), fmt::format("agent: create session {}", id))
                               .with_code(std::string(kWriteFailedCode)));
  }
  if (auto ok = writeMeta(id, fresh); !ok) return std::unexpected(ok.error());
  return std::make_shared<Session>(std::move(fresh), std::vector<provider::Message>{}, assemble(), env_,
                                   /*disk_meta=*/true);
}

runtime::Result<ExportedSession> SessionManager::Export(std::string_view id) {
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  std::lock_guard lock(mu_);
  ExportedSession out;
  // meta.json is read up to 1 << 20 bytes (1 MiB). Its absence is an error, unlike a missing log.
  auto meta = runtime::read_file(metaPath(id), 1 << 20);
  if (!meta) return std::unexpected(with_cause(meta.error(), fmt::format("agent: export session {}", id)));
  out.meta = std::move(*meta);
  auto messages = runtime::read_file(messagesPath(id), kMaxLogBytes);
  if (messages) {
    out.messages = std::move(*messages);
  } else if (!messages.error().is(runtime::kNotFoundCode)) {
    return std::unexpected(with_cause(messages.error(), fmt::format("agent: export session {}", id)));
  }
  return out;
}

runtime::Result<SessionMeta> SessionManager::SetBranch(std::string_view id, std::string_view leaf) {
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  std::lock_guard lock(mu_);
  auto meta = loadMeta(id);
  if (!meta) return std::unexpected(session_error(id, meta.error()));
  auto log = readMessages(id);
  if (!log) return std::unexpected(session_error(id, log.error()));
  // An empty leaf never matches. The whole log is read, so any decodable stored message can become
  // the leaf, not only one already on the active branch.
  bool found = !leaf.empty() && std::any_of(log->messages.begin(), log->messages.end(),
                                            [&](const provider::Message& m) { return m.id == leaf; });
  if (!found) return runtime::fail(fmt::format("agent: session {}: leaf {} not found", id, runtime::quote(leaf)));
  meta->active_leaf_id = std::string(leaf);
  if (auto ok = writeMeta(id, *meta); !ok) return std::unexpected(ok.error());
  return meta;
}

template <class Change>
runtime::Result<SessionMeta> SessionManager::patch(std::string_view id, Change change) {
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  std::lock_guard lock(mu_);
  auto meta = loadMeta(id);
  if (!meta) return std::unexpected(session_error(id, meta.error()));
  change(*meta);
  if (auto ok = writeMeta(id, *meta); !ok) return std::unexpected(ok.error());
  return meta;
}

runtime::Result<SessionMeta> SessionManager::PatchTitle(std::string_view id, std::string_view title) {
  return patch(id, [&](SessionMeta& m) {
    m.title = std::string(title);
    // Only a title change moves updated_at; pinning, archiving and model changes leave a session's
    // place in List unchanged.
    m.updated_at = env_.clock->now();
  });
}

runtime::Result<SessionMeta> SessionManager::PatchModel(std::string_view id, std::string_view model,
                                                        std::string_view channel, std::string_view effort) {
  return patch(id, [&](SessionMeta& m) {
    m.model = std::string(model);
    m.channel = std::string(channel);
    m.effort = std::string(effort);
  });
}

runtime::Result<SessionMeta> SessionManager::Pin(std::string_view id, bool pinned) {
  return patch(id, [&](SessionMeta& m) { m.pinned = pinned; });
}

runtime::Result<SessionMeta> SessionManager::Archive(std::string_view id, bool archived) {
  return patch(id, [&](SessionMeta& m) {
    if (archived) {
      // Archiving stamps the current time, which orders ListArchived; unarchiving clears it so the
      // session shows in List again.
      m.archived_at = env_.clock->now();
    } else {
      m.archived_at.reset();
    }
  });
}

EmptyArchivedResult SessionManager::EmptyArchived() {
  std::lock_guard lock(mu_);
  EmptyArchivedResult out;
  auto all = scanMetas();
  if (!all) {
    out.error = all.error();
    return out;
  }
  for (const auto& meta : *all) {
    // meta.id is validated again before it is joined onto dir_, so only a plain folder directly
    // inside the sessions folder can be removed.
    if (!meta.archived_at || !valid_session_id(meta.id)) continue;
    std::error_code ec;
    std::filesystem::remove_all(dir_ / meta.id, ec);
    if (ec) {
      out.error = with_cause(runtime::os_error("remove", dir_ / meta.id, ec.value()),
                             fmt::format("agent: empty archived {}", meta.id))
                      .with_code(std::string(kWriteFailedCode));
      // The run stops at the first failure; removed counts only the folders deleted before it.
      return out;
    }
    ++out.removed;
  }
  return out;
}

runtime::Result<void> SessionManager::Delete(std::string_view id) {
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  std::lock_guard lock(mu_);
  std::error_code ec;
  std::filesystem::remove_all(dir_ / id, ec);
  // remove_all on a missing folder is treated as success, so deleting twice does not fail.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return runtime::fail(with_cause(runtime::os_error("remove", dir_ / id, ec.value()),
                                    fmt::format("agent: delete session {}", id))
                             .with_code(std::string(kWriteFailedCode)));
  }
  return {};
}

}  // namespace quillary::session

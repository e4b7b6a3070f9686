// The two write paths of the store (appending messages, saving a session), the reads of one
// session's files, and its record rebuilt when damage made it unreadable.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "runtime/file.h"
#include "runtime/format.h"
#include "runtime/log.h"
#include "session/files.h"
#include "session/manager.h"
#include "session/rebuild.h"

namespace quillary::session {

using provider::Message;

namespace {

// A record is a few hundred bytes; anything near this is not one of ours.
constexpr std::uint64_t kMaxMetaBytes = 1 << 20;

constexpr std::string_view kDamagedCode = "session_meta_damaged";

runtime::Error invalid_id(std::string_view id) {
  return runtime::Error(fmt::format("agent: invalid session id {}", runtime::quote(id)));
}

// What the bytes of a record were spoiled by, as opposed to a file that could not be reached
// (missing, not allowed, too many open files) and may well be intact.
bool is_damage(const runtime::Error& error) {
  return error.is(kDamagedCode) || error.is(runtime::kTooLargeCode) || runtime::system_errno(error) == EIO;
}

// A write that failed, recognisable as such, with the failure's own codes still reachable.
runtime::Error write_failed(const runtime::Error& error) {
  return error.rewrap(error.message()).with_code(std::string(kWriteFailedCode));
}

TimePoint modified_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                     std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::filesystem::path SessionManager::metaPath(std::string_view id) const { return dir_ / id / "meta.json"; }

std::filesystem::path SessionManager::messagesPath(std::string_view id) const {
  return dir_ / id / "session.jsonl";
}

runtime::Result<SessionMeta> SessionManager::loadMeta(std::string_view id) const {
  auto text = runtime::read_file(metaPath(id), kMaxMetaBytes);
  auto meta = text ? parse_meta(*text) : std::unexpected(text.error());
  if (!meta) {
    runtime::Error error = text ? meta.error().with_code(std::string(kDamagedCode)) : meta.error();
    if (is_damage(error) && valid_session_id(id)) return rebuildMeta(id, error);
    return std::unexpected(error);
  }
  // The folder is the session: a record copied from elsewhere must not send writes or file
  // lookups to the folder its own id names.
  if (meta->id != id) {
    runtime::logger().warn("session record names another id", {runtime::kv("folder", std::string(id)),
                                                                 runtime::kv("id", meta->id)});
    meta->id = std::string(id);
  }
  return meta;
}

runtime::Result<SessionMeta> SessionManager::rebuildMeta(std::string_view id, const runtime::Error& damage) const {
  const auto path = metaPath(id);
  auto log = readMessages(id);
  auto failed = [&](const runtime::Error& why) {
    runtime::logger().warn("session record unreadable and not rebuilt",
                           {runtime::kv("session_id", std::string(id)), runtime::kv("damage", damage),
                            runtime::kv("err", why)});
    return std::unexpected(with_cause(why, fmt::format("{} (record unreadable, not rebuilt)", damage.message())));
  };
  if (!log) return failed(log.error());
  auto file_time = modified_at(log->mark ? messagesPath(id) : path);
  SessionMeta meta = rebuiltMeta(std::string(id), log->messages, file_time, env_.strip_selected_papers);
  std::string kept = runtime::kept_invalid_name(path, env_.clock->now());
  if (auto ok = replace_keeping(path, kept, marshal_meta(meta)); !ok) return failed(ok.error());
  runtime::logger().warn("session record unreadable: rebuilt from its messages, the damaged file kept",
                         {runtime::kv("session_id", std::string(id)), runtime::kv("kept", kept),
                          runtime::kv("messages", log->messages.size()), runtime::kv("err", damage)});
  return meta;
}

runtime::Result<void> SessionManager::writeMeta(std::string_view id, const SessionMeta& meta) const {
  auto ok = runtime::write_file_atomic(metaPath(id), marshal_meta(meta),
                                       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (!ok) return std::unexpected(write_failed(ok.error()));
  return ok;
}

runtime::Result<LoadedLog> SessionManager::readMessages(std::string_view id) const {
  return read_log(messagesPath(id));
}

runtime::Result<LogMark> SessionManager::appendLocked(std::string_view id, std::span<Message> messages,
                                                      const std::optional<KnownEntries>& known) {
  auto failed = [&](const runtime::Error& cause) {
    return std::unexpected(write_failed(with_cause(cause, fmt::format("agent: append session {}", id))));
  };
  if (auto ok = make_dirs(dir_ / id); !ok) return failed(ok.error());
  auto mark = append_log(messagesPath(id), messages, known, [this] { return newEntryID(env_.random); });
  if (!mark) {
    if (mark.error().is(kDanglingParentCode)) {
      return runtime::fail(runtime::Error::coded(
          std::string(kWriteFailedCode), fmt::format("agent: append session {}: parent {} not found (dangling parent)",
                                                     id, runtime::quote(mark.error().message()))));
    }
    return failed(mark.error());
  }
  return mark;
}

runtime::Result<void> SessionManager::AppendMessages(std::string_view id, std::vector<Message>& messages) {
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  if (messages.empty()) return {};
  std::lock_guard lock(mu_);
  auto mark = appendLocked(id, messages, std::nullopt);
  if (!mark) return std::unexpected(mark.error());
  return {};
}

runtime::Result<void> SessionManager::Save(Session& session) {
  // What the save needs is copied under the session's mutex and written back under it afterwards;
  // the files are handled under the manager's mutex alone.
  SessionMeta meta;
  std::vector<Message> fresh;
  std::vector<std::string> stored_ids;
  std::string last_stored_id;
  size_t persisted = 0;
  size_t count = 0;
  bool disk_meta = false;
  bool rewound = false;
  std::optional<LogMark> mark;
  {
    std::lock_guard lock(session.mu_);
    meta = session.meta_;
    persisted = session.persisted_;
    count = session.messages_.size();
    disk_meta = session.disk_meta_;
    rewound = session.leaf_rewound_;
    mark = session.mark_;
    if (persisted <= count) {
      const auto& all = session.messages_;
      fresh.assign(all.begin() + static_cast<std::ptrdiff_t>(persisted), all.end());
      // The stored messages the new ones hang from: known to be in the file up to the mark, so
      // the append need not look for them. Usually one, found near the end.
      for (size_t i = persisted; i < count; ++i) {
        const std::string& parent = all[i].parent_id;
        if (parent.empty()) continue;
        bool is_new = std::any_of(all.begin() + static_cast<std::ptrdiff_t>(persisted),
                                  all.begin() + static_cast<std::ptrdiff_t>(i),
                                  [&](const Message& m) { return m.id == parent; });
        if (is_new || std::find(stored_ids.begin(), stored_ids.end(), parent) != stored_ids.end()) continue;
        for (size_t j = persisted; j-- > 0;) {
          if (all[j].id == parent) {
            stored_ids.push_back(parent);
            break;
          }
        }
      }
      for (size_t j = persisted; j-- > 0 && last_stored_id.empty();) last_stored_id = all[j].id;
    }
  }
  const std::string id = meta.id;
  if (!valid_session_id(id)) return std::unexpected(invalid_id(id));
  if (persisted > count) {
    return runtime::fail(fmt::format("agent: save session {}: persisted {} > in-memory {}", id, persisted, count));
  }

  bool appended = false;
  runtime::Result<void> status;
  {
    std::lock_guard lock(mu_);
    // Held across the whole save, so a deletion cannot slip in between the messages and the
    // record and leave a folder with messages but no record.
    if (disk_meta) {
      auto stored = loadMeta(id);
      if (!stored && stored.error().is(runtime::kNotFoundCode)) return {};  // deleted meanwhile: write nothing
      if (!stored) return std::unexpected(with_cause(stored.error(), fmt::format("agent: save session {}", id)));
    }
    if (!fresh.empty()) {
      std::optional<KnownEntries> known;
      if (mark) known = KnownEntries{*mark, stored_ids};
      auto appended_mark = appendLocked(id, fresh, known);
      if (!appended_mark) {
        status = std::unexpected(appended_mark.error());
      } else {
        mark = *appended_mark;
        appended = true;
      }
    } else {
      appended = true;
    }
    if (appended) {
      std::string leaf = meta.active_leaf_id;
      if (leaf.empty() && !rewound) {
        for (auto it = fresh.rbegin(); it != fresh.rend() && leaf.empty(); ++it) leaf = it->id;
        if (leaf.empty()) leaf = last_stored_id;
      }
      meta.version = kMetaVersion;
      meta.active_leaf_id = leaf;
      meta.updated_at = env_.clock->now();
      bool write = true;
      auto disk = loadMeta(id);
      if (disk) {
        // Changed through the patch operations while the turn ran: the stored values win.
        meta.title = disk->title;
        meta.pinned = disk->pinned;
        meta.archived_at = disk->archived_at;
        meta.model = disk->model;
        meta.channel = disk->channel;
        meta.effort = disk->effort;
        disk_meta = true;
      } else if (!disk.error().is(runtime::kNotFoundCode)) {
        write = false;
        status = std::unexpected(with_cause(disk.error(), fmt::format("agent: save session {}", id)));
      } else if (disk_meta) {
        write = false;
      }
      if (write) {
        auto ok = disk_meta ? runtime::Result<void>{} : make_dirs(dir_ / id);
        if (!ok) ok = std::unexpected(write_failed(ok.error()));
        if (ok) ok = writeMeta(id, meta);
        if (ok) {
          disk_meta = true;
        } else {
          status = std::unexpected(ok.error());
        }
      }
    }
  }

  std::lock_guard lock(session.mu_);
  for (size_t i = 0; i < fresh.size() && persisted + i < session.messages_.size(); ++i) {
    session.messages_[persisted + i].id = fresh[i].id;
    session.messages_[persisted + i].kind = fresh[i].kind;
  }
  if (appended) {
    session.persisted_ = count;
    session.mark_ = mark;
    session.meta_.version = meta.version;
    session.meta_.active_leaf_id = meta.active_leaf_id;
    session.meta_.updated_at = meta.updated_at;
    session.meta_.title = meta.title;
    session.meta_.pinned = meta.pinned;
    session.meta_.archived_at = meta.archived_at;
    session.meta_.model = meta.model;
    session.meta_.channel = meta.channel;
    session.meta_.effort = meta.effort;
    session.disk_meta_ = disk_meta;
  }
  return status;
}

}  // namespace quillary::session

#pragma once
// The session store: one folder per session under the sessions folder, holding `meta.json` (the
// record, rewritten whole) and `session.jsonl` (the messages, only ever appended to).
//
// Every file operation runs under the manager's mutex, and nothing is cached: each operation
// reads the files afresh. A Session's mutex is never taken while the manager's is held.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/section.h"
#include "provider/message.h"
#include "runtime/error.h"
#include "session/meta.h"
#include "session/session.h"

namespace quillary::session {

// Every failed write of the store carries this code (test with Error::is): the change was not
// stored, for the reason its cause gives (a full disk, missing permissions).
inline constexpr std::string_view kWriteFailedCode = "session_write_failed";

struct SessionManagerOptions {
  std::filesystem::path dir;  // the sessions folder
  // Called each time a Session is made; sections with empty content are left out.
  std::vector<prompt::SectionProvider> providers;
  SessionEnv env;
};

struct EmptyArchivedResult {
  int removed = 0;
  std::optional<runtime::Error> error;  // the first failed removal, which ended the run
};

struct ExportedSession {
  std::string messages;  // bytes of session.jsonl, empty when there is none
  std::string meta;      // bytes of meta.json
};

class SessionManager {
 public:
  explicit SessionManager(SessionManagerOptions options);

  const std::filesystem::path& Dir() const { return dir_; }

  // Not archived: pinned first, then the latest `updated_at` first.
  runtime::Result<std::vector<SessionMeta>> List();
  // Archived: the latest `archived_at` first.
  runtime::Result<std::vector<SessionMeta>> ListArchived();
  // A new id and record, in memory only until its first save.
  runtime::Result<std::shared_ptr<Session>> Create(std::string_view title);
  // Loads the session, or creates it on disk when it has no `meta.json`. A record that exists
  // but cannot be read for another reason than damage (below) is an error.
  runtime::Result<std::shared_ptr<Session>> GetOrCreate(std::string_view id, std::string_view title);
  runtime::Result<std::shared_ptr<Session>> Get(std::string_view id);
  runtime::Result<ExportedSession> Export(std::string_view id);
  // Makes any stored message the active leaf.
  runtime::Result<SessionMeta> SetBranch(std::string_view id, std::string_view leaf);
  runtime::Result<SessionMeta> PatchTitle(std::string_view id, std::string_view title);
  // An empty text removes that choice.
  runtime::Result<SessionMeta> PatchModel(std::string_view id, std::string_view model, std::string_view channel,
                                          std::string_view effort);
  runtime::Result<SessionMeta> Pin(std::string_view id, bool pinned);
  runtime::Result<SessionMeta> Archive(std::string_view id, bool archived);
  EmptyArchivedResult EmptyArchived();
  // A session without a folder counts as deleted.
  runtime::Result<void> Delete(std::string_view id);

  // Appends to `session.jsonl`, giving each message a default id and kind (written back into
  // `messages`) and refusing one whose parent is not stored.
  runtime::Result<void> AppendMessages(std::string_view id, std::vector<provider::Message>& messages);
  // Stores the messages added since the session was loaded, then rewrites `meta.json`, keeping
  // the title, pin, archive state and model choice changed on disk meanwhile. A session deleted
  // meanwhile is not written back; any other failure is an error.
  runtime::Result<void> Save(Session& session);

  // A damaged `meta.json` (one that does not decode, is oversized or hits an I/O error) does not
  // hide its session: the record is rebuilt from the messages and written in its place, and the
  // damaged file is kept beside it as `meta.json.invalid-<date>-<time>`. Sessions are loaded
  // with every record of `session.jsonl` that still decodes, connected again in memory.

  std::filesystem::path metaPath(std::string_view id) const;
  std::filesystem::path messagesPath(std::string_view id) const;

 private:
  runtime::Result<SessionMeta> loadMeta(std::string_view id) const;
  runtime::Result<SessionMeta> rebuildMeta(std::string_view id, const runtime::Error& damage) const;
  // The session with `meta` and the messages of its log, mended where the files were damaged.
  runtime::Result<std::shared_ptr<Session>> load(std::string_view id, SessionMeta meta) const;
  runtime::Result<void> writeMeta(std::string_view id, const SessionMeta& meta) const;
  runtime::Result<LoadedLog> readMessages(std::string_view id) const;
  runtime::Result<std::vector<SessionMeta>> scanMetas() const;
  runtime::Result<std::shared_ptr<Session>> get(std::string_view id) const;
  std::vector<prompt::Section> assemble() const;
  SessionMeta newMeta(std::string id, std::string_view title) const;
  runtime::Result<LogMark> appendLocked(std::string_view id, std::span<provider::Message> messages,
                                        const std::optional<KnownEntries>& known);
  template <class Change>
  runtime::Result<SessionMeta> patch(std::string_view id, Change change);

  std::filesystem::path dir_;
  std::vector<prompt::SectionProvider> providers_;
  SessionEnv env_;
  std::mutex mu_;
};

}  // namespace quillary::session

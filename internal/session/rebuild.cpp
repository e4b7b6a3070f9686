/*
 * Rebuilds a session record from its messages alone. The title comes from the first user message
 * with its selected-papers block stripped. The times come from the first and last messages with a
 * non-zero timestamp, else both are file_time. The active leaf is the last message whose id is not
 * empty.
 */
#include "session/rebuild.h"

#include "session/title.h"

namespace quillary::session {

SessionMeta rebuiltMeta(std::string id, const std::vector<provider::Message>& messages, TimePoint file_time,
                        const std::function<std::string(const std::string&)>& strip_selected_papers) {
  SessionMeta meta;
  meta.id = std::move(id);
  meta.version = kMetaVersion;
  std::string question;
  for (const auto& m : messages) {
    if (m.role == provider::kRoleUser) {
      question = strip_selected_papers(m.content);
      break;
    }
  }
  meta.title = deriveSessionTitle(question);
  for (const auto& m : messages) {
    if (m.timestamp == TimePoint{}) continue;
    if (!meta.created_at) meta.created_at = m.timestamp;
    meta.updated_at = m.timestamp;
  }
  if (!meta.created_at) meta.created_at = meta.updated_at = file_time;
  // The loop stops once an id has been set, so trailing messages without an id are passed over.
  for (auto it = messages.rbegin(); it != messages.rend() && meta.active_leaf_id.empty(); ++it) {
    meta.active_leaf_id = it->id;
  }
  return meta;
}

}  // namespace quillary::session

#pragma once
// A session read back from damaged files: what is still whole is connected again in memory, so
// it shows and new turns hang from it. The files are not touched. Internal to the session
// package.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "provider/message.h"
#include "session/meta.h"

namespace quillary::session {

struct MendReport {
  // Records whose parent is not stored, now hanging from the record before them.
  std::size_t reattached = 0;
  std::string first_reattached;
  // The stored active leaf, when it moved.
  std::optional<std::string> active_leaf_was;
  std::vector<std::string> moved_lanes;
};

// In file order, a record whose parent is not stored (skipped or cut away) hangs from the record
// with an id before it, or is a root. An active leaf that names no record gives way to the
// newest record. Records newer than the record's last write were stored by a save cut off
// between its two writes (a crash, a full disk): the newest of them becomes the active leaf. A
// lane leaf that names no record gives way to the newest record below the lane's anchor, else to
// the newest record, when there is one.
MendReport mend_loaded(SessionMeta& meta, std::vector<provider::Message>& messages);

}  // namespace quillary::session

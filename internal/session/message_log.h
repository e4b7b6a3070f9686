#pragma once
// The `session.jsonl` file: decoding its values and appending lines to it.
//
// The file is only ever appended to, one compact message per line. A crash during an append can
// leave the final line cut short; such a line (undecodable, with no line break after it) is
// dropped on reading and cut off before the next append, so it never makes the session
// unreadable. Any other undecodable value fails the read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "provider/message.h"
#include "runtime/error.h"

namespace quillary::session {

// Largest `session.jsonl` that is read; a conversation is far smaller.
inline constexpr std::uint64_t kMaxLogBytes = 256ull << 20;

struct DecodedLog {
  std::vector<provider::Message> messages;
  // Offset just behind the last decoded value, relative to the start of the file.
  std::uint64_t end = 0;
  // Where a cut-short final line starts, when one was dropped.
  std::optional<std::uint64_t> torn_at;
};

// Decodes the values of `data`, which starts at byte `base` of the file (for offsets and errors).
// Values are separated by any white space; `null` decodes to an empty message.
runtime::Result<DecodedLog> decode_log(std::string_view data, std::uint64_t base = 0);

// Which file a session was read from and how far: lets a later append read only what was
// added since instead of the whole file.
struct LogMark {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t end = 0;

  bool operator==(const LogMark&) const = default;
};

struct LoadedLog {
  std::vector<provider::Message> messages;
  std::optional<LogMark> mark;  // absent when there is no file
};

// Reads the whole file; a missing file gives no messages. A dropped torn line is logged.
runtime::Result<LoadedLog> read_log(const std::filesystem::path& path);

// Ids that a caller knows to be in the file before `mark.end`: the parents it is about to name.
struct KnownEntries {
  LogMark mark;
  std::span<const std::string> ids;
};

// Appends `messages` (ids and kinds defaulted in place) as lines, refusing a message whose
// parent is neither stored nor appended earlier in the call. Reads only the bytes behind
// `known->mark` when the file is still the one it names, the whole file otherwise. Cuts off a
// torn final line and makes sure the first new line starts on a line of its own. Returns the
// mark after the append. Errors are returned without a prefix; a dangling parent has the code
// kDanglingParentCode and the parent id as its message.
runtime::Result<LogMark> append_log(const std::filesystem::path& path, std::span<provider::Message> messages,
                                    const std::optional<KnownEntries>& known,
                                    const std::function<std::string()>& new_id);

inline constexpr std::string_view kDanglingParentCode = "dangling_parent";

}  // namespace quillary::session

#pragma once
// The `session.jsonl` file: decoding its values and appending lines to it.
//
// The file is only ever appended to, one compact message per line. A crash during an append can
// leave the final line cut short; such a line (undecodable, with no line break after it) is
// dropped on reading and cut off before the next append, so it never makes the session
// unreadable. Any other value that does not decode (a bad sector, a stray edit) is skipped with
// the rest of its line and left in the file as it is: every whole record around it is read.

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

// How many skipped values are described one by one; the rest are only counted.
inline constexpr std::size_t kMaxSkippedDescribed = 16;

// A value that did not decode, at `offset` of the file.
struct SkippedValue {
  std::uint64_t offset = 0;
  std::string reason;
};

struct DecodedLog {
  std::vector<provider::Message> messages;
  // Offset just behind the last decoded value, relative to the start of the file.
  std::uint64_t end = 0;
  // Where a cut-short final line starts, when one was dropped.
  std::optional<std::uint64_t> torn_at;
  // The first values that did not decode, and how many did in all.
  std::vector<SkippedValue> skipped;
  std::size_t skipped_count = 0;
};

// Decodes the values of `data`, which starts at byte `base` of the file (for offsets). Values
// are separated by any white space; `null` decodes to an empty message.
DecodedLog decode_log(std::string_view data, std::uint64_t base = 0);

// Which file a session was read from and how far: lets a later append read only what was
// added since instead of the whole file.
struct LogMark {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t end = 0;

  bool operator==(const LogMark&) const = default;
};

// A record of the file that did not decode, by its line (counted from 1).
struct SkippedRecord {
  std::size_t line = 0;
  std::string reason;

  bool operator==(const SkippedRecord&) const = default;
};

struct LoadedLog {
  std::vector<provider::Message> messages;
  std::optional<LogMark> mark;  // absent when there is no file
  // The first records that did not decode, and how many did in all.
  std::vector<SkippedRecord> skipped;
  std::size_t skipped_count = 0;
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

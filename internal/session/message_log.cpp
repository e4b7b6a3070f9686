/*
 * Reads the session's JSONL message log and appends to it, using raw POSIX I/O. decode_log scans a
 * buffer value by value. It first offers each whole line to a fast decoder, then falls back to
 * value_end to find one JSON value's boundary, then to the full parser. An undecodable value is
 * skipped up to the next line break, except on a last line with no break, which is reported as
 * torn. read_log decodes the whole file once, turns skip offsets into line numbers and returns a
 * LogMark of device, inode and decoded end. append_log uses such a mark to decode only newer
 * bytes, cuts a torn tail, checks each parent id, writes one line per message and syncs before
 * returning the new mark.
 */
#include "session/message_log.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include <fmt/format.h>

#include "provider/message_json.h"
#include "runtime/file.h"
#include "runtime/log.h"
#include "runtime/unique_fd.h"
#include "session/fast_decode.h"

namespace quillary::session {
namespace {

using provider::Message;

// Values nested deeper than this are refused before the JSON parser sees them.
constexpr int kMaxDepth = 256;
// A sentinel that reuses npos. Real ends always lie within the data, so no real end can equal it.
constexpr size_t kIncomplete = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// End of the JSON value that starts at d[p], or kIncomplete when the data ends inside it or it
// nests too deeply. Only finds the boundary; the parser judges the content.
size_t value_end(std::string_view d, size_t p) {
  // Callers pass a p that points at a non-space byte inside d, so d[p] is always valid here.
  char first = d[p];
  if (first == '{' || first == '[' || first == '"') {
    // depth counts only brackets outside strings. A top-level string returns as soon as its
    // closing quote is seen at depth 0.
    int depth = 0;
    bool in_string = false;
    for (size_t i = p; i < d.size(); ++i) {
      char c = d[i];
      if (in_string) {
        if (c == '\\') {
          // Skips the escaped character, so \" does not end the string. A backslash as the last
          // byte ends the loop, and the result is kIncomplete.
          ++i;
        } else if (c == '"') {
          in_string = false;
          if (depth == 0) return i + 1;
        }
        continue;
      }
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        // Stops the scan at the first bracket past kMaxDepth, so a run of a hundred thousand [
        // never reaches the parser.
        if (++depth > kMaxDepth) return kIncomplete;
      } else if (c == '}' || c == ']') {
        // Bracket kinds are not matched here, so {] ends a value. The parser rejects such a value
        // afterwards.
        if (--depth == 0) return i + 1;
      }
    }
    return kIncomplete;
  }
  // A scalar such as true, a number, null or plain garbage runs until white space, a bracket or a
  // quote.
  size_t i = p;
  while (i < d.size() && !is_space(d[i]) && d[i] != '{' && d[i] != '[' && d[i] != '"' && d[i] != '}' &&
         d[i] != ']') {
    ++i;
  }
  return i == p ? p + 1 : i;  // a stray closing bracket is one undecodable value
}

// Tries the cheap paths first: the literal null becomes an empty Message, then the fast decoder
// runs, then the full parser. Only the full parser's error text can become a skip reason.
runtime::Result<Message> decode_value(FastMessageDecoder& fast, std::string_view text, size_t readable_after) {
  if (text == "null") return Message{};
  if (auto m = fast.decode(text, readable_after)) return std::move(*m);
  return provider::parse_message(text);
}

runtime::Result<std::string> read_range(int fd, const std::filesystem::path& path, std::uint64_t from,
                                        std::uint64_t to) {
  // An inverted range reads nothing rather than failing.
  if (to < from) return std::string();
  // The limit is checked against the range end, so a file past kMaxLogBytes fails even when only
  // its tail is asked for.
  if (to > kMaxLogBytes) return runtime::fail(fmt::format("read {}: file too large", path.string()));
  std::string out(static_cast<size_t>(to - from), '\0');
  size_t off = 0;
  while (off < out.size()) {
    // Reads at an explicit offset, so after a short read the loop resumes at from + off.
    ssize_t n = ::pread(fd, out.data() + off, out.size() - off, static_cast<off_t>(from + off));
    if (n < 0) {
      if (errno == EINTR) continue;
      return runtime::fail(runtime::os_error("read", path, errno));
    }
    if (n == 0) break;  // shrank meanwhile; decode what is there
    off += static_cast<size_t>(n);
  }
  // Trims the buffer to what was actually read when the file shrank during the read.
  out.resize(off);
  return out;
}

runtime::Result<void> write_all(int fd, const std::filesystem::path& path, std::string_view data) {
  size_t off = 0;
  while (off < data.size()) {
    // write may take only part of the buffer, so the loop resumes behind what was written and
    // retries on EINTR.
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return runtime::fail(runtime::os_error("write", path, errno));
    }
    off += static_cast<size_t>(n);
  }
  return {};
}

void log_torn(const std::filesystem::path& path, std::uint64_t at, std::uint64_t size, bool cut) {
  // cut=true means the tail was truncated in the file; false means it was only skipped in memory.
  // bytes is the length of the torn tail.
  runtime::logger().warn(cut ? "session log: cut off torn last line" : "session log: dropped torn last line",
                         {runtime::kv("path", path.string()), runtime::kv("offset", static_cast<unsigned long long>(at)),
                          runtime::kv("bytes", static_cast<unsigned long long>(size - at))});
}

}  // namespace

// out.end starts at base, so a buffer with nothing decodable reports an end at its own start.
DecodedLog decode_log(std::string_view data, std::uint64_t base) {
  DecodedLog out;
  out.end = base;
  FastMessageDecoder fast;
  size_t p = 0;
  while (true) {
    while (p < data.size() && is_space(data[p])) ++p;
    // Trailing white space never moves out.end, which stays just behind the last value.
    if (p == data.size()) break;
    // The common case, one value per line, needs no scan of its own: try the whole line first.
    size_t line_end = std::min(data.find('\n', p), data.size());
    size_t trimmed = line_end;
    while (trimmed > p && is_space(data[trimmed - 1])) --trimmed;
    // On success p moves only to the trimmed end. The line break and the next line are handled by
    // the next pass.
    if (auto m = fast.decode(data.substr(p, trimmed - p), data.size() - trimmed)) {
      out.messages.push_back(std::move(*m));
      p = trimmed;
      out.end = base + p;
      continue;
    }
    // This fallback handles lines the fast path refused: several values on one line, a value
    // spread over lines, or bad data.
    size_t end = value_end(data, p);
    // The preset failure covers end == kIncomplete, so deep or unterminated values take the same
    // skip-or-torn path as bad ones.
    runtime::Result<Message> message = runtime::fail("unterminated or too deeply nested value");
    if (end != kIncomplete) message = decode_value(fast, data.substr(p, end - p), data.size() - end);
    if (!message) {
      size_t line_break = data.find('\n', p);
      // Only the final line, with no line break behind it, can be an append cut short.
      if (line_break == std::string_view::npos) {
        // For example, {"role":"user"}\n{"role" gives torn_at 16, the start of the second line.
        // out.end stays at 15, just behind the first value.
        out.torn_at = base + p;
        break;
      }
      // Only the first kMaxSkippedDescribed skips keep an offset and a reason. skipped_count keeps
      // the full total.
      if (out.skipped.size() < kMaxSkippedDescribed) out.skipped.push_back({base + p, message.error().message()});
      ++out.skipped_count;
      // Resuming after the line break drops the rest of the line, including any good values that
      // followed the bad one on it.
      p = line_break + 1;
      continue;
    }
    out.messages.push_back(std::move(*message));
    p = end;
    out.end = base + p;
  }
  return out;
}

runtime::Result<LoadedLog> read_log(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO or similar; the S_ISREG check below then refuses
  // any such file.
  runtime::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    // A missing log means an empty session: no messages and no mark.
    if (errno == ENOENT) return LoadedLog{};
    return runtime::fail(runtime::os_error("open", path, errno));
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return runtime::fail(runtime::os_error("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return runtime::fail(fmt::format("read {}: not a regular file", path.string()));
  // Reads exactly the size fstat reported. Bytes appended after that are picked up by a later
  // mark-based append.
  auto data = read_range(file.get(), path, 0, static_cast<std::uint64_t>(st.st_size));
  if (!data) return std::unexpected(data.error());
  auto decoded = decode_log(*data);
  // The torn line is only logged here; the file stays as it is until append_log cuts the line off.
  if (decoded.torn_at) log_torn(path, *decoded.torn_at, data->size(), /*cut=*/false);
  LoadedLog out;
  out.messages = std::move(decoded.messages);
  // The mark holds where decoding ended, not the file size, so a later append re-reads any bytes
  // past the last value.
  out.mark = LogMark{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), decoded.end};
  out.skipped_count = decoded.skipped_count;
  for (auto& skip : decoded.skipped) {
    // The line number is the count of newlines before the offset, plus one. Each skip counts again
    // from the start, at most kMaxSkippedDescribed times.
    auto before = std::string_view(*data).substr(0, static_cast<size_t>(skip.offset));
    out.skipped.push_back({static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
                           std::move(skip.reason)});
  }
  return out;
}

runtime::Result<LogMark> append_log(const std::filesystem::path& path, std::span<Message> messages,
                                    const std::optional<KnownEntries>& known,
                                    const std::function<std::string()>& new_id) {
  // O_APPEND puts each write at the current end even if another writer has grown the file. Mode
  // 0600 applies only when the file is created.
  runtime::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!file.valid()) return runtime::fail(runtime::os_error("open", path, errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return runtime::fail(runtime::os_error("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return runtime::fail(fmt::format("append {}: not a regular file", path.string()));
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  const auto inode = static_cast<std::uint64_t>(st.st_ino);
  // size follows the logical end through the truncation and the writes, and becomes the returned
  // mark.
  auto size = static_cast<std::uint64_t>(st.st_size);

  std::unordered_set<std::string> ids;
  // collect decodes a byte range, adds every decoded id to ids (empty ones included) and returns
  // where a torn tail starts, if there is one.
  auto collect = [&](std::uint64_t from, std::uint64_t to) -> runtime::Result<std::optional<std::uint64_t>> {
    auto data = read_range(file.get(), path, from, to);
    if (!data) return std::unexpected(data.error());
    auto decoded = decode_log(*data, from);
    for (auto& m : decoded.messages) ids.insert(std::move(m.id));
    return decoded.torn_at;
  };

  // The file is append-only, so while it is the same file and no shorter, everything up to the
  // caller's mark is what the caller read: only the rest needs reading.
  std::uint64_t start = 0;
  // The mark is used only when device and inode match and the file is no shorter than the mark;
  // otherwise start stays 0 and the whole file is read.
  if (known && known->mark.device == device && known->mark.inode == inode && known->mark.end <= size) {
    start = known->mark.end;
    ids.insert(known->ids.begin(), known->ids.end());
  }
  // A torn tail can only sit in the last range read, so this check finds it whether start is 0 or
  // the mark.
  auto torn = collect(start, size);
  if (!torn) return std::unexpected(torn.error());
  if (*torn) {
    log_torn(path, **torn, size, /*cut=*/true);
    // Truncating to torn_at removes the cut-short line, so the new lines do not continue it.
    if (::ftruncate(file.get(), static_cast<off_t>(**torn)) != 0) {
      return runtime::fail(runtime::os_error("truncate", path, errno));
    }
    size = **torn;
  }
  bool need_line_break = false;
  // Reads the last byte. A final value with no line break after it gets a '\n' put in front of the
  // first new line.
  if (size > 0) {
    char last = '\n';
    if (::pread(file.get(), &last, 1, static_cast<off_t>(size - 1)) != 1)
      return runtime::fail(runtime::os_error("read", path, errno));
    need_line_break = last != '\n';
  }

  std::string line;
  for (Message& m : messages) {
    // The defaults are written into the caller's messages, so the caller learns the ids it will
    // name later.
    if (m.id.empty()) m.id = new_id();
    if (m.kind.empty()) m.kind = provider::kKindMessage;
    // The parent is unknown but only part of the file was read. The bytes before start may hold
    // the parent, so they are decoded once, and start drops to 0 so they are never read twice.
    if (!m.parent_id.empty() && !ids.contains(m.parent_id) && start > 0) {
      // Lines appended by another writer since the caller's read: look at the whole file once.
      auto earlier = collect(0, start);
      if (!earlier) return std::unexpected(earlier.error());
      start = 0;
    }
    if (!m.parent_id.empty() && !ids.contains(m.parent_id)) {
      // A parent still unknown after a full read is refused with the coded error. Lines already
      // written earlier in this call stay in the file.
      return runtime::fail(runtime::Error::coded(std::string(kDanglingParentCode), m.parent_id));
    }
    line.clear();
    if (need_line_break) line += '\n';
    line += provider::marshal_message(m);
    line += '\n';
    if (auto ok = write_all(file.get(), path, line); !ok) return std::unexpected(ok.error());
    need_line_break = false;
    // Adding the line length keeps size equal to the new end of the file, which the returned mark
    // depends on.
    size += line.size();
    // Recording each id lets a later message in the same batch name it as its parent.
    ids.insert(m.id);
  }
  // The record written after this names these lines as its active leaf: they must reach the
  // disk first, or a power loss could leave it pointing at nothing.
  if (::fsync(file.get()) != 0) return runtime::fail(runtime::os_error("sync", path, errno));
  // Unlike read_log's mark, which stops behind the last value, this end includes the final line
  // break.
  return LogMark{device, inode, size};
}

}  // namespace quillary::session

/*
 * Builds and reads the one-line messages exchanged with the launcher window process. Outgoing text
 * goes through line(), which turns line breaks into spaces and cuts the text to fit. Incoming
 * lines are split by argumentsOf into kind and arguments, then by word into fields, and number
 * accepts only whole, in-range integers. MessageLines rebuilds lines from raw read chunks and
 * stays failed once a line has overflowed.
 */
#include "platform/launcher_protocol.h"

#include <charconv>

namespace quillary::platform {
namespace {

// Window sizes and DPIs beyond any display.
constexpr int kMaxPixels = 100'000;
constexpr unsigned kMaxDpi = 10'000;

// The next space-separated word of `rest`, taken off its front.
std::string_view word(std::string_view& rest) {
  auto end = rest.find(' ');
  std::string_view out = rest.substr(0, end);
  // With no space left, rest becomes empty, so a later word() returns an empty view, which
  // number() rejects.
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return out;
}

template <typename T>
std::optional<T> number(std::string_view text, T low, T high) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters are refused: in "144 1" from_chars stops at the space, so end falls short
  // and the message is invalid.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// The arguments of `message` when it is of `kind`.
std::optional<std::string_view> argumentsOf(std::string_view message, std::string_view kind) {
  if (!message.starts_with(kind)) return std::nullopt;
  message.remove_prefix(kind.size());
  // "ready" with nothing after it has empty arguments, while "readyx 1" fails the space check, so
  // one kind never matches a longer word.
  if (message.empty()) return message;
  if (message.front() != ' ') return std::nullopt;
  return message.substr(1);
}

// One line: line breaks inside become spaces, and it is cut to fit a message.
std::string line(std::string head, std::string_view tail) {
  for (char c : tail) head += c == '\n' || c == '\r' ? ' ' : c;
  // One byte is kept for the line end, so 20000 x's become 8191 plus '\n', exactly
  // kMaxLauncherMessage.
  if (head.size() > kMaxLauncherMessage - 1) head.resize(kMaxLauncherMessage - 1);
  head += '\n';
  return head;
}

}  // namespace

bool MessageLines::feed(std::string_view bytes, std::vector<std::string>& out) {
  if (broken_) return false;
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    auto piece = bytes.substr(0, end);
    // The +1 counts the line end even for a piece without one, so an unfinished run of 8192 bytes
    // already breaks the stream.
    if (partial_.size() + piece.size() + 1 > kMaxLauncherMessage) {
      broken_ = true;
      return false;
    }
    partial_ += piece;
    if (end == std::string_view::npos) break;
    // A moved-from string's contents are unspecified, so clear() makes the next line start empty.
    out.push_back(std::move(partial_));
    partial_.clear();
    bytes.remove_prefix(end + 1);
  }
  return true;
}

std::string openMessage(const LauncherOpen& open) {
  return line("open " + std::to_string(open.client.width) + " " + std::to_string(open.client.height) + " ", open.url);
}

std::string readyMessage(unsigned dpi) { return line("ready " + std::to_string(dpi), ""); }

std::string logMessage(runtime::LogLevel level, std::string_view text) {
  while (text.ends_with('\n')) text.remove_suffix(1);
  return line("log " + std::to_string(static_cast<int>(level)) + " ", text);
}

std::string plainMessage(std::string_view kind) { return line(std::string(kind), ""); }

std::string_view messageKind(std::string_view message) { return message.substr(0, message.find(' ')); }

std::optional<LauncherOpen> parseOpen(std::string_view message) {
  auto rest = argumentsOf(message, "open");
  if (!rest) return std::nullopt;
  auto width = number(word(*rest), 1, kMaxPixels);
  auto height = number(word(*rest), 1, kMaxPixels);
  // The URL is all that follows the height and must be non-empty with no space, so "open 804 1095
  // a b" is refused.
  if (!width || !height || rest->empty() || rest->find(' ') != std::string_view::npos) return std::nullopt;
  return LauncherOpen{{*width, *height}, std::string(*rest)};
}

std::optional<unsigned> parseReady(std::string_view message) {
  auto rest = argumentsOf(message, "ready");
  if (!rest) return std::nullopt;
  return number(*rest, 0u, kMaxDpi);
}

std::optional<LoggedLine> parseLog(std::string_view message) {
  auto rest = argumentsOf(message, "log");
  if (!rest) return std::nullopt;
  auto level = number(word(*rest), -4, 8);
  // Only the four values -4, 0, 4 and 8 are taken as levels; others inside the range, such as 3,
  // are refused.
  if (!level || (*level != -4 && *level != 0 && *level != 4 && *level != 8)) return std::nullopt;
  return LoggedLine{static_cast<runtime::LogLevel>(*level), std::string(*rest)};
}

}  // namespace quillary::platform

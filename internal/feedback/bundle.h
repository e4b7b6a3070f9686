#pragma once
// The diagnostic bundle of a bug report: a ZIP of the conversation (images re-encoded and
// referenced by file), an environment description, the collected log lines and a manifest, plus
// a gzip tail of the conversation. Every problem makes the bundle smaller, never the report fail.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace quillary::feedback {

inline constexpr std::size_t kImageBudgetBytes = 20u << 20;
inline constexpr std::size_t kBundleMaxBytes = 25u << 20;
inline constexpr std::size_t kSessionTailBytes = 2u << 20;
// Images are decoded only below this many pixels (about 160 MB as RGBA).
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

struct BundleFile {
  std::string Name;
  std::string Data;
};

enum class ImgStatus { Usable, Invalid, Removed };

struct ImgCandidate {
  ImgStatus Status = ImgStatus::Usable;
  std::string Ref;
  std::string Data;
  std::string Note;
  bool Dropped = false;
};

struct StrippedSession {
  std::string text;
  std::vector<ImgCandidate> candidates;
  std::vector<std::string> notes;
};

// Base64 with padding (standard alphabet); decode refuses anything else.
std::string base64Encode(std::string_view data);
std::optional<std::string> base64Decode(std::string_view text);
// The decoded size without decoding; none when the text is not valid Base64.
std::optional<std::size_t> base64DecodedSize(std::string_view text);

std::string imageFingerprint(std::string_view image);
std::string imageExt(std::string_view mediaType);
// Media type and payload bytes, or the reason the text is no image.
struct DataURL {
  std::string mediaType;
  std::string bytes;
};
runtime::Result<DataURL> parseDataURL(std::string_view text);
// PNG, JPEG or GIF (first frame) re-encoded as JPEG at quality 80; none when the bytes are no
// such image, too many pixels, or fail to decode.
std::optional<std::string> reencodeJPEG(std::string_view bytes);
ImgCandidate newImageCandidate(std::string_view image, std::size_t index);
// A string as it stands inside a JSON text, quotes and escapes included.
std::string jsonQuoted(std::string_view text);
// Replaces every occurrence of `from` (not empty) in `text`.
void replaceAll(std::string& text, const std::string& from, const std::string& to);
StrippedSession stripSessionImages(std::string_view text, const std::set<std::string>& excluded, std::size_t budget);

struct TailCut {
  std::string_view text;
  bool truncated = false;
};
TailCut tailAligned(std::string_view text, std::size_t limit);
runtime::Result<std::string> gzipBase64(std::string_view data);
runtime::Result<std::string> zipFiles(const std::vector<BundleFile>& files);

}  // namespace quillary::feedback

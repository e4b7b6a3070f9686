// Images of a conversation for the feedback bundle: parsing data URLs and re-encoding pictures
// as JPEG through stb. The header is read first so a small file claiming a huge picture is
// refused before any pixel memory is taken.

#include <stb_image.h>
#include <stb_image_write.h>

#include <memory>

#include "feedback/bundle.h"

namespace quillary::feedback {
namespace {

// Deleter for the pixel buffer: stb allocated it, so stbi_image_free releases it on every return
// path of reencodeJPEG once the load succeeds.
struct StbFree {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// Only PNG, JPEG and GIF signatures pass, so any other bytes get nullopt before stb reads a
// header; a buffer shorter than a signature fails its size test.
bool knownFormat(std::string_view b) {
  // Reads a byte as unsigned, so comparing against 0xFF works even where char is signed.
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return true;
  if (b.size() >= 3 && u(0) == 0xFF && u(1) == 0xD8 && u(2) == 0xFF) return true;
  return b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a");
}

// stb's write callback: each block of JPEG output is appended to the std::string passed as the
// context.
void appendTo(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::optional<std::string> reencodeJPEG(std::string_view bytes) {
  // stb takes the length as an int, so a larger buffer is refused before the cast.
  if (!knownFormat(bytes) || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  // Reads only the header; w, h and comp come from it, and no pixel memory is allocated yet.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp) || w <= 0 || h <= 0) return std::nullopt;
  // Multiplies in 64 bits, so a 100000 x 100000 header gives 10^10 without overflow and is
  // compared with kMaxImagePixels before the load.
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels) return std::nullopt;
  // Asking for 3 channels makes stb convert grey or alpha pictures to RGB; comp still reports the
  // source's count, but the buffer is always RGB.
  std::unique_ptr<unsigned char, StbFree> pixels(stbi_load_from_memory(data, len, &w, &h, &comp, 3));
  if (!pixels) return std::nullopt;
  std::string out;
  // Quality 80; empty output is treated as a failure like a false return.
  if (!stbi_write_jpg_to_func(appendTo, &out, w, h, 3, pixels.get(), 80) || out.empty()) return std::nullopt;
  return out;
}

// Lower-cases, drops an "image/" prefix and keeps only 1 to 8 letters or digits: "image/PNG" gives
// "png", "image/svg+xml" gives "bin" because of '+'.
std::string imageExt(std::string_view mediaType) {
  std::string t(mediaType);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t.starts_with("image/")) t.erase(0, 6);
  if (t.empty() || t.size() > 8) return "bin";
  for (char c : t) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "bin";
  }
  return t;
}

// Combines the length with the last 16 characters: a 100-character string gives "100:" followed by
// its final 16.
std::string imageFingerprint(std::string_view image) {
  std::string_view last = image.size() <= 16 ? image : image.substr(image.size() - 16);
  return std::to_string(image.size()) + ":" + std::string(last);
}

// mediaType is everything between "data:" and ";base64,", parameters included:
// "data:image/png;base64,..." gives "image/png".
runtime::Result<DataURL> parseDataURL(std::string_view text) {
  if (!text.starts_with("data:")) return runtime::fail("data URL 前缀缺失");
  text.remove_prefix(5);
  auto cut = text.find(";base64,");
  if (cut == std::string_view::npos) return runtime::fail("非 base64 编码");
  auto bytes = base64Decode(text.substr(cut + 8));
  if (!bytes) return runtime::fail("base64 解码失败");
  return DataURL{std::string(text.substr(0, cut)), std::move(*bytes)};
}

ImgCandidate newImageCandidate(std::string_view image, std::size_t index) {
  auto parsed = parseDataURL(image);
  if (!parsed) return {ImgStatus::Invalid, "", "", parsed.error().message(), false};
  char num[16];
  // Names count from one with four digits: index 0 gives img-0001.
  std::snprintf(num, sizeof num, "%04zu", index + 1);
  if (auto jpeg = reencodeJPEG(parsed->bytes)) {
    return {ImgStatus::Usable, std::string("images/img-") + num + ".jpg", std::move(*jpeg), "", false};
  }
  // When re-encoding fails, even for a known format that is over the pixel limit, the decoded
  // bytes still go in as Usable, named from the media type, with a note.
  return {ImgStatus::Usable, std::string("images/img-") + num + "." + imageExt(parsed->mediaType),
          std::move(parsed->bytes), "格式不支持重编码,原样附带", false};
}

}  // namespace quillary::feedback

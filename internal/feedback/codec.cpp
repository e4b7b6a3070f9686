// Byte codecs of the feedback bundle: Base64, gzip and an in-memory ZIP.

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <memory>

#include "feedback/bundle.h"

namespace quillary::feedback {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet; every other character, padding included, gives -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// zip_discard frees the archive without writing it, for the early returns before zip_close.
struct ZipFree {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// The message is copied before zip_error_fini releases the error's storage.
std::string zipErr(zip_error_t* e) {
  std::string text = zip_error_strerror(e);
  zip_error_fini(e);
  return text;
}

}  // namespace

std::string base64Encode(std::string_view in) {
  std::string out;
  // Four output characters per started group of three, e.g. 4 bytes reserve 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Writing the test as i + 2 < size avoids unsigned underflow on inputs shorter than two bytes.
  // Only whole three-byte groups are taken here.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // One leftover byte yields two characters plus "==", two leftover bytes yield three plus "=".
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::optional<std::size_t> base64DecodedSize(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      // Padding only in the last two places, and nothing but padding after it.
      if (i + 2 < text.size()) return std::nullopt;
      ++pad;
    } else if (pad > 0 || sextet(c) < 0) {
      return std::nullopt;
    }
  }
  // E.g. "Zm8=" gives 4 / 4 * 3 - 1 = 2 bytes.
  return text.size() / 4 * 3 - pad;
}

// The size check has already validated every character, so sextet never returns -1 below.
std::optional<std::string> base64Decode(std::string_view text) {
  auto size = base64DecodedSize(text);
  if (!size) return std::nullopt;
  std::string out;
  out.reserve(*size);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      int s = text[i + k] == '=' ? 0 : sextet(text[i + k]);
      // n counts real characters: 2 give one byte, 3 give two, 4 give three.
      if (text[i + k] != '=') ++n;
      v = (v << 6) | static_cast<unsigned>(s);
    }
    out += static_cast<char>(v >> 16);
    if (n > 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (n > 3) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

TailCut tailAligned(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {text, false};
  // Reached only when the text exceeds limit, so start is at least 1 and start - 1 is in range.
  std::size_t start = text.size() - limit;
  if (text[start - 1] != '\n') {
    auto nl = text.find('\n', start);
    if (nl != std::string_view::npos) start = nl + 1;
  }
  return {text.substr(start), true};
}

runtime::Result<std::string> gzipBase64(std::string_view data) {
  z_stream z{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of a zlib
  // one.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return runtime::fail("feedback: gzip session: deflateInit failed");
  }
  // deflateBound sizes the buffer so the single Z_FINISH call below can finish in one pass.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // The size is taken from total_out before deflateEnd releases the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return runtime::fail(fmt::format("feedback: gzip session: deflate {}", rc));
  return base64Encode(out);
}

runtime::Result<std::string> zipFiles(const std::vector<BundleFile>& files) {
  zip_error_t err;
  zip_error_init(&err);
  std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &err));
  if (!buffer) return runtime::fail("feedback: zip create: " + zipErr(&err));
  // The extra reference keeps the buffer source alive after zip_close, so the finished archive can
  // be read back from it.
  zip_source_keep(buffer.get());
  std::unique_ptr<zip_t, ZipFree> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &err));
  if (!archive) {
    zip_source_free(buffer.get());  // the keep above
    return runtime::fail("feedback: zip create: " + zipErr(&err));
  }
  for (const auto& f : files) {
    // The data is not copied and must stay valid until zip_close below, which it does because
    // files outlives this call.
    zip_source_t* src = zip_source_buffer(archive.get(), f.Data.data(), f.Data.size(), 0);
    if (!src) return runtime::fail(fmt::format("feedback: zip create {}: {}", f.Name, zip_strerror(archive.get())));
    // With ZIP_FL_OVERWRITE, a duplicate name replaces the earlier entry instead of failing.
    zip_int64_t idx = zip_file_add(archive.get(), f.Name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      return runtime::fail(fmt::format("feedback: zip create {}: {}", f.Name, zip_strerror(archive.get())));
    }
    // Every entry gets modification time 0, so the archive's bytes do not depend on the current
    // time.
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(idx), 0, 0) != 0) {
      return runtime::fail(fmt::format("feedback: zip write {}: {}", f.Name, zip_strerror(archive.get())));
    }
  }
  // zip_close writes the whole archive into the buffer source.
  if (zip_close(archive.get()) != 0) {
    return runtime::fail(fmt::format("feedback: zip close: {}", zip_strerror(archive.get())));
  }
  // A successful zip_close has freed the handle, so zip_discard must not run on it.
  archive.release();  // closed
  zip_stat_t st;
  zip_stat_init(&st);
  // stat gives the archive's size; open rewinds the source for reading.
  if (zip_source_stat(buffer.get(), &st) != 0 || zip_source_open(buffer.get()) != 0) {
    return runtime::fail("feedback: zip close: cannot read archive");
  }
  std::string out(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t n = zip_source_read(buffer.get(), out.data(), st.size);
  zip_source_close(buffer.get());
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return runtime::fail("feedback: zip close: short read");
  return out;
}

}  // namespace quillary::feedback

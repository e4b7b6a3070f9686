#include "package/archive.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include "shared/core/log.h"

namespace ondrel::package {

namespace {

constexpr std::string_view log_target = "ondrel::package::archive";

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ZipSourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string zip_error_text(zip_error_t* err) { return zip_error_strerror(err); }

// Raw DEFLATE can expand at most about 1032:1; a declared size beyond that is a lie and is
// not worth reserving for.
constexpr std::uint64_t max_deflate_ratio = 1032;
// The compressed bytes of an entry are read whole; what the directory claims is reserved up to
// this much, and more only as the bytes actually arrive.
constexpr std::uint64_t max_reserved_packed = 64 * 1024 * 1024;

struct ReadFailure {
  bool corrupt;  // false: the reader could not open the entry at all
  std::string text;
};

// Decompresses into `out`, stopping once more than `cap` bytes have come out. Returns an
// error text on failure; on success `out` may hold cap + 1 bytes (the caller's signal).
std::optional<ReadFailure> decompress_entry(zip_t* zip, zip_uint64_t index, const zip_stat_t& st,
                                            std::uint64_t cap, Bytes& out) {
  const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
  const bool stored = st.comp_method == ZIP_CM_STORE;
  const bool raw = (deflated || stored) && st.encryption_method == ZIP_EM_NONE;
  // Stored and deflated entries are read raw and inflated here, so the cap applies to the
  // bytes actually produced and not to what the directory claims.
  ZipFilePtr file(zip_fopen_index(zip, index, raw ? ZIP_FL_COMPRESSED : 0));
  if (!file) return ReadFailure{false, zip_error_text(zip_get_error(zip))};

  std::uint64_t hint = std::min<std::uint64_t>(st.size, cap + 1);
  if (st.valid & ZIP_STAT_COMP_SIZE) hint = std::min<std::uint64_t>(hint, st.comp_size * max_deflate_ratio + 64);
  out.reserve(hint);

  // Most parts are small: size the scratch buffers by the entry, not by the largest case. The
  // floor keeps a lying size from turning a large entry into millions of tiny reads.
  constexpr std::size_t min_chunk = 4 * 1024;
  constexpr std::size_t max_chunk = 64 * 1024;
  const std::size_t in_chunk = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : max_chunk, min_chunk, max_chunk));
  const std::size_t out_chunk = static_cast<std::size_t>(std::clamp<std::uint64_t>(hint + 1, min_chunk, max_chunk));
  std::vector<std::uint8_t> in(in_chunk);
  const std::size_t chunk = in_chunk;
  const std::uint64_t limit = cap + 1;
  uLong crc = crc32(0, nullptr, 0);

  auto grow_and_append = [&](const std::uint8_t* data, std::size_t n) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - out.size()));
    crc = crc32_z(crc, data, take);
    out.insert(out.end(), data, data + take);
  };

  if (!raw) {
    while (out.size() < limit) {
      zip_int64_t n = zip_fread(file.get(), in.data(), chunk);
      if (n < 0) return ReadFailure{true, zip_file_strerror(file.get())};
      if (n == 0) break;
      grow_and_append(in.data(), static_cast<std::size_t>(n));
    }
    return std::nullopt;  // libzip checked the CRC itself
  }

  if (stored) {
    while (out.size() < limit) {
      zip_int64_t n = zip_fread(file.get(), in.data(), chunk);
      if (n < 0) return ReadFailure{true, zip_file_strerror(file.get())};
      if (n == 0) break;
      grow_and_append(in.data(), static_cast<std::size_t>(n));
    }
  } else {
    // The compressed bytes are read whole first. When the directory's size is plausible the
    // entry is inflated in one call (libdeflate, several times faster than zlib's stream);
    // an entry that does not come out that way is inflated again as a stream, which settles
    // its caps and its errors exactly as for any other entry.
    std::vector<std::uint8_t> packed;
    packed.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>((st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0, max_reserved_packed)));
    while (true) {
      const std::size_t at = packed.size();
      packed.resize(at + chunk);
      zip_int64_t n = zip_fread(file.get(), packed.data() + at, chunk);
      if (n < 0) return ReadFailure{true, zip_file_strerror(file.get())};
      packed.resize(at + static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > 0 && st.size <= cap && st.size <= hint) {
      std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
          libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
      out.resize(static_cast<std::size_t>(st.size));
      std::size_t produced = 0;
      if (inflater && libdeflate_deflate_decompress(inflater.get(), packed.data(), packed.size(), out.data(), out.size(),
                                                    &produced) == LIBDEFLATE_SUCCESS) {
        out.resize(produced);
        crc = libdeflate_crc32(0, out.data(), out.size());
        if ((st.valid & ZIP_STAT_CRC) && crc != st.crc) return ReadFailure{true, "CRC mismatch"};
        return std::nullopt;
      }
      out.clear();
    }
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return ReadFailure{true, "cannot start inflate"};
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    std::vector<std::uint8_t> buf(out_chunk);
    std::size_t fed = 0;
    while (out.size() < limit) {
      if (zs.avail_in == 0) {
        const std::size_t n = std::min(chunk, packed.size() - fed);
        if (n == 0) return ReadFailure{true, "truncated deflate data"};
        zs.next_in = packed.data() + fed;
        zs.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        return ReadFailure{true, zs.msg ? zs.msg : "invalid deflate data"};
      }
      const std::size_t produced = buf.size() - zs.avail_out;
      grow_and_append(buf.data(), produced);
      if (rc == Z_STREAM_END) break;
      if (rc == Z_BUF_ERROR && zs.avail_in > 0 && produced == 0) {
        return ReadFailure{true, "inflate made no progress"};
      }
    }
  }
  if (out.size() > cap) return std::nullopt;  // the caller reports the limit
  if ((st.valid & ZIP_STAT_CRC) && crc != st.crc) return ReadFailure{true, "CRC mismatch"};
  return std::nullopt;
}

}  // namespace

struct Archive::Impl {
  ZipPtr zip;
  zip_int64_t entries = 0;
};

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

std::uint64_t Archive::entry_count() const { return static_cast<std::uint64_t>(impl_->entries); }

std::vector<std::string> Archive::entry_names() const {
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < impl_->entries; ++i) {
    if (const char* name = zip_get_name(impl_->zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) {
      names.emplace_back(name);
    }
  }
  return names;
}

std::string_view normalize_entry_name(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

Result<Archive> open_archive(ByteView bytes) {
  zip_error_t err;
  zip_error_init(&err);
  std::unique_ptr<zip_source_t, ZipSourceFree> source(
      zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err));
  if (!source) {
    std::string text = zip_error_text(&err);
    zip_error_fini(&err);
    return std::unexpected(malformed("not a readable zip archive: " + text));
  }
  ZipPtr zip(zip_open_from_source(source.get(), ZIP_RDONLY, &err));
  if (!zip) {
    std::string text = zip_error_text(&err);
    zip_error_fini(&err);
    return std::unexpected(malformed("not a readable zip archive: " + text));
  }
  source.release();  // the archive owns it now
  zip_error_fini(&err);
  auto impl = std::make_unique<Archive::Impl>();
  impl->entries = zip_get_num_entries(zip.get(), 0);
  if (impl->entries < 0) return std::unexpected(malformed("not a readable zip archive: no directory"));
  if (static_cast<std::uint64_t>(impl->entries) > limits::max_entry_count) {
    return std::unexpected(
        resource_limit(Limit::max_entry_count, fmt::format("archive contains {} entries", impl->entries)));
  }
  impl->zip = std::move(zip);
  return Archive(std::move(impl));
}

bool contains_entry(const Archive& archive, std::string_view name) {
  const std::string key(normalize_entry_name(name));
  return zip_name_locate(archive.impl_->zip.get(), key.c_str(), ZIP_FL_ENC_RAW) >= 0;
}

void forget_entry(Archive& archive, std::string_view name) {
  if (auto it = archive.cache_.find(normalize_entry_name(name)); it != archive.cache_.end()) archive.cache_.erase(it);
}

void set_charged_bytes_for_test(Archive& archive, std::uint64_t charged) { archive.charged_ = charged; }

Result<std::optional<SharedBytes>> read_entry(Archive& archive, std::string_view name) {
  const std::string key(normalize_entry_name(name));
  if (auto it = archive.cache_.find(key); it != archive.cache_.end()) return it->second;
  if (key.find('\0') != std::string::npos) return std::nullopt;

  zip_t* zip = archive.impl_->zip.get();
  zip_int64_t index = zip_name_locate(zip, key.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    if (zip_error_code_zip(zip_get_error(zip)) == ZIP_ER_NOENT) {
      zip_error_clear(zip);
      return std::nullopt;
    }
    std::string text = zip_error_text(zip_get_error(zip));
    zip_error_clear(zip);
    return std::unexpected(malformed_in_part(key, "unreadable archive entry: " + text));
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    std::string text = zip_error_text(zip_get_error(zip));
    zip_error_clear(zip);
    return std::unexpected(malformed_in_part(key, "unreadable archive entry: " + text));
  }
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limits::max_entry_bytes) {
    return std::unexpected(resource_limit(Limit::max_entry_bytes,
                                          fmt::format("{} declares {} decompressed bytes", key, st.size)));
  }
  const std::uint64_t remaining =
      archive.charged_ >= limits::max_total_bytes ? 0 : limits::max_total_bytes - archive.charged_;
  const std::uint64_t cap = std::min(remaining, limits::max_entry_bytes);

  auto buffer = std::make_shared<Bytes>();
  if (auto failure = decompress_entry(zip, static_cast<zip_uint64_t>(index), st, cap, *buffer)) {
    zip_error_clear(zip);
    const char* prefix = failure->corrupt ? "corrupt archive entry: " : "unreadable archive entry: ";
    return std::unexpected(malformed_in_part(key, prefix + failure->text));
  }
  if (buffer->size() > cap) {
    if (remaining >= limits::max_entry_bytes) {
      return std::unexpected(
          resource_limit(Limit::max_entry_bytes, fmt::format("{} exceeds the decompression cap", key)));
    }
    return std::unexpected(resource_limit(
        Limit::max_total_bytes, fmt::format("{} exceeds the archive's remaining decompression budget", key)));
  }
  buffer->shrink_to_fit();
  archive.charged_ += buffer->size();
  SharedBytes shared = std::move(buffer);
  archive.cache_.emplace(key, shared);
  return shared;
}

Result<std::optional<SharedBytes>> read_optional_part(Archive& archive, std::string_view name) {
  auto result = read_entry(archive, name);
  if (result || result.error().is<ResourceLimit>()) return result;
  log::warn(log_target, "skipping unreadable part {}: {}", name, result.error().message());
  return std::nullopt;
}

}  // namespace ondrel::package

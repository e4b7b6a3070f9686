/*
 * Reads OLE compound files through libgsf over caller-owned memory. OleFile::open checks the
 * signature, initialises libgsf once per process and opens the root storage; entry lookups walk
 * slash-separated paths, matching each name without regard to ASCII case. read_capped_stream
 * bounds a stream by the per-entry cap and by the file's own size before allocating, and
 * check_ole_container uses these to tell an encrypted package from any other compound file given
 * where a ZIP package was expected.
 */
#include "package/ole.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <gsf/gsf.h>

#include "shared/core/log.h"
#include "shared/core/text.h"

namespace ondrel::package {

namespace {

constexpr std::uint8_t ole_signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::string_view log_target = "ondrel::package::ole";

// Deleter for GObject handles, so a GPtr drops one reference when it goes out of scope; null is
// skipped.
struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The compound-file reader reports damaged directories and chains through GLib's log, which
// writes to the host's stderr: its records become ours, at debug level, since every problem it
// meets reaches the caller as an error value anyway.
void forward_glib_record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
  log::debug(log_target, "{}: {}", domain ? domain : "libgsf", message ? message : "");
}

void init_gsf_once() {
  static std::once_flag once;
  // call_once makes gsf_init and the handler installation happen once, even when files are opened
  // from several threads at once.
  std::call_once(once, [] {
    gsf_init();
    // The fatal and recursion flags are included so those records reach the same handler.
    const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : {"libgsf", "libgsf:msole"}) {
      g_log_set_handler(domain, levels, forward_glib_record, nullptr);
    }
  });
}

// A storage's child by name, whatever the case of either spelling; null when there is none.
GsfInput* child_by_name(GsfInfile* storage, std::string_view name) {
  // The child comes from gsf_infile_child_by_index and callers wrap it in GPtr, which then owns
  // it. When names differ only in case, the first match wins.
  const int count = gsf_infile_num_children(storage);
  for (int i = 0; i < count; ++i) {
    const char* child = gsf_infile_name_by_index(storage, i);
    if (child && equal_ignoring_ascii_case(child, name)) return gsf_infile_child_by_index(storage, i);
  }
  return nullptr;
}

// The entry at a path of storage names; null when a step is missing or not a storage.
GPtr<GsfInput> entry_at(GsfInfile* root, std::string_view path) {
  // storage borrows from current: each step takes the next child before current is replaced, so
  // the storage being searched is still referenced. E.g. "A/B" finds A, checks it is a storage,
  // then returns its child B.
  GsfInfile* storage = root;
  GPtr<GsfInput> current;
  while (true) {
    const auto slash = path.find('/');
    GPtr<GsfInput> next(child_by_name(storage, path.substr(0, slash)));
    if (!next) return nullptr;
    current = std::move(next);
    if (slash == std::string_view::npos) return current;
    if (!GSF_IS_INFILE(current.get())) return nullptr;
    storage = GSF_INFILE(current.get());
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

struct OleFile::Impl {
  GPtr<GsfInput> input;
  GPtr<GsfInfile> root;
};

OleFile::OleFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OleFile::OleFile(OleFile&&) noexcept = default;
OleFile& OleFile::operator=(OleFile&&) noexcept = default;
OleFile::~OleFile() = default;

bool has_ole_signature(ByteView bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), ole_signature, 8) == 0;
}

std::optional<OleFile> OleFile::open(ByteView bytes) {
  if (!has_ole_signature(bytes)) return std::nullopt;
  init_gsf_once();
  auto impl = std::make_unique<Impl>();
  // FALSE tells libgsf not to free the buffer, so the bytes stay the caller's and must outlive the
  // OleFile.
  impl->input.reset(gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!impl->input) return std::nullopt;
  GError* error = nullptr;
  impl->root.reset(gsf_infile_msole_new(impl->input.get(), &error));
  // An error detail is only logged; whether opening succeeded is decided by root below.
  if (error) {
    log::debug(log_target, "not a readable compound file: {}", error->message ? error->message : "");
    g_error_free(error);
  }
  if (!impl->root) return std::nullopt;
  return OleFile(std::move(impl));
}

bool OleFile::has_entry(std::string_view path) const { return entry_at(impl_->root.get(), path) != nullptr; }

std::vector<std::string> OleFile::root_entry_names() const {
  std::vector<std::string> names;
  const int count = gsf_infile_num_children(impl_->root.get());
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(impl_->root.get(), i);
    // A child without a name is listed as an empty string, so positions still match the children.
    names.emplace_back(name ? name : "");
  }
  return names;
}

Result<Bytes> read_capped_stream(const OleFile& file, std::string_view name) {
  GPtr<GsfInput> current = entry_at(file.impl().root.get(), name);
  // A storage with children is not a stream and is reported missing; a childless storage falls
  // through and is read as a stream.
  if (!current || (GSF_IS_INFILE(current.get()) && gsf_infile_num_children(GSF_INFILE(current.get())) > 0)) {
    return std::unexpected(ConvertError(MissingPart{std::string(name)}));
  }
  GsfInput* stream = current.get();
  const gsf_off_t size = gsf_input_size(stream);
  if (size < 0) return std::unexpected(malformed_in_part(std::string(name), "unreadable stream: negative size"));
  // Both checks run before allocating: first the per-entry cap, then the containing file's size,
  // so a damaged size field cannot cause a huge allocation.
  if (static_cast<std::uint64_t>(size) > limits::max_entry_bytes) {
    return std::unexpected(resource_limit(Limit::max_entry_bytes, fmt::format("{} stream exceeds the read cap", name)));
  }
  // A stream cannot hold more bytes than the file it lives in.
  const gsf_off_t file_size = gsf_input_size(file.impl().input.get());
  if (size > file_size) {
    return std::unexpected(
        malformed_in_part(std::string(name), "unreadable stream: size exceeds the compound file"));
  }
  Bytes out;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::unexpected(malformed_in_part(std::string(name), "unreadable stream: out of memory"));
  }
  // Reads in 1 MiB chunks; e.g. a 2.5 MiB stream takes three reads, the last of 0.5 MiB.
  constexpr gsf_off_t chunk = 1 << 20;
  gsf_off_t done = 0;
  while (done < size) {
    const gsf_off_t n = std::min(chunk, size - done);
    if (!gsf_input_read(stream, static_cast<size_t>(n), out.data() + done)) {
      return std::unexpected(malformed_in_part(std::string(name), "unreadable stream: read failed"));
    }
    done += n;
  }
  return out;
}

Result<void> check_ole_container(ByteView bytes) {
  // Bytes without the signature pass. With it, the result is always an error: Encrypted when the
  // root holds an encryption entry, otherwise Malformed, including when the file cannot be opened
  // at all.
  if (!has_ole_signature(bytes)) return {};
  if (auto file = OleFile::open(bytes); file && is_encrypted_package(*file)) {
    return std::unexpected(ConvertError(Encrypted{}));
  }
  return std::unexpected(
      malformed("OLE compound document where an OOXML package was expected (legacy binary format?)"));
}

bool is_encrypted_package(const OleFile& file) {
  // Both names are looked up at the root, without regard to ASCII case.
  return file.has_entry("EncryptionInfo") || file.has_entry("EncryptedPackage");
}

}  // namespace ondrel::package

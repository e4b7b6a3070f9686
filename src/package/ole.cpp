#include "package/ole.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <gsf/gsf.h>

namespace ondrel::package {

namespace {

constexpr std::uint8_t ole_signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

void init_gsf_once() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// Children of a storage by name, or null.
GsfInput* child_by_name(GsfInfile* storage, std::string_view name) {
  const std::string key(name);
  return gsf_infile_child_by_name(storage, key.c_str());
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
  impl->input.reset(gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!impl->input) return std::nullopt;
  GError* error = nullptr;
  impl->root.reset(gsf_infile_msole_new(impl->input.get(), &error));
  if (error) g_error_free(error);
  if (!impl->root) return std::nullopt;
  return OleFile(std::move(impl));
}

bool OleFile::has_entry(std::string_view name) const {
  GPtr<GsfInput> child(child_by_name(impl_->root.get(), name));
  return child != nullptr;
}

void OleFile::walk(const std::function<bool(std::string_view name)>& visit) const {
  // Explicit stack: the directory's depth comes from the file.
  struct Frame {
    GsfInfile* storage;  // borrowed from `owned`
    int next_child;
  };
  std::vector<GPtr<GsfInput>> owned;
  std::vector<Frame> stack;
  const char* root_name = gsf_input_name(GSF_INPUT(impl_->root.get()));
  if (!visit(root_name ? root_name : "Root Entry")) return;
  stack.push_back({impl_->root.get(), 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next_child >= gsf_infile_num_children(frame.storage)) {
      stack.pop_back();
      continue;
    }
    const int index = frame.next_child++;
    const char* name = gsf_infile_name_by_index(frame.storage, index);
    if (!visit(name ? name : "")) return;
    GPtr<GsfInput> child(gsf_infile_child_by_index(frame.storage, index));
    if (child && GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) > 0) {
      GsfInfile* storage = GSF_INFILE(child.get());
      owned.push_back(std::move(child));
      stack.push_back({storage, 0});
    }
  }
}

Result<Bytes> read_capped_stream(const OleFile& file, std::string_view name) {
  GsfInfile* storage = file.impl().root.get();
  GPtr<GsfInput> current;
  std::string_view rest = name;
  // Walk the path's storages; plain names sit at the root.
  while (true) {
    const auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    GPtr<GsfInput> next(child_by_name(storage, segment));
    if (!next) return std::unexpected(ConvertError(MissingPart{std::string(name)}));
    current = std::move(next);
    if (slash == std::string_view::npos) break;
    if (!GSF_IS_INFILE(current.get())) return std::unexpected(ConvertError(MissingPart{std::string(name)}));
    storage = GSF_INFILE(current.get());
    rest.remove_prefix(slash + 1);
  }
  GsfInput* stream = current.get();
  const gsf_off_t size = gsf_input_size(stream);
  if (size < 0) return std::unexpected(malformed_in_part(std::string(name), "unreadable stream: negative size"));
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
  if (!has_ole_signature(bytes)) return {};
  if (auto file = OleFile::open(bytes)) {
    if (file->has_entry("EncryptionInfo") || file->has_entry("EncryptedPackage")) {
      return std::unexpected(ConvertError(Encrypted{}));
    }
  }
  return std::unexpected(
      malformed("OLE compound document where an OOXML package was expected (legacy binary format?)"));
}

}  // namespace ondrel::package

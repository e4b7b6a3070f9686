#pragma once
// OLE compound files (the container of DOC, XLS and PPT, and of encrypted OOXML): opening one
// over borrowed bytes, reading a stream whole under the per-entry cap, and the guard the
// OOXML readers run before treating their input as a ZIP package. Entry names compare without
// regard to ASCII case, as the compound-file directory itself orders and finds them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::package {

bool has_ole_signature(ByteView bytes);

class OleFile {
 public:
  // None when the bytes are not a readable compound file. Borrows the bytes.
  static std::optional<OleFile> open(ByteView bytes);

  OleFile(OleFile&&) noexcept;
  OleFile& operator=(OleFile&&) noexcept;
  ~OleFile();

  // Whether an entry (stream or storage) sits at `path` ("WordDocument", "PP97_DUALSTORAGE/Pictures").
  bool has_entry(std::string_view path) const;
  // The names of the root storage's own entries, in the file's order. What a file is depends on
  // these alone: storages below the root hold embedded objects.
  std::vector<std::string> root_entry_names() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit OleFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The stream at `name` ("WordDocument", or a path "ObjectPool/_1/Ole10Native"), whole.
Result<Bytes> read_capped_stream(const OleFile& file, std::string_view name);

// Nothing when the input is not a compound file; Encrypted or Malformed when it is.
Result<void> check_ole_container(ByteView bytes);

// A compound file holding an encrypted OOXML package (its "EncryptionInfo" or
// "EncryptedPackage" stream at the root).
bool is_encrypted_package(const OleFile& file);

}  // namespace ondrel::package

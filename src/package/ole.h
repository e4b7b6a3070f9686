#pragma once
// OLE compound files (the container of DOC, XLS and PPT, and of encrypted OOXML): opening one
// over borrowed bytes, reading a stream whole under the per-entry cap, and the guard the
// OOXML readers run before treating their input as a ZIP package.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

  bool has_entry(std::string_view name) const;
  // Every entry (root, storages and streams at any depth) depth first from the root, each
  // storage's children in the file's order; stops when `visit` returns false.
  void walk(const std::function<bool(std::string_view name)>& visit) const;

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

}  // namespace ondrel::package

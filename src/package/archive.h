#pragma once
// Archive: the one door to the entries of a ZIP package. It decompresses named entries in
// memory under three limits (entry count, bytes per entry, bytes per package), never trusting
// the sizes the archive declares, and caches every entry it has read so that each is
// decompressed and charged once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::package {

class Archive {
 public:
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // Decompressed bytes charged to this package so far.
  std::uint64_t charged_bytes() const { return charged_; }
  std::uint64_t entry_count() const;

  // Entry names in the archive's order (for readers that list a folder).
  std::vector<std::string> entry_names() const;

  struct Impl;

 private:
  friend Result<Archive> open_archive(ByteView bytes);
  friend Result<std::optional<SharedBytes>> read_entry(Archive& archive, std::string_view name);
  friend bool contains_entry(const Archive& archive, std::string_view name);
  friend void forget_entry(Archive& archive, std::string_view name);
  friend void set_charged_bytes_for_test(Archive& archive, std::uint64_t charged);
  explicit Archive(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
  std::map<std::string, SharedBytes, std::less<>> cache_;
  std::uint64_t charged_ = 0;
};

// Every leading "/" removed; nothing else changes.
std::string_view normalize_entry_name(std::string_view name);

// Borrows the bytes for the life of the Archive.
Result<Archive> open_archive(ByteView bytes);
// The entry's bytes, absent when there is no such entry, or an error.
Result<std::optional<SharedBytes>> read_entry(Archive& archive, std::string_view name);
// Like read_entry, but errors other than ResourceLimit become a warning and absent.
Result<std::optional<SharedBytes>> read_optional_part(Archive& archive, std::string_view name);
// Whether the entry exists; reads, charges and caches nothing.
bool contains_entry(const Archive& archive, std::string_view name);
// Drops the cached bytes of an entry a reader is done with, so that a part of tens of
// megabytes need not live as long as the archive. Reading it again decompresses it again and
// charges it again.
void forget_entry(Archive& archive, std::string_view name);

// Tests drive the budget arithmetic without decompressing half a gigabyte first.
void set_charged_bytes_for_test(Archive& archive, std::uint64_t charged);

}  // namespace ondrel::package

#pragma once
// A ZIP writer for tests: stored or deflated entries whose recorded size and CRC can be set
// to lies, so the reader's distrust of declared sizes can be exercised.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct ZipEntryOptions {
  bool deflate = true;
  std::optional<std::uint64_t> declared_size;  // recorded uncompressed size (default: true size)
  std::optional<std::uint32_t> crc;            // recorded CRC (default: true CRC)
  bool corrupt_data = false;                   // flip bytes of the compressed data

  ZipEntryOptions& stored() { deflate = false; return *this; }
  ZipEntryOptions& declare(std::uint64_t size) { declared_size = size; return *this; }
  ZipEntryOptions& with_crc(std::uint32_t value) { crc = value; return *this; }
  ZipEntryOptions& corrupt() { corrupt_data = true; return *this; }
};
inline ZipEntryOptions opts() { return {}; }

class ZipBuilder {
 public:
  ZipBuilder& add(std::string name, std::string_view data, ZipEntryOptions options = {});
  // An entry of `size` zero bytes, deflated without holding the whole text in memory twice.
  ZipBuilder& add_zeros(std::string name, std::uint64_t size, ZipEntryOptions options = {});
  std::vector<std::uint8_t> build() const;

 private:
  struct Entry {
    std::string name;
    std::vector<std::uint8_t> compressed;
    std::uint32_t crc;
    std::uint64_t size;
    std::uint16_t method;
  };
  std::vector<Entry> entries_;
};

}  // namespace testsupport

/*
 * Builds the ZIP packages the fake update server serves, and the SHA-256 hex digests that name
 * them. The package is written with libzip into a temporary file, read back whole and removed, so
 * callers only ever see bytes. Entries keep the given order, and each carries its Unix file type
 * and permission bits in the archive's external attributes.
 */
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fake_update/fake_update.h"

namespace quillary::testsupport {

std::string sha256Hex(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  // Each digest byte becomes two lowercase hex digits, high half first: a byte 0xA7 gives "a7", so
  // a 32-byte SHA-256 gives 64 characters.
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

std::string buildPackage(const std::vector<PackageEntry>& entries) {
  // The process id and a per-process counter give each call its own file name, so successive calls
  // and parallel test processes do not overwrite each other.
  static int counter = 0;
  auto path = std::filesystem::temp_directory_path() /
              ("fake_update_pkg_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".zip");
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("buildPackage: zip_open");
  for (const auto& e : entries) {
    zip_int64_t index;
    if (e.kind == PackageEntry::Kind::Dir) {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads this buffer only at zip_close, so each entry's data must outlive the loop;
      // `entries` is held by reference until then.
      zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    if (index < 0) throw std::runtime_error("buildPackage: add " + e.name);
    // A symbolic link is stored as a file whose content is its target; only this type marks it as
    // a link. The type and mode go in the upper 16 bits, as Unix zip tools store them.
    unsigned type = e.kind == PackageEntry::Kind::Dir ? S_IFDIR : e.kind == PackageEntry::Kind::Symlink ? S_IFLNK : S_IFREG;
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((type | e.mode) << 16));
  }
  if (zip_close(za) != 0) throw std::runtime_error("buildPackage: zip_close");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace quillary::testsupport

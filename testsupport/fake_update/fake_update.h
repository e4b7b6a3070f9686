#pragma once
// A fake update server on 127.0.0.1 with an ephemeral port: answers GET of the paths it was
// given (manifests, packages) and 404 otherwise, and counts what was asked. Also builds the
// ZIP packages the tests serve, with modes, folders and symbolic links as a packer would.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillary::testsupport {

struct PackageEntry {
  enum class Kind { File, Dir, Symlink };
  std::string name;
  std::string data;       // file content, or the link target
  unsigned mode = 0644;   // recorded Unix permission bits
  Kind kind = Kind::File;
};

// The ZIP archive of `entries`, in order.
std::string buildPackage(const std::vector<PackageEntry>& entries);
std::string sha256Hex(std::string_view bytes);

class FakeUpdateServer {
 public:
  FakeUpdateServer();
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // GET `path` answers `status` with `body` from now on.
  void serve(const std::string& path, std::string body, int status = 200);
  // GET `path` answers 302 with this Location from now on.
  void redirect(const std::string& path, std::string location);
  // How many GETs `path` got.
  int hits(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillary::testsupport

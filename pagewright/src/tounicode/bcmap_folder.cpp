#include "tounicode/bcmap_folder.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#ifndef PAGEWRIGHT_BUILD_TREE
#define PAGEWRIGHT_BUILD_TREE ""
#endif
#ifndef PAGEWRIGHT_BESIDE_BINARY_FOLDER
#define PAGEWRIGHT_BESIDE_BINARY_FOLDER "pagewright-bcmaps"
#endif
#ifndef PAGEWRIGHT_BUILT_BCMAPS_DIR
#define PAGEWRIGHT_BUILT_BCMAPS_DIR ""
#endif

namespace pagewright::tounicode {
namespace {
namespace fs = std::filesystem;

// The shared object or program this code was loaded from, links resolved.
std::optional<fs::path> own_binary() {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&bcmap_folder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return std::nullopt;
  }
  // The program itself has no name in its link map (dladdr would give argv[0], which may be
  // relative to a folder since left).
  fs::path binary = map && map->l_name && map->l_name[0] != '\0' ? fs::path(map->l_name) : fs::path("/proc/self/exe");
  std::error_code ec;
  fs::path real = fs::canonical(binary, ec);
  if (ec) return std::nullopt;
  return real;
}

bool inside(const fs::path& folder, const fs::path& path) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

fs::path build_tree() {
  if (std::string_view(PAGEWRIGHT_BUILD_TREE).empty()) return {};
  std::error_code ec;
  fs::path real = fs::canonical(PAGEWRIGHT_BUILD_TREE, ec);
  return ec ? fs::path(PAGEWRIGHT_BUILD_TREE) : real;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

std::optional<fs::path> bcmap_folder() {
  if (const char* env = std::getenv("PAGEWRIGHT_BCMAPS_DIR"); env && is_folder(env)) return fs::path(env);
  // The binary does not move while it runs.
  static const std::optional<fs::path> binary = own_binary();
  if (!binary) return std::nullopt;
  if (fs::path beside = binary->parent_path() / PAGEWRIGHT_BESIDE_BINARY_FOLDER; is_folder(beside)) return beside;
  // Only a binary of this build may use the build's folder: a copy installed elsewhere never
  // depends on a build tree that may be gone or changed.
  static const fs::path tree = build_tree();
  if (!tree.empty() && inside(tree, *binary) && is_folder(PAGEWRIGHT_BUILT_BCMAPS_DIR)) {
    return fs::path(PAGEWRIGHT_BUILT_BCMAPS_DIR);
  }
  return std::nullopt;
}

}  // namespace pagewright::tounicode

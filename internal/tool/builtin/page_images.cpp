// Page images of cited passages, looked up in the retrieval service's images folder.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "runtime/file.h"
#include "runtime/json.h"
#include "tool/builtin/rag_core.h"

namespace quillary::tool::builtin {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxImages = 3;
constexpr std::uint64_t kMaxManifestBytes = 1u << 20;

struct ManifestEntry {
  int page = 0;
  std::string name;
};

// One plain file or folder name: no separators (either kind, or a drive colon), no dot segment,
// no control characters. Paper ids and image names come from outside and must not leave the
// images folder.
bool safe_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

bool image_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::set<std::string> kImageExtensions = {"png", "jpg", "jpeg", "webp", "gif", "bmp"};
  return kImageExtensions.contains(ext);
}

bool inside(const fs::path& root, const fs::path& path) {
  auto rel = path.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

// The file must exist as a regular file and stay inside the root once links are resolved.
bool usable_image(const fs::path& root, const fs::path& path) {
  if (!inside(root.lexically_normal(), path.lexically_normal())) return false;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto real_root = fs::canonical(root, ec);
  if (ec) return false;
  auto real_path = fs::canonical(path, ec);
  if (ec) return false;
  return inside(real_root, real_path);
}

// A manifest that cannot be read or decoded counts as one without images.
std::vector<ManifestEntry> load_manifest(const fs::path& folder) {
  std::vector<ManifestEntry> entries;
  auto text = runtime::read_file(folder / "manifest.json", kMaxManifestBytes);
  if (!text) return entries;
  auto json = runtime::parse_json(*text);
  if (!json || !json->is_object()) return entries;
  auto images = json->find("images");
  if (images == json->end() || !images->is_array()) return entries;
  for (const auto& item : *images) {
    ManifestEntry e;
    e.page = runtime::value_or<int>(item, "page", 0);
    e.name = runtime::value_or<std::string>(item, "name", "");
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

std::vector<std::string> collect_page_images(const RagCore& core, const std::vector<rag::sources::Source>& sources) {
  if (core.images_root.empty() || sources.empty()) return {};
  std::map<std::string, std::vector<ManifestEntry>> manifests;
  std::set<std::string> taken;
  std::vector<std::string> paths;
  for (const auto& source : sources) {
    if (paths.size() >= kMaxImages) break;
    if (source.page <= 0 || source.paper_id.empty()) continue;
    if (!safe_component(source.paper_id)) continue;
    auto it = manifests.find(source.paper_id);
    if (it == manifests.end()) {
      it = manifests.emplace(source.paper_id, load_manifest(core.images_root / source.paper_id)).first;
    }
    for (const auto& entry : it->second) {
      if (paths.size() >= kMaxImages) break;
      if (entry.page != source.page || !safe_component(entry.name) || !image_name(entry.name)) continue;
      fs::path path = core.images_root / source.paper_id / entry.name;
      std::string text = path.string();
      if (taken.contains(text) || !usable_image(core.images_root, path)) continue;
      taken.insert(text);
      paths.push_back(std::move(text));
    }
  }
  if (core.vision_ok) return paths;
  if (!paths.empty() && core.on_vision_drop) core.on_vision_drop();
  return {};
}

}  // namespace quillary::tool::builtin

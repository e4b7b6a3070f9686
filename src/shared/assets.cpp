/*
 * Keeps embedded payloads in an AssetStore keyed by the part they came from, and turns
 * relationship ids into image sources. External targets pass through as written, while internal
 * ones are resolved to a part whose bytes become an asset. An id is the asset's position in the
 * store, and the byte cap spans every asset kept since the store was last emptied.
 */
#include "shared/assets.h"

#include "package/relationships.h"

namespace ondrel {

Result<std::uint64_t> AssetStore::add_asset(std::string media_type, std::string origin_part, ByteView bytes) {
  // A repeated origin part returns the first id before any cap check, so duplicates add no bytes.
  if (auto found = index_.find(origin_part); found != index_.end()) return found->second;
  // Written as a subtraction so the sum cannot overflow; retained_ stays within the cap because it
  // grows only after this check. With a cap of 100 and 90 retained, 10 more bytes fit and 11 fail.
  if (bytes.size() > limits::max_asset_total_bytes - retained_) {
    return std::unexpected(resource_limit(Limit::max_asset_total_bytes, "embedded assets exceed the retained-bytes cap"));
  }
  retained_ += bytes.size();
  // The next index, so an id equals the asset's position in assets_.
  std::uint64_t id = assets_.size();
  index_.emplace(origin_part, id);
  assets_.push_back(model::Asset{id, std::move(media_type), std::move(origin_part), {bytes.begin(), bytes.end()}});
  return id;
}

std::vector<model::Asset> AssetStore::take_assets() {
  // Clearing the index and the counter lets the same origin parts be registered again, against a
  // fresh cap.
  index_.clear();
  retained_ = 0;
  return std::move(assets_);
}

std::string_view media_type_from_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name with no dot, or ending in a dot as in "file.", has no extension.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    // ASCII-only lowercasing, so "photo.JPG" maps to image/jpeg.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "tif" || ext == "tiff") return "image/tiff";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "emf") return "image/emf";
  if (ext == "wmf") return "image/wmf";
  if (ext == "webp") return "image/webp";
  return "application/octet-stream";
}

Result<model::ImageSource> image_from_relationship(const package::Relationships& relationships,
                                                   std::string_view relationship_id, std::string_view source_part,
                                                   package::Archive& archive, AssetStore& store) {
  const package::Relationship* relationship = relationships.find(relationship_id);
  if (!relationship) return model::ImageSource::unavailable();
  if (relationship->external) {
    if (relationship->target.empty()) return model::ImageSource::unavailable();
    return model::ImageSource::external(relationship->target);
  }
  auto resolved = package::resolve_relationship_target(archive, relationships, source_part, relationship_id);
  if (!resolved) return std::unexpected(resolved.error());
  // Errors propagate; an empty result means no part was resolved.
  if (!*resolved) return model::ImageSource::unavailable();
  auto& part = **resolved;
  std::string media_type(media_type_from_name(part.name));
  // A part without bytes is still registered, as an empty asset.
  ByteView bytes = part.bytes ? ByteView(*part.bytes) : ByteView();
  auto id = store.add_asset(std::move(media_type), part.name, bytes);
  if (!id) return std::unexpected(id.error());
  return model::ImageSource::asset(*id);
}

Result<model::ImageSource> object_from_relationship(const package::Relationships& relationships,
                                                    std::string_view relationship_id, std::string_view source_part,
                                                    package::Archive& archive, AssetStore& store) {
  auto resolved = package::resolve_relationship_target(archive, relationships, source_part, relationship_id);
  if (!resolved) return std::unexpected(resolved.error());
  if (!*resolved) return model::ImageSource::unavailable();
  auto& part = **resolved;
  ByteView bytes = part.bytes ? ByteView(*part.bytes) : ByteView();
  // The media type is fixed rather than taken from the part name.
  auto id = store.add_asset("application/vnd.ms-ole-object", part.name, bytes);
  if (!id) return std::unexpected(id.error());
  return model::ImageSource::asset(*id);
}

}  // namespace ondrel

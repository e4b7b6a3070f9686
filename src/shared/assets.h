#pragma once
// The per-conversion registry of embedded payloads (pictures, metafiles, media): one asset
// per origin part, the retained bytes capped by max_asset_total_bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel {

namespace package {
class Archive;
class Relationships;
}  // namespace package

class AssetStore {
 public:
  // A known origin part returns its id and keeps the first bytes and media type.
  Result<std::uint64_t> add_asset(std::string media_type, std::string origin_part, ByteView bytes);

  const std::vector<model::Asset>& assets() const { return assets_; }
  // Hands the assets over (for Document::assets); the store is empty afterwards.
  std::vector<model::Asset> take_assets();
  std::uint64_t retained() const { return retained_; }

 private:
  std::vector<model::Asset> assets_;
  std::unordered_map<std::string, std::uint64_t> index_;
  std::uint64_t retained_ = 0;
};

// From the extension of a part or file name; "application/octet-stream" when unknown.
std::string_view media_type_from_name(std::string_view name);

// The source of a picture that a part refers to by relationship id: an external URL as
// written, a registered asset, or unavailable when the id, target or part is missing. Only
// errors of the package (resource limits) and the asset cap come back as errors.
Result<model::ImageSource> image_from_relationship(const package::Relationships& relationships,
                                                   std::string_view relationship_id, std::string_view source_part,
                                                   package::Archive& archive, AssetStore& store);

// An embedded object's part registered as an asset of type "application/vnd.ms-ole-object";
// unavailable when the id, target or part is missing or the relationship is external.
Result<model::ImageSource> object_from_relationship(const package::Relationships& relationships,
                                                    std::string_view relationship_id, std::string_view source_part,
                                                    package::Archive& archive, AssetStore& store);

}  // namespace ondrel

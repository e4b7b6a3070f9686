#pragma once
// The manifest of one update line and where manifests and packages may come from.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::update {

struct Intro {
  std::string line;
  std::vector<std::string> tags;

  bool operator==(const Intro&) const = default;
};

struct Manifest {
  std::string version;
  std::string url;     // http(s) or file://<local path>
  std::string sha256;  // lower-case hex of the archive
  std::int64_t size = 0;  // 0 or less: unknown
  std::string notes;
  std::optional<Intro> intro;
  std::string min_app;

  bool NewerThan(std::string_view current) const;
};

// Unknown members are ignored; members of the wrong type are an error.
runtime::Result<Manifest> ParseManifest(std::string_view json);

// GET of the manifest, bounded by `timeout` (connecting, answer and decoding).
runtime::Result<Manifest> fetchManifest(const runtime::Context& ctx, const std::string& url,
                                        std::chrono::milliseconds timeout);

}  // namespace quillary::update

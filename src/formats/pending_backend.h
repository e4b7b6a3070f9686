#pragma once
// Backends not part of this build yet answer Unsupported through the normal dispatch, so the
// routes and the Python binding behave as they will once the backend lands. Each stub sits in
// its own pending_*.cpp file, which the backend's package deletes when it provides the real
// function.

#include <string_view>

#include <fmt/format.h>

#include "formats/backends.h"

namespace ondrel {

inline Result<model::Document> no_reader(std::string_view what) {
  return std::unexpected(unsupported(fmt::format("{} documents cannot be read by this build", what)));
}

}  // namespace ondrel

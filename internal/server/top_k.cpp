#include "server/top_k.h"

#include <cstdint>

#include <fmt/format.h>

#include "config/config.h"

namespace quillary::server {

TopK topKMember(const runtime::Json& body, int* out) {
  auto it = body.find("top_k");
  if (it == body.end() || it->is_null()) return TopK::Ok;
  if (!it->is_number_integer()) return TopK::NotInteger;
  // Read unsigned first: a huge value must be refused, never narrowed into range.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(config::kMaxTopK))
    return TopK::OutOfRange;
  auto n = it->get<std::int64_t>();
  if (n < 0 || n > config::kMaxTopK) return TopK::OutOfRange;
  *out = static_cast<int>(n);
  return TopK::Ok;
}

std::string topKRangeError() { return fmt::format("top_k must be between 0 and {}", config::kMaxTopK); }

}  // namespace quillary::server

#pragma once
// The top_k member that the chat and retrieval routes share.

#include <string>

#include "runtime/json.h"

namespace quillary::server {

// How a request's top_k member turned out: absent or null leaves `out` alone.
enum class TopK { Ok, NotInteger, OutOfRange };
TopK topKMember(const runtime::Json& body, int* out);
// The answer to TopK::OutOfRange.
std::string topKRangeError();

}  // namespace quillary::server

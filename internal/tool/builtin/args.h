#pragma once
// The arguments of the paper tools as the model sends them.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quillary::tool::builtin {

struct SearchArgs {
  std::string query;
};

struct ReadArgs {
  std::string paper_id;
  std::int64_t offset = 0;
};

// Missing or null members keep their zero value; a member of the wrong type, text that is not
// JSON, or JSON that is not an object is an error naming what is wrong.
runtime::Result<SearchArgs> decode_search_args(std::string_view json);
runtime::Result<ReadArgs> decode_read_args(std::string_view json);

}  // namespace quillary::tool::builtin

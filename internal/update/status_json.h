#pragma once
// The update state as the web user interface reads it. Pulls in nlohmann-json: include only
// where the answer is written.

#include "runtime/json.h"
#include "update/manager.h"

namespace quillary::update {

runtime::OrderedJson statusJson(const UpdateStatus& status);

}  // namespace quillary::update

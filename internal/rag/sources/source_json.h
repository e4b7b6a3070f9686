#pragma once
// JSON form of Source: keys in declaration order, the optional members left out when empty.

#include "rag/sources/source.h"
#include "runtime/json.h"

namespace quillary::rag::sources {

runtime::OrderedJson source_to_json(const Source& source);
// Unknown keys are ignored and missing ones keep their zero value; a member of the wrong type
// is an error.
runtime::Result<Source> source_from_json(const runtime::Json& json);

}  // namespace quillary::rag::sources

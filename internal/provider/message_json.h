#pragma once
// JSON forms of Message (one line of a session's store) and ToolDef (as sent to the model).
// Include only where JSON is handled: it pulls in nlohmann-json.

#include <string>
#include <string_view>

#include "provider/message.h"
#include "provider/request.h"
#include "runtime/json.h"

namespace quillary::provider {

// Keys in the fixed order, members marked optional left out when empty.
runtime::OrderedJson message_to_json(const Message& message);
// One line of text for the session store (compact, HTML-safe, no line break).
std::string marshal_message(const Message& message);

// Unknown keys are ignored and missing or null ones keep their zero value; a member of the
// wrong type or a bad timestamp is an error.
runtime::Result<Message> message_from_json(const runtime::Json& json);
runtime::Result<Message> parse_message(std::string_view line);

runtime::OrderedJson tool_call_to_json(const ToolCall& call);
runtime::Result<ToolCall> tool_call_from_json(const runtime::Json& json);
runtime::OrderedJson usage_to_json(const Usage& usage);
runtime::OrderedJson context_stats_to_json(const ContextStats& stats);

// {"type", "function": {"name", "description", "parameters"}} with the schema inserted as JSON;
// a schema that is not valid JSON is an error. An empty schema is written as null.
runtime::Result<runtime::OrderedJson> tool_def_to_json(const ToolDef& def);

// The timestamp as stored: RFC 3339, up to nine fractional digits, in its zone offset.
std::string format_timestamp(const Message& message);

}  // namespace quillary::provider

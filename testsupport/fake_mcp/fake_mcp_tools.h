#pragma once
// The scripted tools of the fake MCP servers and the JSON-RPC answers they give:
//   echo {text}      -> "echo: <text>"
//   pair             -> two text items "a" and "b"
//   image            -> one image item and no text (listed without description or schema)
//   fail {detail}    -> a result flagged isError, text "tool failed: <detail>"
//   env {name}       -> the value of the environment variable, or "<unset>"
//   args             -> the arguments it received as compact JSON, or "<none>"
//   web_search_exa {query, numResults} -> "results for <query> (<n>): published 2018" (not listed)
//   slow             -> no answer at all (the stdio fake keeps silent)
//   crash            -> the stdio fake exits at once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillary::testsupport {

struct FakeMcpOptions {
  std::string protocol_version;  // empty: echo what the client asked for
  int page_size = 0;             // tools per tools/list page; 0: all on one
};

// The answer to one message; nullopt for notifications, answers to our own requests and the
// "slow" and "crash" tools (the caller decides what silence means).
std::optional<nlohmann::json> fake_mcp_answer(const nlohmann::json& message, const FakeMcpOptions& options);

// The tool a tools/call message names, or "".
std::string fake_mcp_called_tool(const nlohmann::json& message);

}  // namespace quillary::testsupport

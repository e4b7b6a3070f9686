/*
 * Builds the JSON-RPC answer to a single MCP message with nlohmann::json, for both the stdio and
 * the HTTP fakes. fake_mcp_answer() dispatches on the method: initialize, ping and tools/list
 * return results, tools/call dispatches again on the tool name, and any other method gets an error
 * object. Messages lacking a method or an id get no answer. fake_mcp_called_tool() lets a caller
 * react to a tool before asking for its answer.
 */
#include "fake_mcp/fake_mcp_tools.h"

#include <cstdlib>
#include <vector>

namespace quillary::testsupport {
namespace {

using nlohmann::json;

// The order here is the paging order of tools/list. image carries only a name, and web_search_exa
// is absent even though tools/call answers it.
json tool_list() {
  auto schema = [](json props) { return json{{"type", "object"}, {"properties", std::move(props)}}; };
  return json::array({
      {{"name", "echo"}, {"description", "Echoes the text"}, {"inputSchema", schema({{"text", {{"type", "string"}}}})}},
      {{"name", "pair"}, {"description", "Two texts"}, {"inputSchema", schema(json::object())}},
      {{"name", "image"}},
      {{"name", "fail"}, {"description", "Fails"}, {"inputSchema", schema({{"detail", {{"type", "string"}}}})}},
      {{"name", "env"}, {"description", "Reads a variable"}, {"inputSchema", schema({{"name", {{"type", "string"}}}})}},
      {{"name", "args"}, {"description", "Shows its arguments"}, {"inputSchema", schema(json::object())}},
      {{"name", "slow"}, {"description", "Never answers"}, {"inputSchema", schema(json::object())}},
      {{"name", "crash"}, {"description", "Ends the server"}, {"inputSchema", schema(json::object())}},
  });
}

json text_item(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

json result(const json& id, json value) { return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}}; }

json error(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

}  // namespace

std::string fake_mcp_called_tool(const json& message) {
  // Returns empty for anything that is not a tools/call object, or whose params are not an object.
  if (!message.is_object() || message.value("method", "") != "tools/call") return "";
  const json& params = message.contains("params") ? message["params"] : json::object();
  return params.is_object() ? params.value("name", "") : "";
}

std::optional<json> fake_mcp_answer(const json& message, const FakeMcpOptions& options) {
  // A reply to the client's own request has an id but no method, and a notification has a method
  // but no id, so both end here.
  if (!message.is_object() || !message.contains("method") || !message.contains("id")) return std::nullopt;
  const json& id = message["id"];
  std::string method = message.value("method", "");
  json params = message.contains("params") && message["params"].is_object() ? message["params"] : json::object();

  if (method == "initialize") {
    // With no fixed version, the client's own protocolVersion is echoed back, or an empty string
    // if it sent none.
    std::string version = options.protocol_version.empty() ? params.value("protocolVersion", "") : options.protocol_version;
    return result(id, {{"protocolVersion", version},
                       {"capabilities", {{"tools", json::object()}}},
                       {"serverInfo", {{"name", "fake-mcp"}, {"version", "1.0.0"}}}});
  }
  if (method == "ping") return result(id, json::object());
  if (method == "tools/list") {
    json all = tool_list();
    if (options.page_size <= 0) return result(id, {{"tools", all}});
    size_t start = 0;
    // The cursor is the decimal index of the page's first tool. With page_size 2 and eight tools,
    // a request without a cursor gets tools 0 and 1 with nextCursor "2". Cursor "6" gets the last
    // two with no nextCursor.
    if (params.contains("cursor")) start = std::stoul(params.value("cursor", "0"));
    json page = json::array();
    for (size_t i = start; i < all.size() && page.size() < static_cast<size_t>(options.page_size); ++i) {
      page.push_back(all[i]);
    }
    json body = {{"tools", page}};
    if (start + page.size() < all.size()) body["nextCursor"] = std::to_string(start + page.size());
    return result(id, body);
  }
  if (method == "tools/call") {
    std::string name = params.value("name", "");
    json args = params.contains("arguments") ? params["arguments"] : json();
    // Returns the fallback when arguments is not an object, or the key is missing or not a string.
    auto arg = [&](const char* key, const char* fallback) {
      return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>()
                                                                             : std::string(fallback);
    };
    if (name == "echo") return result(id, {{"content", json::array({text_item("echo: " + arg("text", ""))})}});
    if (name == "web_search_exa") {
      std::string query = arg("query", "");
      int n = args.is_object() && args.contains("numResults") && args["numResults"].is_number_integer()
                  ? args["numResults"].get<int>()
                  : 0;
      return result(id, {{"content", json::array({text_item("results for " + query + " (" + std::to_string(n) + "): published 2018")})}});
    }
    if (name == "pair") return result(id, {{"content", json::array({text_item("a"), text_item("b")})}});
    if (name == "image") {
      return result(id, {{"content", json::array({{{"type", "image"}, {"data", "iVBORw0KGgo="}, {"mimeType", "image/png"}}})}});
    }
    if (name == "fail") {
      // A tool failure is a normal result flagged isError, not a JSON-RPC error object.
      return result(id, {{"content", json::array({text_item("tool failed: " + arg("detail", "boom"))})}, {"isError", true}});
    }
    if (name == "env") {
      const char* value = std::getenv(arg("name", "").c_str());
      return result(id, {{"content", json::array({text_item(value ? value : "<unset>")})}});
    }
    if (name == "args") {
      return result(id, {{"content", json::array({text_item(params.contains("arguments") ? args.dump() : "<none>")})}});
    }
    // These get no answer, and the stdio fake exits on crash before it gets here.
    if (name == "slow" || name == "crash") return std::nullopt;
    return error(id, -32602, "unknown tool: " + name);
  }
  return error(id, -32601, "Method not found");
}

}  // namespace quillary::testsupport

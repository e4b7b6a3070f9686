/*
 * Fetches the model list of an endpoint with GET <base>/models through a shared rag::HttpClient.
 * Answers of 400 or more become errors carrying an UpstreamStatusError, filled from an
 * OpenAI-style {"error":{"message","code"}} body when one is present. A successful answer is
 * decoded from its "data" list into ids and supported efforts. The other helpers build on that
 * result: one tells a banned-user 403 apart, one writes the list as JSON, and one adapts the fetch
 * to the relay's error codes.
 */
#include "server/upstream_models.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rag/http_client.h"
#include "runtime/json.h"

namespace quillary::server {
namespace {

// An error body is cut to 4096 bytes before it is trimmed and parsed.
constexpr std::size_t kErrorBodyBytes = 4096;
// 8u << 20 = 8,388,608 bytes, the client's body cap for a model list.
constexpr std::size_t kModelListBytes = 8u << 20;

std::string trimSpace(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  // All-whitespace text yields an empty string.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

std::string stringMember(const runtime::Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string trimSlash(std::string_view text) {
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::shared_ptr<const rag::HttpClient> upstreamHttpClient() {
  // A function-local static: one client is built on the first call and shared by every later
  // caller.
  static const auto client = std::make_shared<const rag::HttpClient>(
      rag::HttpClient::Options{std::chrono::seconds(10), kModelListBytes});
  return client;
}

runtime::Result<std::vector<UpstreamModel>> fetchUpstreamModels(const runtime::Context& ctx, std::string_view base,
                                                                 std::string_view key,
                                                                 const std::shared_ptr<const rag::HttpClient>& http) {
  rag::HttpRequest request;
  request.method = "GET";
  request.url = trimSlash(base) + "/models";
  // An empty key sends no Authorization header.
  if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(key));
  auto answer = http->send(ctx, request);
  if (!answer) return runtime::fail(answer.error());

  // Checked before body_too_large, so an oversized error answer still reports its status.
  if (answer->status >= 400) {
    // The message starts as the trimmed raw body. It is replaced only when the body is
    // {"error":{...}} with a non-empty message or code, so {"error":{"code":"x"}} gives code "x"
    // and an empty message.
    UpstreamStatusError status{answer->status, "", trimSpace(std::string_view(answer->body).substr(0, kErrorBodyBytes))};
    auto parsed = runtime::parse_json(status.message);
    if (parsed && parsed->is_object()) {
      auto err = parsed->find("error");
      if (err != parsed->end() && err->is_object()) {
        std::string message = stringMember(*err, "message");
        std::string code = stringMember(*err, "code");
        if (!message.empty() || !code.empty()) {
          status.message = message;
          status.upstream_code = code;
        }
      }
    }
    std::string text = fmt::format("upstream status {}", status.status_code);
    return runtime::fail(runtime::Error::with_payload(std::move(status), std::move(text)));
  }

  if (answer->body_too_large) return runtime::fail("decode: model list too large");
  auto parsed = runtime::parse_json(answer->body);
  if (!parsed) return runtime::fail("decode: " + parsed.error().message());
  if (!parsed->is_object()) return runtime::fail("decode: model list is not an object");
  std::vector<UpstreamModel> models;
  auto data = parsed->find("data");
  // A missing or null "data" is an empty list, not an error.
  if (data == parsed->end() || data->is_null()) return models;
  if (!data->is_array()) return runtime::fail("decode: data is not a list");
  for (const auto& item : *data) {
    // One bad entry fails the whole list.
    if (!item.is_object()) return runtime::fail("decode: model entry is not an object");
    UpstreamModel model;
    auto id = item.find("id");
    // A missing or null id leaves the id empty.
    if (id != item.end() && !id->is_null()) {
      if (!id->is_string()) return runtime::fail("decode: model id is not a string");
      model.id = id->get<std::string>();
    }
    auto reasoning = item.find("reasoning");
    // A non-object "reasoning" or a non-array "supported_efforts" is ignored, but a non-string
    // effort fails the list.
    if (reasoning != item.end() && reasoning->is_object()) {
      auto efforts = reasoning->find("supported_efforts");
      if (efforts != reasoning->end() && efforts->is_array()) {
        for (const auto& e : *efforts) {
          if (!e.is_string()) return runtime::fail("decode: effort is not a string");
          model.efforts.push_back(e.get<std::string>());
        }
      }
    }
    models.push_back(std::move(model));
  }
  return models;
}

bool isRelayUserBannedError(const runtime::Error& err) {
  const auto* status = err.as<UpstreamStatusError>();
  if (!status || status->status_code != 403) return false;
  if (status->upstream_code == "relay_user_banned") return true;
  // The message match ignores case, so "User Has Been Banned" counts; nothing but a 403 is ever
  // considered.
  std::string lower = status->message;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("user has been banned") != std::string::npos;
}

// For example, models a (no efforts) and b (efforts ["low"]) give
// [{"id":"a"},{"id":"b","efforts":["low"]}].
std::string upstreamModelsJSON(const std::vector<UpstreamModel>& models) {
  runtime::OrderedJson list = runtime::OrderedJson::array();
  for (const auto& m : models) {
    runtime::OrderedJson item;
    item["id"] = m.id;
    if (!m.efforts.empty()) item["efforts"] = m.efforts;
    list.push_back(std::move(item));
  }
  return runtime::to_api_json(list);
}

relay::RelayModelFetch upstreamRelayFetch() {
  return [](const runtime::Context& ctx, const std::string& base,
            const std::string& key) -> runtime::Result<std::vector<relay::RelayModel>> {
    // Uses the default shared client.
    auto list = fetchUpstreamModels(ctx, base, key);
    if (!list) {
      const auto& err = list.error();
      // A banned user becomes a coded relay error and other status errors keep their status
      // through RelayHTTPStatus; transport and decode errors pass through unchanged.
      if (isRelayUserBannedError(err)) return runtime::fail(runtime::Error::coded(std::string(relay::kRelayUserBannedCode), err.message()));
      if (const auto* status = err.as<UpstreamStatusError>()) {
        return runtime::fail(runtime::Error::wrapping(relay::RelayHTTPStatus{status->status_code}, err, err.message()));
      }
      return runtime::fail(err);
    }
    std::vector<relay::RelayModel> out;
    for (auto& m : *list) out.push_back({std::move(m.id), std::move(m.efforts)});
    return out;
  };
}

}  // namespace quillary::server

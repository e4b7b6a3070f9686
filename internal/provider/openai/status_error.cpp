/*
 * Turns an HTTP error status and its body into a StatusError, taking message and code from a JSON
 * error object when the body holds a usable one, and otherwise keeping the trimmed body as the
 * message.
 */
#include "provider/errors.h"
#include "provider/openai/client.h"
#include "runtime/json.h"

namespace quillary::provider::openai {
namespace {

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

StatusError statusError(int status, std::string_view body) {
  StatusError e;
  e.code = status;
  e.msg = std::string(trim(body));
  auto json = runtime::parse_json(body);
  // A body that is not an object holding an error object, such as plain text or HTML, keeps the
  // trimmed body.
  if (!json || !json->is_object()) return e;
  auto error = json->find("error");
  if (error == json->end() || !error->is_object()) return e;
  // Both members must be texts when present; a numeric code means the body is not ours to read.
  std::string message, code;
  for (auto [key, out] : {std::pair{"message", &message}, std::pair{"code", &code}}) {
    auto it = error->find(key);
    if (it == error->end() || it->is_null()) continue;
    if (!it->is_string()) return e;
    *out = it->get<std::string>();
  }
  // The body's text gives way only when one of the two is non-empty; with only a code, msg becomes
  // empty and upstream_code holds the code.
  if (message.empty() && code.empty()) return e;
  e.msg = message;
  e.upstream_code = code;
  return e;
}

}  // namespace quillary::provider::openai

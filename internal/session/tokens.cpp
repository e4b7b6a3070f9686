/*
 * Estimates token counts: each code point from 0x4E00 to 0x9FFF weighs two thirds of a token, and
 * every other character or undecodable byte weighs a quarter. A message adds its tool calls' names
 * and arguments.
 */
#include "session/tokens.h"

#include "runtime/utf8.h"

namespace quillary::session {

std::int64_t estimateTokens(std::string_view text) {
  std::int64_t ideographs = 0;
  std::int64_t others = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++others;
      ++i;
      continue;
    }
    auto decoded = runtime::decode_utf8(text.substr(i));
    if (!decoded) {
      ++others;
      ++i;
      continue;
    }
    auto [c, len] = *decoded;
    if (c >= 0x4E00 && c <= 0x9FFF) {
      ++ideographs;
    } else {
      ++others;
    }
    i += len;
  }
  // Truncates toward zero: four ASCII letters give 1, three ideographs give 2.
  return static_cast<std::int64_t>(static_cast<double>(others) * 0.25 + static_cast<double>(ideographs) / 1.5);
}

std::int64_t messageTokens(const provider::Message& message) {
  std::int64_t total = estimateTokens(message.content);
  for (const auto& call : message.tool_calls) total += estimateTokens(call.name) + estimateTokens(call.arguments);
  return total;
}

}  // namespace quillary::session

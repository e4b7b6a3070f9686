/*
 * Applies one section of settings-page changes to a Config record. A fixed table maps each section
 * and key to an accessor into the record and to the kind of check its value needs.
 * applyConfigSection first checks the section name, then looks up and applies each field on a
 * copy, and for llm finally resolves the default model. The caller's record is replaced only when
 * all of this succeeds. JSON numbers become int64 by truncation toward zero, with explicit bounds
 * so that no out-of-range double is ever cast.
 */
#include "server/config_section.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/format.h"

namespace quillary::server {
namespace {

using runtime::quote;

// One settable key. Exactly one of the targets is set; `positive` narrows an integer setter to
// values above zero without a fractional part, `max` (when not 0) to counts from 0 to `max`.
struct Field {
  std::string_view section;
  std::string_view key;
  // Each accessor returns a reference into whatever Config it is given, so apply writes into the
  // copy it receives. A lambda without captures converts to these plain function pointers.
  std::string& (*str)(config::Config&) = nullptr;
  std::int64_t& (*num)(config::Config&) = nullptr;
  bool& (*flag)(config::Config&) = nullptr;
  bool positive = false;
  // A max of zero means no count bounds apply; only the retrieval entries set it.
  std::int64_t max = 0;
};

// clang-format off
const Field kFields[] = {
    {"llm", "model", [](config::Config& c) -> std::string& { return c.llm.model; }},
    {"llm", "max_tokens", nullptr, [](config::Config& c) -> std::int64_t& { return c.llm.max_tokens; }},
    {"llm", "context_window", nullptr, [](config::Config& c) -> std::int64_t& { return c.llm.context_window; }, nullptr, true},
    {"embedding", "base_url", [](config::Config& c) -> std::string& { return c.embedding.base_url; }},
    {"embedding", "model", [](config::Config& c) -> std::string& { return c.embedding.model; }},
    {"embedding", "batch_size", nullptr, [](config::Config& c) -> std::int64_t& { return c.embedding.batch_size; }},
    {"embedding", "api_key", [](config::Config& c) -> std::string& { return c.embedding.api_key; }},
    {"rerank", "enabled", nullptr, nullptr, [](config::Config& c) -> bool& { return c.rerank.enabled; }},
    {"rerank", "base_url", [](config::Config& c) -> std::string& { return c.rerank.base_url; }},
    {"rerank", "model", [](config::Config& c) -> std::string& { return c.rerank.model; }},
    {"rerank", "api_key", [](config::Config& c) -> std::string& { return c.rerank.api_key; }},
    {"retrieval", "rrf_k", nullptr, [](config::Config& c) -> std::int64_t& { return c.retrieval.rrf_k; }, nullptr, false, config::kMaxRetrievalCount},
    {"retrieval", "dense_fetch", nullptr, [](config::Config& c) -> std::int64_t& { return c.retrieval.dense_fetch; }, nullptr, false, config::kMaxRetrievalCount},
    {"retrieval", "bm25_fetch", nullptr, [](config::Config& c) -> std::int64_t& { return c.retrieval.bm25_fetch; }, nullptr, false, config::kMaxRetrievalCount},
    {"retrieval", "top_k", nullptr, [](config::Config& c) -> std::int64_t& { return c.retrieval.top_k; }, nullptr, false, config::kMaxTopK},
};
// clang-format on

constexpr std::string_view kSections[] = {"llm", "embedding", "rerank", "retrieval"};

// 2^63 as a double: every double below it and at or above -2^63 narrows to int64 exactly
// after truncation.
constexpr double kInt64Bound = 9223372036854775808.0;

// Produces the full int64 range text, which is reported when a number cannot fit at all, for
// example 1e30 sent as a window.
std::string rangeText() {
  return fmt::format("must be between {} and {}", std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max());
}

// A JSON number as a signed 64-bit integer, truncated toward zero; an error text when the value
// is no number or lies outside the type (a cast would be undefined there).
runtime::Result<std::int64_t> truncatedInt(const nlohmann::json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  // nlohmann stores non-negative integer literals as unsigned, so a value such as 200 arrives
  // here. 2^63 is above the int64 maximum and gets the range text.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return runtime::fail(rangeText());
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // NaN and infinity cannot be compared against the bounds in a useful way, so they are refused
    // before truncating.
    if (!std::isfinite(d)) return runtime::fail("must be number");
    d = std::trunc(d);
    // After truncation, -2^63 is exactly representable and passes, while 2^63 is refused. For
    // example -9.9 becomes -9.
    if (d < -kInt64Bound || d >= kInt64Bound) return runtime::fail(rangeText());
    return static_cast<std::int64_t>(d);
  }
  return runtime::fail("must be number");
}

// Any int64 is accepted, so negative values such as -5 for max_tokens are stored as given.
std::optional<std::string> setInt(std::int64_t& target, const nlohmann::json& v) {
  auto n = truncatedInt(v);
  if (!n) return n.error().message();
  target = *n;
  return std::nullopt;
}

// A count: truncated like setInt, then 0 to `max`.
std::optional<std::string> setCount(std::int64_t& target, const nlohmann::json& v, std::int64_t max) {
  auto n = truncatedInt(v);
  // A value that is numeric but out of range reports the count range even when it overflowed
  // int64, so 2^63 for top_k reads "between 0 and 200". A non-numeric value keeps "must be
  // number".
  if (n && (*n < 0 || *n > max)) return fmt::format("must be between 0 and {}", max);
  if (!n) return v.is_number() ? fmt::format("must be between 0 and {}", max) : n.error().message();
  target = *n;
  return std::nullopt;
}

std::optional<std::string> setPosInt(std::int64_t& target, const nlohmann::json& v) {
  if (!v.is_number()) return "must be number";
  // Fractions are checked before truncating, so 1.5 is refused instead of becoming 1. Zero and
  // negative floats fail at this point as well.
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || d <= 0 || d != std::trunc(d)) return "must be positive integer";
  }
  auto n = truncatedInt(v);
  if (!n) return n.error().message();
  // Integer literals skip the float check, so zero and negative integers are caught here.
  if (*n <= 0) return "must be positive integer";
  target = *n;
  return std::nullopt;
}

// The order matters: a string or bool target takes precedence, then positive, then a count bound,
// and otherwise a plain int.
std::optional<std::string> apply(const Field& f, config::Config& c, const nlohmann::json& v) {
  if (f.str) {
    if (!v.is_string()) return "must be string";
    f.str(c) = v.get<std::string>();
    return std::nullopt;
  }
  if (f.flag) {
    if (!v.is_boolean()) return "must be bool";
    f.flag(c) = v.get<bool>();
    return std::nullopt;
  }
  if (f.positive) return setPosInt(f.num(c), v);
  if (f.max > 0) return setCount(f.num(c), v, f.max);
  return setInt(f.num(c), v);
}

// A linear scan of the table; a key that is valid only in another section returns null, so it is
// refused as not allowed.
const Field* findField(std::string_view section, std::string_view key) {
  for (const auto& f : kFields) {
    if (f.section == section && f.key == key) return &f;
  }
  return nullptr;
}

}  // namespace

runtime::Result<void> applyConfigSection(config::Config& settings, std::string_view section,
                                         const nlohmann::json& fields) {
  bool known = false;
  // The section is checked before anything is copied, so an unknown section such as "chat" fails
  // with no work done.
  for (auto s : kSections) known = known || s == section;
  if (!known) return runtime::fail(fmt::format("unknown section {}", quote(section)));

  // Changes go to a copy, so a refused field leaves every section as it was.
  config::Config next = settings;
  // When fields is not an object, nothing is applied, but an llm section still goes through the
  // model check below.
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) {
      const Field* f = findField(section, key);
      if (!f) return runtime::fail(fmt::format("field {} not allowed in section {}", quote(key), quote(section)));
      // The first refused field ends the call, and the copy holding any earlier valid changes is
      // dropped.
      if (auto err = apply(*f, next, value)) return runtime::fail(fmt::format("field {}: {}", quote(key), *err));
    }
  }
  // The default is resolved against the configured channels with no channel name. With no channels
  // configured, any model is kept.
  if (section == "llm" && !next.llm.channels.empty()) {
    auto resolved = next.ResolveModelIn(next.llm.channels, "", next.llm.model);
    if (!resolved) return runtime::fail(resolved.error().rewrap("默认模型不可解析: " + resolved.error().message()));
  }
  // The caller's record changes only here, after every field and the model check have passed.
  settings = std::move(next);
  return {};
}

}  // namespace quillary::server

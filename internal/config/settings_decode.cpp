// TOML text to the settings record. toml++ throws; every exception stops here.

#include <exception>
#include <new>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/settings_toml.h"
#include "runtime/format.h"

namespace quillary::config {
namespace {

// Names a node type for mismatch reports; any type not listed here reads as "none".
std::string_view type_name(toml::node_type type) {
  switch (type) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "datetime";
    default: return "none";
  }
}

// True when word ends exactly at pos. For "saw 'x'" and pos 4, the four characters before the
// quote are "saw ". The size check stops substr from starting before the text begins.
bool starts_with_at(std::string_view text, size_t pos, std::string_view word) {
  return pos >= word.size() && text.substr(pos - word.size(), word.size()) == word;
}

// The parser quotes fragments of the offending input ("saw 'sk-1'"); a fragment of a secret
// must not reach an error text, so those quotes are emptied. Quoted keys stay.
std::string mask_input_fragments(std::string_view text) {
  std::string out;
  size_t pos = 0;
  // Pairs each opening quote with the next quote after it and copies the text between pairs
  // unchanged.
  while (pos < text.size()) {
    size_t open = text.find('\'', pos);
    if (open == std::string_view::npos) break;
    size_t close = text.find('\'', open + 1);
    // An opening quote without a partner ends the loop, and the rest of the text, that quote
    // included, is appended as it stands.
    if (close == std::string_view::npos) break;
    std::string_view after = text.substr(close + 1);
    // A quoted part counts as input when "saw " or "interpret " comes before it, or " could not"
    // or " is not" follows it. For "expected '=' but saw 'sk-1'", the first pair is kept and the
    // second becomes '…'.
    bool input = starts_with_at(text, open, "saw ") || starts_with_at(text, open, "interpret ") ||
                 after.starts_with(" could not") || after.starts_with(" is not");
    out.append(text.substr(pos, open + 1 - pos));
    if (input) out += "…";
    else out.append(text.substr(open + 1, close - open - 1));
    out += '\'';
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

// Walks the document, keeping the first type error. A key of the wrong type fails the whole
// decode, like a syntax error.
class Decoder {
 public:
  bool failed() const { return error_.has_value(); }
  // Moves the stored error out, so it may only be called once failed() is true.
  Error take_error() { return std::move(*error_); }

  // An absent key leaves out untouched, so defaults already in the record survive. A key of
  // another type records a mismatch and also leaves out unchanged.
  void str(const toml::table& t, std::string_view path, std::string_view key, std::string& out) {
    if (auto* n = find(t, key)) {
      if (auto* v = n->as_string()) out = v->get();
      else mismatch(*n, path, key, "string");
    }
  }

  void i64(const toml::table& t, std::string_view path, std::string_view key, std::int64_t& out) {
    if (auto* n = find(t, key)) {
      if (auto* v = n->as_integer()) out = v->get();
      else mismatch(*n, path, key, "integer");
    }
  }

  // Decodes into a local value and sets the optional only if no error is recorded, so a wrong type
  // leaves it empty instead of holding 0. An absent key stays nullopt.
  void opt_i64(const toml::table& t, std::string_view path, std::string_view key, std::optional<std::int64_t>& out) {
    if (!find(t, key)) return;
    std::int64_t v = 0;
    i64(t, path, key, v);
    if (!failed()) out = v;
  }

  // An integer is accepted where a float is expected ("ratio = 1").
  void f64(const toml::table& t, std::string_view path, std::string_view key, double& out) {
    if (auto* n = find(t, key)) {
      if (auto* v = n->as_floating_point()) out = v->get();
      else if (auto* i = n->as_integer()) out = static_cast<double>(i->get());
      else mismatch(*n, path, key, "float");
    }
  }

  void opt_f64(const toml::table& t, std::string_view path, std::string_view key, std::optional<double>& out) {
    if (!find(t, key)) return;
    double v = 0;
    f64(t, path, key, v);
    if (!failed()) out = v;
  }

  void boolean(const toml::table& t, std::string_view path, std::string_view key, bool& out) {
    if (auto* n = find(t, key)) {
      if (auto* v = n->as_boolean()) out = v->get();
      else mismatch(*n, path, key, "boolean");
    }
  }

  void opt_bool(const toml::table& t, std::string_view path, std::string_view key, std::optional<bool>& out) {
    if (!find(t, key)) return;
    bool v = false;
    boolean(t, path, key, v);
    if (!failed()) out = v;
  }

  // Builds the list aside and assigns it only when every item is a string. A bad item leaves out
  // as it was and reports that item's own line and type under the array's key.
  void strings(const toml::table& t, std::string_view path, std::string_view key, std::vector<std::string>& out) {
    auto* n = find(t, key);
    if (!n) return;
    auto* arr = n->as_array();
    if (!arr) return mismatch(*n, path, key, "array");
    std::vector<std::string> items;
    for (const auto& item : *arr) {
      auto* v = item.as_string();
      if (!v) return mismatch(item, path, key, "string");
      items.push_back(v->get());
    }
    out = std::move(items);
  }

  void string_map(const toml::table& t, std::string_view path, std::string_view key,
                  std::map<std::string, std::string>& out) {
    auto* n = find(t, key);
    if (!n) return;
    auto* sub = n->as_table();
    if (!sub) return mismatch(*n, path, key, "table");
    std::map<std::string, std::string> items;
    for (const auto& [k, item] : *sub) {
      auto* v = item.as_string();
      // A non-string entry is reported under its own key below the map. A bad header X under
      // mcp.servers.search is named mcp.servers.search.headers.X.
      if (!v) return mismatch(item, join(path, key), k.str(), "string");
      items.emplace(std::string(k.str()), v->get());
    }
    out = std::move(items);
  }

  // A sub-table, or null when absent or of the wrong type (the latter records the error).
  const toml::table* table(const toml::table& t, std::string_view path, std::string_view key) {
    auto* n = find(t, key);
    if (!n) return nullptr;
    if (auto* sub = n->as_table()) return sub;
    mismatch(*n, path, key, "table");
    return nullptr;
  }

  // The tables of an array of tables ([[x]]), or an empty list.
  std::vector<const toml::table*> tables(const toml::table& t, std::string_view path, std::string_view key) {
    std::vector<const toml::table*> out;
    auto* n = find(t, key);
    if (!n) return out;
    auto* arr = n->as_array();
    if (!arr) {
      mismatch(*n, path, key, "array");
      return out;
    }
    for (const auto& item : *arr) {
      auto* sub = item.as_table();
      if (!sub) {
        mismatch(item, path, key, "table");
        // One non-table item drops the whole list, so none of the array's earlier tables are
        // decoded either.
        return {};
      }
      out.push_back(sub);
    }
    return out;
  }

  // An empty path marks a top-level key: join("", "server") gives "server", and join("llm",
  // "model") gives "llm.model".
  static std::string join(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    return fmt::format("{}.{}", path, key);
  }

 private:
  // Returns null once an error is recorded, which turns every later lookup into a no-op and keeps
  // the first error as the one reported.
  const toml::node* find(const toml::table& t, std::string_view key) const {
    if (failed()) return nullptr;
    return t.get(key);
  }

  // The failed() check stores only the first mismatch; the line number comes from the offending
  // node's source region.
  void mismatch(const toml::node& n, std::string_view path, std::string_view key, std::string_view want) {
    if (failed()) return;
    error_ = Error(fmt::format("toml: line {} (last key {}): incompatible types: TOML value has type {}; "
                               "destination has type {}",
                               n.source().begin.line, runtime::quote(join(path, key)), type_name(n.type()), want));
  }

  std::optional<Error> error_;
};

// p only feeds error texts, so every model reports the same path, without an index.
void decode_model(Decoder& d, const toml::table& t, const std::string& p, ChannelModelConfig& m) {
  d.str(t, p, "id", m.id);
  d.i64(t, p, "context_window", m.context_window);
  d.boolean(t, p, "vision", m.vision);
  d.opt_bool(t, p, "effort", m.effort);
  d.strings(t, p, "efforts", m.efforts);
  d.strings(t, p, "discovered_efforts", m.discovered_efforts);
  d.string_map(t, p, "effort_map", m.effort_map);
}

void decode_llm(Decoder& d, const toml::table& t, LLMConfig& llm) {
  const std::string p = "llm";
  d.str(t, p, "model", llm.model);
  d.i64(t, p, "max_tokens", llm.max_tokens);
  d.i64(t, p, "context_window", llm.context_window);
  d.opt_f64(t, p, "temperature", llm.temperature);
  // Each channel is appended even if a mismatch arose inside it; decode_settings throws away the
  // whole record on failure, so partial entries never get out.
  for (const toml::table* ct : d.tables(t, p, "channels")) {
    ChannelConfig ch;
    const std::string cp = "llm.channels";
    d.str(*ct, cp, "name", ch.name);
    d.str(*ct, cp, "base_url", ch.base_url);
    d.str(*ct, cp, "api_key", ch.api_key);
    for (const toml::table* mt : d.tables(*ct, cp, "models")) {
      ChannelModelConfig m;
      decode_model(d, *mt, "llm.channels.models", m);
      ch.models.push_back(std::move(m));
    }
    llm.channels.push_back(std::move(ch));
  }
  // A missing [llm.effort] or [llm.relay_models] leaves those fields at their defaults; a value
  // there that is not a table records a mismatch.
  if (auto* e = d.table(t, p, "effort")) {
    d.str(*e, "llm.effort", "low", llm.effort.low);
    d.str(*e, "llm.effort", "high", llm.effort.high);
    d.str(*e, "llm.effort", "max", llm.effort.max);
  }
  if (auto* r = d.table(t, p, "relay_models")) {
    d.i64(*r, "llm.relay_models", "login_timeout_sec", llm.relay_models.login_timeout_sec);
    d.i64(*r, "llm.relay_models", "refresh_timeout_sec", llm.relay_models.refresh_timeout_sec);
    d.i64(*r, "llm.relay_models", "refresh_ttl_sec", llm.relay_models.refresh_ttl_sec);
  }
}

void decode_mcp(Decoder& d, const toml::table& t, MCPConfig& mcp) {
  const std::string p = "mcp";
  if (auto* servers = d.table(t, p, "servers")) {
    for (const auto& [name, node] : *servers) {
      auto* st = node.as_table();
      // A server entry that is not a table ends the loop after the report; servers already put in
      // the map are discarded with the failed decode.
      if (!st) {
        // Reuse the mismatch report through a lookup of the offending key.
        d.table(*servers, "mcp.servers", name.str());
        break;
      }
      const std::string sp = Decoder::join("mcp.servers", name.str());
      MCPServerConfig s;
      d.str(*st, sp, "transport", s.transport);
      d.str(*st, sp, "command", s.command);
      d.strings(*st, sp, "args", s.args);
      d.string_map(*st, sp, "env", s.env);
      d.str(*st, sp, "cwd", s.cwd);
      d.str(*st, sp, "url", s.url);
      d.string_map(*st, sp, "headers", s.headers);
      d.boolean(*st, sp, "confirm", s.confirm);
      d.opt_bool(*st, sp, "enabled", s.enabled);
      d.boolean(*st, sp, "allow_insecure_private_network", s.allow_insecure_private_network);
      mcp.servers.emplace(std::string(name.str()), std::move(s));
    }
  }
  d.opt_bool(t, p, "user_config_enabled", mcp.user_config_enabled);
  d.i64(t, p, "connect_timeout", mcp.connect_timeout);
  d.i64(t, p, "call_timeout", mcp.call_timeout);
}

// Reads each known top-level table in a fixed order. Keys and tables not listed are ignored
// without error, and an absent section keeps the record's defaults. An empty path makes errors
// name sections as server, llm and so on.
void decode_sections(Decoder& d, const toml::table& root, Config& c) {
  if (auto* t = d.table(root, "", "server")) {
    d.str(*t, "server", "host", c.server.host);
    d.i64(*t, "server", "port", c.server.port);
    d.str(*t, "server", "wps_addon_dir", c.server.wps_addon_dir);
    d.str(*t, "server", "launcher_dir", c.server.launcher_dir);
    d.str(*t, "server", "website", c.server.website);
  }
  if (auto* t = d.table(root, "", "llm")) decode_llm(d, *t, c.llm);
  if (auto* t = d.table(root, "", "embedding")) {
    d.str(*t, "embedding", "api_key", c.embedding.api_key);
    d.str(*t, "embedding", "base_url", c.embedding.base_url);
    d.str(*t, "embedding", "model", c.embedding.model);
    d.i64(*t, "embedding", "batch_size", c.embedding.batch_size);
  }
  if (auto* t = d.table(root, "", "rag")) {
    RAGConfig& r = c.rag;
    d.str(*t, "rag", "data_dir", r.data_dir);
    d.str(*t, "rag", "db_path", r.db_path);
    d.str(*t, "rag", "bm25_path", r.bm25_path);
    d.str(*t, "rag", "vector_path", r.vector_path);
    d.str(*t, "rag", "service_url", r.service_url);
    d.i64(*t, "rag", "probe_interval_sec", r.probe_interval_sec);
    d.i64(*t, "rag", "probe_failures", r.probe_failures);
    d.i64(*t, "rag", "probe_grace_sec", r.probe_grace_sec);
    d.i64(*t, "rag", "probe_give_up", r.probe_give_up);
    d.i64(*t, "rag", "degraded_failures", r.degraded_failures);
    d.i64(*t, "rag", "restart_grace_sec", r.restart_grace_sec);
  }
  if (auto* t = d.table(root, "", "ingest")) {
    d.i64(*t, "ingest", "max_chunk_tokens", c.ingest.max_chunk_tokens);
    d.f64(*t, "ingest", "overlap_ratio", c.ingest.overlap_ratio);
    d.str(*t, "ingest", "uploads_dir", c.ingest.uploads_dir);
  }
  if (auto* t = d.table(root, "", "retrieval")) {
    RetrievalConfig& r = c.retrieval;
    d.i64(*t, "retrieval", "rrf_k", r.rrf_k);
    d.i64(*t, "retrieval", "dense_fetch", r.dense_fetch);
    d.i64(*t, "retrieval", "bm25_fetch", r.bm25_fetch);
    d.i64(*t, "retrieval", "top_k", r.top_k);
    d.i64(*t, "retrieval", "read_page_size", r.read_page_size);
    d.i64(*t, "retrieval", "snippet_runes", r.snippet_runes);
    // These stay nullopt when absent, so an explicit 0.0 or 0 in the file stays distinct from no
    // setting at all.
    d.opt_f64(*t, "retrieval", "source_limit_min_score", r.source_limit_min_score);
    d.opt_i64(*t, "retrieval", "max_sources_per_turn", r.max_sources_per_turn);
  }
  if (auto* t = d.table(root, "", "rerank")) {
    d.boolean(*t, "rerank", "enabled", c.rerank.enabled);
    d.str(*t, "rerank", "api_key", c.rerank.api_key);
    d.str(*t, "rerank", "base_url", c.rerank.base_url);
    d.str(*t, "rerank", "model", c.rerank.model);
  }
  if (auto* t = d.table(root, "", "mcp")) decode_mcp(d, *t, c.mcp);
  if (auto* t = d.table(root, "", "skill")) {
    d.str(*t, "skill", "dir", c.skill.dir);
    d.i64(*t, "skill", "max_resource_bytes", c.skill.max_resource_bytes);
    d.i64(*t, "skill", "max_write_bytes", c.skill.max_write_bytes);
    d.i64(*t, "skill", "trash_retention_days", c.skill.trash_retention_days);
  }
  if (auto* t = d.table(root, "", "wps")) {
    d.i64(*t, "wps", "word_max_chars", c.wps.word_max_chars);
    d.i64(*t, "wps", "word_fetch_timeout", c.wps.word_fetch_timeout);
  }
  if (auto* t = d.table(root, "", "chat")) {
    ChatConfig& ch = c.chat;
    d.str(*t, "chat", "sessions_dir", ch.sessions_dir);
    d.str(*t, "chat", "system_prompt_path", ch.system_prompt_path);
    d.str(*t, "chat", "user_memory_path", ch.user_memory_path);
    d.i64(*t, "chat", "user_memory_max_runes", ch.user_memory_max_runes);
    d.f64(*t, "chat", "compact_trigger_ratio", ch.compact_trigger_ratio);
    d.f64(*t, "chat", "compact_keep_ratio", ch.compact_keep_ratio);
    d.i64(*t, "chat", "repetition_min_period", ch.repetition_min_period);
    d.i64(*t, "chat", "repetition_max_period", ch.repetition_max_period);
    d.i64(*t, "chat", "repetition_limit", ch.repetition_limit);
    d.i64(*t, "chat", "max_steps", ch.max_steps);
  }
  if (auto* t = d.table(root, "", "metadata")) {
    d.i64(*t, "metadata", "concurrency", c.metadata.concurrency);
    d.i64(*t, "metadata", "year_search_results", c.metadata.year_search_results);
  }
  if (auto* t = d.table(root, "", "account")) {
    d.str(*t, "account", "server_url", c.account.server_url);
    d.str(*t, "account", "session_path", c.account.session_path);
  }
  if (auto* t = d.table(root, "", "update")) {
    d.str(*t, "update", "app_manifest", c.update.app_manifest);
    d.str(*t, "update", "rag_manifest", c.update.rag_manifest);
    d.str(*t, "update", "web_manifest", c.update.web_manifest);
    d.str(*t, "update", "tuning_manifest", c.update.tuning_manifest);
  }
  if (auto* t = d.table(root, "", "log")) {
    d.i64(*t, "log", "rotate_max_bytes", c.log.rotate_max_bytes);
    d.i64(*t, "log", "rotate_backups", c.log.rotate_backups);
  }
  if (auto* t = d.table(root, "", "state")) {
    d.i64(*t, "state", "migrate_margin_bytes", c.state.migrate_margin_bytes);
  }
}

}  // namespace

Result<Config> decode_settings(std::string_view text) {
  try {
    // The whole text is parsed first, so a syntax error anywhere is reported before any type check
    // runs.
    toml::table root = toml::parse(text);
    // Starts from default values; decoding overwrites only the keys present in the text.
    Config cfg;
    Decoder d;
    decode_sections(d, root, cfg);
    // A type mismatch anywhere throws away the partly filled record, and only the first error is
    // returned.
    if (d.failed()) return runtime::fail(d.take_error());
    return cfg;
  } catch (const toml::parse_error& e) {
    // Syntax errors carry the parser's line and column, with the description passed through
    // mask_input_fragments so that quoted input stays out of the message.
    return runtime::fail(fmt::format("toml: line {}, column {}: {}", e.source().begin.line, e.source().begin.column,
                                     mask_input_fragments(e.description())));
  } catch (const std::bad_alloc&) {
    // Out of memory gets a fixed text, so no formatting step runs while memory is short.
    return runtime::fail("toml: out of memory");
  } catch (const std::exception& e) {
    // Any other standard exception is masked the same way, since its what() text may also quote
    // input.
    return runtime::fail(fmt::format("toml: {}", mask_input_fragments(e.what())));
  }
}

}  // namespace quillary::config

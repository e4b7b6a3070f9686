// The settings record as TOML text. Written by hand so that the table order and the rules for
// what is left out stay fixed whatever the TOML library does.

#include <cmath>

#include <fmt/format.h>

#include "config/settings_toml.h"
#include "runtime/utf8.h"

namespace quillary::config {
namespace {

// Accepts only non-empty keys made of ASCII letters, digits, '_' and '-', the characters a bare
// TOML key may use; anything else, including the empty key, is quoted by key_text, so "effort_map"
// stays bare and "my key" becomes "\"my key\"".
bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Escapes the output of runtime::valid_utf8 byte by byte, so the escaping works on that text
// rather than on `raw` itself.
std::string quoted(std::string_view raw) {
  std::string text = runtime::valid_utf8(raw);  // TOML files are UTF-8 throughout
  std::string out = "\"";
  // Bytes are read as unsigned so anything above 0x7F falls to the default branch and is copied
  // unchanged, keeping multi-byte UTF-8 sequences whole.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{:04X}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// Used for table path components as well as keys, so a server named "a.b" becomes the single
// quoted component "a.b" and is not split at the dot.
std::string key_text(std::string_view key) { return is_bare_key(key) ? std::string(key) : quoted(key); }

// NaN and infinity take TOML's own spellings and the sign of a NaN is dropped; every other value
// uses fmt's shortest form.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string s = fmt::format("{}", v);
  // "1" would read back as an integer.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// Builds the text in write order: a header sets depth_ and every later key line belongs to that
// header, so each table's plain keys must be written before any sub-table or array element that
// follows it.
class Writer {
 public:
  // `path` holds the header's components; the depth sets the indentation.
  void table(const std::vector<std::string>& path) { header(path, "[", "]"); }
  // Each call opens a new element of the array of tables, and TOML attaches a nested [[a.b.c]] to
  // the most recently opened [[a.b]].
  void array_table(const std::vector<std::string>& path) { header(path, "[[", "]]"); }

  void str(std::string_view key, std::string_view v) { line(key, quoted(v)); }
  void i64(std::string_view key, std::int64_t v) { line(key, fmt::format("{}", v)); }
  void f64(std::string_view key, double v) { line(key, float_text(v)); }
  void boolean(std::string_view key, bool v) { line(key, v ? "true" : "false"); }
  // Writes an inline array of quoted strings; an empty vector gives "[]", so callers that want the
  // key left out test for emptiness themselves.
  void strings(std::string_view key, const std::vector<std::string>& items) {
    std::string v = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) v += ", ";
      v += quoted(items[i]);
    }
    v += "]";
    line(key, v);
  }
  // A text map as a sub-table of the current one, left out when empty.
  void string_map(std::vector<std::string> path, std::string_view key, const std::map<std::string, std::string>& m) {
    if (m.empty()) return;
    path.emplace_back(key);
    table(path);
    for (const auto& [k, v] : m) str(k, v);
  }

  // Moves the text out and leaves the buffer in a moved-from state, so it is meant to be called
  // once, after the last section.
  std::string take() { return std::move(out_); }

 private:
  // Every header except the first is preceded by a blank line. The indent is (depth - 1) * 2
  // blanks, so [llm] starts in column 0 and [mcp.servers.fs.env] has six blanks. Every caller here
  // passes at least one component.
  void header(const std::vector<std::string>& path, std::string_view open, std::string_view close) {
    if (!out_.empty()) out_ += '\n';
    depth_ = path.size();
    out_.append((depth_ - 1) * 2, ' ');
    out_ += open;
    for (size_t i = 0; i < path.size(); ++i) {
      if (i) out_ += '.';
      out_ += key_text(path[i]);
    }
    out_ += close;
    out_ += '\n';
  }

  // Key lines are indented one level deeper than their header, which gives two blanks under [llm]
  // and six under [[llm.channels.models]].
  void line(std::string_view key, std::string_view value) {
    out_.append(depth_ * 2, ' ');
    out_ += key_text(key);
    out_ += " = ";
    out_ += value;
    out_ += '\n';
  }

  std::string out_;
  // Components in the last header written; it sets the indentation of every following key line
  // until the next header.
  size_t depth_ = 0;
};

// The plain keys of [llm] come first, because once a channel element is opened further keys would
// belong to it. The optional temperature is written only when it is set, so a file without it
// still reads back without it.
void encode_llm(Writer& w, const LLMConfig& llm) {
  w.table({"llm"});
  w.str("model", llm.model);
  w.i64("max_tokens", llm.max_tokens);
  w.i64("context_window", llm.context_window);
  if (llm.temperature) w.f64("temperature", *llm.temperature);
  // Each channel opens its own element, and its models follow directly, so each
  // [[llm.channels.models]] attaches to the channel just written.
  for (const ChannelConfig& ch : llm.channels) {
    w.array_table({"llm", "channels"});
    w.str("name", ch.name);
    w.str("base_url", ch.base_url);
    w.str("api_key", ch.api_key);
    for (const ChannelModelConfig& m : ch.models) {
      w.array_table({"llm", "channels", "models"});
      w.str("id", m.id);
      w.i64("context_window", m.context_window);
      w.boolean("vision", m.vision);
      if (m.effort) w.boolean("effort", *m.effort);
      if (!m.efforts.empty()) w.strings("efforts", m.efforts);
      if (!m.discovered_efforts.empty()) w.strings("discovered_efforts", m.discovered_efforts);
      // Written last in the model because it opens a sub-table of the current model element; an
      // empty map writes nothing.
      w.string_map({"llm", "channels", "models"}, "effort_map", m.effort_map);
    }
  }
  // A new header resets the depth, so these tables return to the [llm] level whatever the channel
  // loop left behind.
  w.table({"llm", "effort"});
  w.str("low", llm.effort.low);
  w.str("high", llm.effort.high);
  w.str("max", llm.effort.max);
  w.table({"llm", "relay_models"});
  w.i64("login_timeout_sec", llm.relay_models.login_timeout_sec);
  w.i64("refresh_timeout_sec", llm.relay_models.refresh_timeout_sec);
  w.i64("refresh_ttl_sec", llm.relay_models.refresh_ttl_sec);
}

void encode_mcp(Writer& w, const MCPConfig& mcp) {
  w.table({"mcp"});
  // Optional flags appear only when set, so an absent key stays absent on reading back rather than
  // turning into false.
  if (mcp.user_config_enabled) w.boolean("user_config_enabled", *mcp.user_config_enabled);
  w.i64("connect_timeout", mcp.connect_timeout);
  w.i64("call_timeout", mcp.call_timeout);
  for (const auto& [name, s] : mcp.servers) {
    // The server name becomes the third header component and passes through key_text, so a name
    // that is not a bare key is quoted.
    const std::vector<std::string> path = {"mcp", "servers", name};
    w.table(path);
    w.str("transport", s.transport);
    w.str("command", s.command);
    if (!s.args.empty()) w.strings("args", s.args);
    w.str("cwd", s.cwd);
    w.str("url", s.url);
    w.boolean("confirm", s.confirm);
    if (s.enabled) w.boolean("enabled", *s.enabled);
    w.boolean("allow_insecure_private_network", s.allow_insecure_private_network);
    // Sub-tables come after the plain keys of their table.
    w.string_map(path, "env", s.env);
    w.string_map(path, "headers", s.headers);
  }
}

}  // namespace

// Writes every section in a fixed order. Empty strings and zero numbers are written too; only the
// optional fields and empty lists or maps are left out.
std::string encode_settings(const Config& c) {
  Writer w;
  w.table({"server"});
  w.str("host", c.server.host);
  w.i64("port", c.server.port);
  w.str("wps_addon_dir", c.server.wps_addon_dir);
  w.str("launcher_dir", c.server.launcher_dir);
  w.str("website", c.server.website);

  encode_llm(w, c.llm);

  w.table({"embedding"});
  w.str("api_key", c.embedding.api_key);
  w.str("base_url", c.embedding.base_url);
  w.str("model", c.embedding.model);
  w.i64("batch_size", c.embedding.batch_size);

  const RAGConfig& r = c.rag;
  w.table({"rag"});
  w.str("data_dir", r.data_dir);
  w.str("db_path", r.db_path);
  w.str("bm25_path", r.bm25_path);
  w.str("vector_path", r.vector_path);
  w.str("service_url", r.service_url);
  w.i64("probe_interval_sec", r.probe_interval_sec);
  w.i64("probe_failures", r.probe_failures);
  w.i64("probe_grace_sec", r.probe_grace_sec);
  w.i64("probe_give_up", r.probe_give_up);
  w.i64("degraded_failures", r.degraded_failures);
  w.i64("restart_grace_sec", r.restart_grace_sec);

  w.table({"ingest"});
  w.i64("max_chunk_tokens", c.ingest.max_chunk_tokens);
  w.f64("overlap_ratio", c.ingest.overlap_ratio);
  w.str("uploads_dir", c.ingest.uploads_dir);

  const RetrievalConfig& rt = c.retrieval;
  w.table({"retrieval"});
  w.i64("rrf_k", rt.rrf_k);
  w.i64("dense_fetch", rt.dense_fetch);
  w.i64("bm25_fetch", rt.bm25_fetch);
  w.i64("top_k", rt.top_k);
  w.i64("read_page_size", rt.read_page_size);
  w.i64("snippet_runes", rt.snippet_runes);
  // Both retrieval limits are optional and are left out when unset.
  if (rt.source_limit_min_score) w.f64("source_limit_min_score", *rt.source_limit_min_score);
  if (rt.max_sources_per_turn) w.i64("max_sources_per_turn", *rt.max_sources_per_turn);

  w.table({"rerank"});
  w.boolean("enabled", c.rerank.enabled);
  w.str("api_key", c.rerank.api_key);
  w.str("base_url", c.rerank.base_url);
  w.str("model", c.rerank.model);

  encode_mcp(w, c.mcp);

  w.table({"skill"});
  w.str("dir", c.skill.dir);
  w.i64("max_resource_bytes", c.skill.max_resource_bytes);
  w.i64("max_write_bytes", c.skill.max_write_bytes);
  w.i64("trash_retention_days", c.skill.trash_retention_days);

  w.table({"wps"});
  w.i64("word_max_chars", c.wps.word_max_chars);
  w.i64("word_fetch_timeout", c.wps.word_fetch_timeout);

  const ChatConfig& ch = c.chat;
  w.table({"chat"});
  w.str("sessions_dir", ch.sessions_dir);
  w.str("system_prompt_path", ch.system_prompt_path);
  w.str("user_memory_path", ch.user_memory_path);
  w.i64("user_memory_max_runes", ch.user_memory_max_runes);
  w.f64("compact_trigger_ratio", ch.compact_trigger_ratio);
  w.f64("compact_keep_ratio", ch.compact_keep_ratio);
  w.i64("repetition_min_period", ch.repetition_min_period);
  w.i64("repetition_max_period", ch.repetition_max_period);
  w.i64("repetition_limit", ch.repetition_limit);
  w.i64("max_steps", ch.max_steps);

  w.table({"metadata"});
  w.i64("concurrency", c.metadata.concurrency);
  w.i64("year_search_results", c.metadata.year_search_results);

  w.table({"account"});
  w.str("server_url", c.account.server_url);
  w.str("session_path", c.account.session_path);

  w.table({"update"});
  w.str("app_manifest", c.update.app_manifest);
  w.str("rag_manifest", c.update.rag_manifest);
  w.str("web_manifest", c.update.web_manifest);
  w.str("tuning_manifest", c.update.tuning_manifest);

  w.table({"log"});
  w.i64("rotate_max_bytes", c.log.rotate_max_bytes);
  w.i64("rotate_backups", c.log.rotate_backups);

  w.table({"state"});
  w.i64("migrate_margin_bytes", c.state.migrate_margin_bytes);
  // Called once, after the last table, since take moves the buffer out.
  return w.take();
}

}  // namespace quillary::config

/*
 * Converts Event values to and from the JSON wire form and compresses batches of them in gzip
 * format with zlib. toJson always writes error_code but other texts only when non-empty,
 * fingerprint fields only when set and breadcrumb object and duration_ms only when non-empty or
 * non-zero; DecodeEvent reads the same shape back, defaulting missing or null fields to empty,
 * false or zero. EncodeEvent and Batch::Gzip both go through toJson, so a saved pending file and a
 * sent batch hold events of the same shape.
 */
#include "errreport/event.h"

#include <memory>

#include <fmt/format.h>
#include <zlib.h>

#include "runtime/format.h"
#include "runtime/json.h"

namespace quillary::errreport {
namespace {

using runtime::Json;

Json toJson(const Event& e) {
  Json j = Json::object();
  j["error_code"] = e.error_code;
  auto text = [&j](const char* key, const std::string& value) {
    if (!value.empty()) j[key] = value;
  };
  text("error_chain", e.error_chain);
  if (e.file_fingerprint) {
    Json f = Json::object();
    const auto& fp = *e.file_fingerprint;
    if (fp.is_encrypted) f["is_encrypted"] = *fp.is_encrypted;
    if (fp.page_count) f["page_count"] = *fp.page_count;
    if (fp.size) f["size"] = *fp.size;
    if (fp.magic) f["magic"] = *fp.magic;
    j["file_fingerprint"] = f;
  }
  text("paper_id", e.paper_id);
  text("app_version", e.app_version);
  text("rag_version", e.rag_version);
  text("log_tail", e.log_tail);
  if (!e.breadcrumbs.empty()) {
    Json list = Json::array();
    for (const auto& b : e.breadcrumbs) {
      // at, action and ok are written for every breadcrumb, even when empty or false.
      Json c = {{"at", b.at}, {"action", b.action}};
      if (!b.object.empty()) c["object"] = b.object;
      c["ok"] = b.ok;
      if (b.duration_ms != 0) c["duration_ms"] = b.duration_ms;
      list.push_back(std::move(c));
    }
    j["breadcrumbs"] = std::move(list);
  }
  text("client_time", e.client_time);
  return j;
}

// A missing key and a JSON null both give nullopt; a value of the wrong type makes get throw,
// which DecodeEvent catches.
template <class T>
std::optional<T> opt(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

// deflateEnd must follow only a successful deflateInit2, so live is set after the init succeeds
// and the destructor checks it.
struct GzipStream {
  z_stream z{};
  bool live = false;
  ~GzipStream() {
    if (live) deflateEnd(&z);
  }
};

}  // namespace

std::string EncodeEvent(const Event& event) { return runtime::to_api_json(toJson(event)); }

runtime::Result<Event> DecodeEvent(std::string_view text) {
  auto parsed = runtime::parse_json(text);
  if (!parsed) return runtime::fail(parsed.error());
  const Json& j = *parsed;
  // Arrays and scalars are rejected before any field is looked up.
  if (!j.is_object()) return runtime::fail("not a JSON object");
  try {
    Event e;
    e.error_code = opt<std::string>(j, "error_code").value_or("");
    e.error_chain = opt<std::string>(j, "error_chain").value_or("");
    // A fingerprint that is present but not an object is ignored rather than failing the decode.
    if (auto it = j.find("file_fingerprint"); it != j.end() && it->is_object()) {
      Fingerprint fp;
      fp.is_encrypted = opt<bool>(*it, "is_encrypted");
      fp.page_count = opt<std::int64_t>(*it, "page_count");
      fp.size = opt<std::int64_t>(*it, "size");
      fp.magic = opt<std::string>(*it, "magic");
      e.file_fingerprint = fp;
    }
    e.paper_id = opt<std::string>(j, "paper_id").value_or("");
    e.app_version = opt<std::string>(j, "app_version").value_or("");
    e.rag_version = opt<std::string>(j, "rag_version").value_or("");
    e.log_tail = opt<std::string>(j, "log_tail").value_or("");
    // Breadcrumb entries lacking a field get that field's default, so ok decodes as false when
    // absent.
    if (auto it = j.find("breadcrumbs"); it != j.end() && !it->is_null()) {
      for (const auto& c : *it) {
        Breadcrumb b;
        b.at = opt<std::string>(c, "at").value_or("");
        b.action = opt<std::string>(c, "action").value_or("");
        b.object = opt<std::string>(c, "object").value_or("");
        b.ok = opt<bool>(c, "ok").value_or(false);
        b.duration_ms = opt<std::int64_t>(c, "duration_ms").value_or(0);
        e.breadcrumbs.push_back(std::move(b));
      }
    }
    e.client_time = opt<std::string>(j, "client_time").value_or("");
    return e;
  } catch (const nlohmann::json::exception& ex) {
    return runtime::fail(ex.what());
  }
}

runtime::Result<std::string> Batch::Gzip() const {
  Json list = Json::array();
  for (const auto& e : events) list.push_back(toJson(e));
  std::string json;
  try {
    // A throw while serializing is turned into a failed result.
    json = runtime::to_api_json(Json{{"events", std::move(list)}});
  } catch (const std::exception& ex) {
    return runtime::fail(fmt::format("errreport: encode batch: {}", ex.what()));
  }
  GzipStream gz;
  // 15 + 16: a gzip wrapper rather than a bare zlib stream.
  if (deflateInit2(&gz.z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return runtime::fail("errreport: gzip batch: cannot start the compressor");
  }
  gz.live = true;
  // The output buffer is sized from deflateBound plus slack so one Z_FINISH call can finish the
  // whole stream.
  std::string out(deflateBound(&gz.z, json.size()) + 32, '\0');
  gz.z.next_in = reinterpret_cast<Bytef*>(json.data());
  gz.z.avail_in = static_cast<uInt>(json.size());
  gz.z.next_out = reinterpret_cast<Bytef*>(out.data());
  gz.z.avail_out = static_cast<uInt>(out.size());
  // Any result other than Z_STREAM_END means the stream did not finish in this single pass.
  if (deflate(&gz.z, Z_FINISH) != Z_STREAM_END) return runtime::fail("errreport: gzip batch: compression failed");
  // The buffer is trimmed from its worst-case size to the bytes actually produced.
  out.resize(gz.z.total_out);
  return out;
}

std::string utcSeconds(std::chrono::system_clock::time_point t) {
  // Fractional seconds are dropped, so 12:00:00.999 becomes 12:00:00.
  return runtime::format_rfc3339(std::chrono::floor<std::chrono::seconds>(t), true);
}

}  // namespace quillary::errreport

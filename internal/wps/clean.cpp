/*
 * Clears this program's traces from WPS add-in state in three independent steps: cleanAuth
 * rewrites authaddin.json without the objects whose "name" equals the given name, cacheFolders
 * finds the jsapi cache folders whose "Cache" and "Code Cache" subfolders are deleted, and
 * jsaddinblockhost.ini is removed. Clean runs every step even after one fails, puts the counts
 * into Cleaned and joins the failure texts into one error. An authaddin.json that does not parse
 * as an object is renamed aside with a local-time suffix instead of being rewritten.
 */
#include "wps/clean.h"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "runtime/file.h"
#include "runtime/json.h"

namespace quillary::wps {

namespace {

namespace fs = std::filesystem;

// Read cap for authaddin.json: 8 << 20 = 8388608 bytes.
constexpr std::uint64_t kMaxAuthBytes = 8ull << 20;

// One file's outcome; Clean copies the count and flag into Cleaned and adds err to its failures.
struct AuthResult {
  int removed = 0;
  bool detached = false;
  std::optional<runtime::Error> err;
};

// Local time as 14 digits, year down to second; the 16-byte buffer holds them plus the terminator.
std::string localStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
  return buf;
}

// Exact, case-sensitive match on a string "name" member; non-objects and non-string names never
// match.
bool isOwnObject(const nlohmann::json& v, const std::string& name) {
  if (!v.is_object()) return false;
  auto it = v.find("name");
  return it != v.end() && it->is_string() && it->get<std::string>() == name;
}

AuthResult cleanAuth(const fs::path& path, const std::string& name) {
  AuthResult out;
  auto data = runtime::read_file(path, kMaxAuthBytes);
  if (!data) {
    // A missing file means nothing to clean and is not an error; any other read failure is
    // reported.
    if (!data.error().is(runtime::kNotFoundCode)) out.err = runtime::Error("wps: 读取 authaddin.json: " + data.error().message());
    return out;
  }
  auto parsed = runtime::parse_json(*data);
  if (!parsed || !parsed->is_object()) {
    std::error_code ec;
    // The broken file is only renamed, never rewritten; detached is set only when the rename
    // succeeds.
    fs::rename(path, path.string() + ".bak-" + localStamp(), ec);
    if (ec) out.err = runtime::Error("wps: authaddin.json 解析失败且搁置失败: " + ec.message());
    else out.detached = true;
    return out;
  }
  auto& doc = *parsed;
  // Each top-level object member is one section; non-object members such as a number are left as
  // they are.
  for (auto& [key, section] : doc.items()) {
    if (!section.is_object()) continue;
    std::vector<std::string> kept;
    auto namelist = section.find("namelist");
    bool hasNamelist = namelist != section.end();
    // Listed keys are walked in order: our objects are erased and counted, keys with no member are
    // dropped, the rest are kept. Example: "k1;missing;k2" with k1 ours leaves kept = {"k2"}.
    if (hasNamelist && namelist->is_string()) {
      for (const auto& listed : splitNamelist(namelist->get<std::string>())) {
        auto member = section.find(listed);
        if (member == section.end()) continue;
        if (isOwnObject(*member, name)) {
          section.erase(member);
          ++out.removed;
          continue;
        }
        kept.push_back(listed);
      }
    }
    // This second pass catches our objects that the namelist does not mention; the "namelist" key
    // itself is never erased.
    for (auto it = section.begin(); it != section.end();) {
      if (it.key() != "namelist" && isOwnObject(*it, name)) {
        it = section.erase(it);
        ++out.removed;
      } else {
        ++it;
      }
    }
    // The list is rebuilt with ';' separators, so a section that had a namelist keeps one,
    // possibly empty.
    if (hasNamelist) {
      std::string joined;
      for (size_t i = 0; i < kept.size(); ++i) joined += (i ? ";" : "") + kept[i];
      section["namelist"] = joined;
    }
  }
  // With nothing removed the file stays byte for byte as it was, even though the namelist may have
  // changed in memory.
  if (out.removed == 0) return out;
  std::string text;
  try {
    // dump can throw, for example on strings that are not valid UTF-8; that is reported and the
    // file is left alone.
    text = doc.dump(4);
  } catch (const nlohmann::json::exception& e) {
    out.err = runtime::Error(std::string("wps: authaddin.json 重编码: ") + e.what());
    return out;
  }
  if (auto w = runtime::write_file_atomic(path, text); !w)
    out.err = runtime::Error("wps: 写入 authaddin.json: " + w.error().message());
  return out;
}

// Folders matching <root>/*/cef/*/jsapi/cache; unreadable folders give fewer matches.
std::vector<fs::path> cacheFolders(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The shared ec ends listing of one unreadable folder only; it is cleared so the next call
  // starts afresh.
  auto subdirs = [&](const fs::path& p) {
    std::vector<fs::path> dirs;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      // Entries whose type cannot be read are skipped.
      if (it->is_directory(e2)) dirs.push_back(it->path());
    }
    ec.clear();
    return dirs;
  };
  for (const auto& first : subdirs(root)) {
    for (const auto& second : subdirs(first / "cef")) {
      fs::path cache = second / "jsapi" / "cache";
      std::error_code e2;
      // Only paths that exist as folders are returned; two levels of subfolders are searched, one
      // above "cef" and one below it.
      if (fs::is_directory(cache, e2)) out.push_back(cache);
    }
  }
  return out;
}

}  // namespace

// Empty text gives no entries; otherwise n separators give n+1 entries, empty ones kept: "a;;b"
// gives {"a", "", "b"}, and "a;" gives {"a", ""}.
std::vector<std::string> splitNamelist(const std::string& value) {
  std::vector<std::string> out;
  if (value.empty()) return out;
  size_t pos = 0;
  for (size_t hit; (hit = value.find(';', pos)) != std::string::npos; pos = hit + 1) out.push_back(value.substr(pos, hit - pos));
  out.push_back(value.substr(pos));
  return out;
}

std::pair<Cleaned, std::optional<runtime::Error>> Clean(const std::string& jsaddonsDir, const std::string& cacheRoot,
                                                        const std::string& name) {
  Cleaned done;
  std::vector<std::string> failures;
  // The auth step runs first and its failure does not stop the other steps.
  AuthResult auth = cleanAuth(fs::path(jsaddonsDir) / "authaddin.json", name);
  done.AuthRemoved = auth.removed;
  done.AuthDetached = auth.detached;
  if (auth.err) failures.push_back(auth.err->message());

  // An empty cacheRoot skips the cache step entirely.
  if (!cacheRoot.empty()) {
    for (const auto& cache : cacheFolders(cacheRoot)) {
      for (const char* sub : {"Cache", "Code Cache"}) {
        fs::path target = cache / sub;
        std::error_code ec;
        // Absent subfolders are skipped without counting; each one deleted counts one.
        if (!fs::exists(target, ec)) continue;
        fs::remove_all(target, ec);
        if (ec) failures.push_back(fmt::format("wps: 删除缓存 {}: {}", target.string(), ec.message()));
        else ++done.CachesRemoved;
      }
    }
  }

  std::error_code ec;
  fs::path ini = fs::path(jsaddonsDir) / "jsaddinblockhost.ini";
  // remove returns false without an error when the file is absent, so only real failures are
  // reported.
  if (fs::remove(ini, ec)) done.BlockIniGone = true;
  else if (ec && ec != std::errc::no_such_file_or_directory) failures.push_back("wps: 删除屏蔽名单: " + ec.message());

  if (failures.empty()) return {done, std::nullopt};
  std::string joined;
  // Failures are joined one per line, in step order.
  for (size_t i = 0; i < failures.size(); ++i) joined += (i ? "\n" : "") + failures[i];
  return {done, runtime::Error(joined)};
}

}  // namespace quillary::wps

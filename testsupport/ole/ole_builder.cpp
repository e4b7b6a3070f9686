/*
 * Writes an OLE compound file with libgsf, taking each stream's place from its slash-separated
 * path. Storages are created once per path prefix, and streams are written and closed as they
 * come. All storages are closed once every stream is written, then the root and the sink. The file
 * goes to a temporary path, is read back into memory and removed. The result is empty when no
 * temporary file can be made or the read comes up short.
 */
#include "ole/ole_builder.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include <unistd.h>
#include <mutex>

#include <gsf/gsf.h>

namespace testsupport {

std::vector<std::uint8_t> build_ole(const std::vector<std::pair<std::string, std::string>>& streams) {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
  // A temporary file rather than a memory output: the compound-file writer emits one small
  // sector at a time, which a growing memory buffer turns into quadratic copying.
  char path[] = "/tmp/ole_builder_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  // Only the unique name is needed; libgsf opens the path again itself.
  close(fd);
  GsfOutput* sink = gsf_output_stdio_new(path, nullptr);
  GsfOutfile* root = gsf_outfile_msole_new(sink);
  std::map<std::string, GsfOutput*> storages;
  // Walks every component but the last, creating a storage for each prefix not yet seen:
  // "ObjectPool/_1/x" creates "/ObjectPool", then "/ObjectPool/_1", and returns the latter;
  // "WordDocument" returns the root.
  auto storage_for = [&](const std::string& path) -> GsfOutfile* {
    GsfOutfile* parent = root;
    std::string built;
    std::size_t start = 0;
    while (true) {
      auto slash = path.find('/', start);
      if (slash == std::string::npos) return parent;
      std::string name = path.substr(start, slash - start);
      built += "/" + name;
      auto it = storages.find(built);
      if (it == storages.end()) {
        GsfOutput* child = gsf_outfile_new_child(parent, name.c_str(), TRUE);
        it = storages.emplace(built, child).first;
      }
      parent = GSF_OUTFILE(it->second);
      start = slash + 1;
    }
  };
  for (const auto& [path, data] : streams) {
    GsfOutfile* parent = storage_for(path);
    // The leaf is the text after the last slash, or the whole path when there is none.
    std::string leaf = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    GsfOutput* stream = gsf_outfile_new_child(parent, leaf.c_str(), FALSE);
    gsf_output_write(stream, data.size(), reinterpret_cast<const guint8*>(data.data()));
    gsf_output_close(stream);
    g_object_unref(stream);
  }
  // Close the innermost storages first.
  for (auto it = storages.rbegin(); it != storages.rend(); ++it) {
    gsf_output_close(it->second);
    g_object_unref(it->second);
  }
  gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  // Closing the root may already have closed the sink.
  if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
  g_object_unref(sink);
  std::vector<std::uint8_t> out;
  if (FILE* f = std::fopen(path, "rb")) {
    std::fseek(f, 0, SEEK_END);
    out.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    // A short read empties the result rather than return a partial file.
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    std::fclose(f);
  }
  std::remove(path);
  return out;
}

}  // namespace testsupport

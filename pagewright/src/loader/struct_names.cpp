#include "loader/struct_names.h"

#include <fmt/format.h>

#include "log/log.h"

namespace pagewright::loader {

const std::array<std::string_view, 49> kStandardStructureTypes = {
    "Document", "Part",  "Art",       "Sect",     "Div",      "BlockQuote", "Caption", "TOC",     "TOCI",
    "Index",    "NonStruct", "Private", "H",      "H1",       "H2",         "H3",      "H4",      "H5",
    "H6",       "P",     "L",         "LI",       "Lbl",      "LBody",      "Table",   "TR",      "TH",
    "TD",       "THead", "TBody",     "TFoot",    "Span",     "Quote",      "Note",    "Reference", "BibEntry",
    "Code",     "Link",  "Annot",     "Figure",   "Formula",  "Form",       "Ruby",    "RB",      "RT",
    "RP",       "Warichu", "WT",      "WP"};

namespace {

bool ends_name(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// The standard name at `q`, followed by a delimiter or the end of the data.
std::string_view match_name(std::string_view data, size_t q) {
  for (std::string_view name : kStandardStructureTypes) {
    if (data.substr(q, name.size()) != name) continue;
    size_t after = q + name.size();
    if (after == data.size() || (after < data.size() && ends_name(data[after]))) return name;
  }
  return {};
}

}  // namespace

std::optional<std::string> fix_bare_struct_names(std::string_view in) {
  if (in.find("/StructTreeRoot") == std::string_view::npos) return std::nullopt;
  std::string out;
  bool patched = false;
  size_t copied = 0;  // bytes of `in` already represented in `out`
  size_t pos = 0;
  while (pos + 3 < in.size()) {
    size_t hit = in.find("/S ", pos);
    if (hit == std::string_view::npos) break;
    size_t q = hit + 3;
    if (q < in.size() && in[q] == '/') {
      pos = q;
      continue;
    }
    std::string_view name = match_name(in, q);
    if (name.empty()) {
      pos = q;
      continue;
    }
    if (!patched) out.reserve(in.size() + 1);
    patched = true;
    size_t after = q + name.size();
    if (after < in.size() && (in[after] == ' ' || in[after] == '\r' || in[after] == '\n')) {
      // "/S P " becomes "/S /P": the whitespace after the name gives way to the slash.
      out.append(in.substr(copied, q - copied));
      out.push_back('/');
      out.append(name);
      copied = after + 1;
    } else if (after < in.size()) {
      // A delimiter follows the name; keep it and take the space before the name
      // instead ("/S P/K" becomes "/S/P/K"), so every later offset still holds.
      out.append(in.substr(copied, hit + 2 - copied));
      out.push_back('/');
      out.append(name);
      copied = after;
    } else {
      out.append(in.substr(copied, q - copied));
      out.push_back('/');
      out.append(name);
      copied = after;
    }
    if (log::enabled(log::Level::Debug)) {
      log::write(log::Level::Debug, "pagewright::structure_tree",
                 fmt::format("fix_bare_struct_names: patched /S {} \u2192 /S /{}", name, name));
    }
    pos = after;
  }
  if (!patched) return std::nullopt;
  out.append(in.substr(std::min(copied, in.size())));
  return out;
}

}  // namespace pagewright::loader

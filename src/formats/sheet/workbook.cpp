// Picks the workbook reader by content: a compound file is Excel 97-2003, a package whose
// main part is XML is SpreadsheetML, any other package a binary workbook.

#include "formats/sheet/workbook.h"
#include "package/archive.h"
#include "package/main_part.h"
#include "package/ole.h"
#include "package/part_reference.h"
#include "package/relationships.h"

namespace ondrel::formats::sheet {

namespace {

ConvertError not_a_workbook() { return malformed("not a readable workbook container"); }

// The internal relationship of that type whose id is least in byte order.
const package::Relationship* least_id_of_type(const package::Relationships& rels, std::string_view type) {
  return package::relationship_by_type(rels, type);
}

}  // namespace

std::string find_workbook_part(const package::Relationships& rels, std::string_view main_part,
                               std::string_view relationship_type, std::string_view default_name) {
  if (const auto* rel = least_id_of_type(rels, relationship_type)) {
    auto resolved = package::resolve_part_reference(main_part, rel->target);
    if (resolved && !resolved->path.empty()) return resolved->path;
  }
  const std::size_t slash = main_part.rfind('/');
  if (slash == std::string_view::npos) return std::string(default_name);
  return std::string(main_part.substr(0, slash)) + "/" + std::string(default_name);
}

}  // namespace ondrel::formats::sheet

namespace ondrel {

Result<model::Document> read_workbook(ByteView data) {
  using namespace formats::sheet;
  if (package::has_ole_signature(data)) {
    auto checked = package::check_ole_container(data);
    if (!checked && checked.error().is<Encrypted>()) return std::unexpected(checked.error());
    return read_xls(data);
  }
  // Excel 2 to 4 wrote the record stream as the file itself, without a compound file.
  if (auto version = old_biff_version(data)) return std::unexpected(unsupported_biff(*version));
  auto archive = package::open_archive(data);
  if (!archive) {
    if (archive.error().is<Malformed>()) return std::unexpected(not_a_workbook());
    return std::unexpected(archive.error());
  }
  auto rels = package::read_relationships(*archive, "_rels/.rels");
  if (!rels) return std::unexpected(rels.error());

  auto found_main = package::find_main_part(*archive, *rels, {"spreadsheetml", "ms-excel"});
  if (!found_main) return std::unexpected(found_main.error());
  std::string main_part = found_main->value_or("");
  if (main_part.empty()) {
    if (package::contains_entry(*archive, "xl/workbook.xml")) {
      main_part = "xl/workbook.xml";
    } else if (package::contains_entry(*archive, "xl/workbook.bin")) {
      main_part = "xl/workbook.bin";
    } else {
      return std::unexpected(not_a_workbook());
    }
  }

  bool is_xml = false;
  {
    auto bytes = package::read_entry(*archive, main_part);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::unexpected(not_a_workbook());
    std::string_view text = as_chars(***bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.empty()) return std::unexpected(not_a_workbook());
    const std::size_t first = text.find_first_not_of("\t\n\r ");
    if (first != std::string_view::npos) {
      const auto c = static_cast<unsigned char>(text[first]);
      is_xml = c == '<' || c == 0xFE || c == 0xFF;
    }
  }
  return is_xml ? read_xlsx(*archive, main_part) : read_xlsb(*archive, main_part);
}

}  // namespace ondrel

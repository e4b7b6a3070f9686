#pragma once
// The main part of an Office Open XML package (word/document.xml, ppt/presentation.xml,
// xl/workbook.xml and the like), which the package relationships name and, in a package that
// lost them, the content types still do.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "shared/core/convert_error.h"

namespace ondrel::package {

class Archive;
class Relationships;

// The target of the package's officeDocument relationship; without one, the first part that
// [Content_Types].xml declares with a main-document content type ("….main+xml", or "….main"
// for binary parts) of one of the `families` ("wordprocessingml", "ms-word"). None when
// neither names a part. Only ResourceLimit errors come back.
Result<std::optional<std::string>> find_main_part(Archive& archive, const Relationships& package_relationships,
                                                  std::initializer_list<std::string_view> families);

}  // namespace ondrel::package

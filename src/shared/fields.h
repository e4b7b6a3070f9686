#pragma once
// Field instructions of word-processing formats: a HYPERLINK field turns its result into one
// link; every other field keeps its result as plain content.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/document.h"

namespace ondrel {

struct FieldWord {
  std::string text;
  bool operator==(const FieldWord&) const = default;
};
struct FieldSwitch {
  char name;  // ASCII letters lower-cased
  bool operator==(const FieldSwitch&) const = default;
};
using FieldToken = std::variant<FieldWord, FieldSwitch>;

std::vector<FieldToken> tokenize_field_instruction(std::string_view instruction);

// The result unchanged, or one link inline holding it.
std::vector<model::Inline> apply_field_instruction(std::string_view instruction, std::vector<model::Inline> result);

}  // namespace ondrel

#pragma once
// Content-stream operations: a cheap operator pre-count that refuses oversized streams,
// and a tokenizer that turns the bytes into operators with their operands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pagewright::extractor {

// Kept small: a form's operations are all held while its page is read.
struct Operand {
  enum class Type : uint8_t { Null, Bool, Integer, Real, String, Name, Array, Dict };
  Type type = Type::Null;
  bool boolean = false;
  union {
    int64_t integer = 0;  // Integer
    double real;          // Real
  };
  std::string bytes;           // String and Name (without the slash)
  std::vector<Operand> items;  // Array items; a Dict's keys (as names) and values in turn

  bool is_number() const { return type == Type::Integer || type == Type::Real; }
  // Integer or real as a float; nullopt for other types.
  std::optional<float> number() const;
  const std::string* string_bytes() const { return type == Type::String ? &bytes : nullptr; }
  const std::string* name() const { return type == Type::Name ? &bytes : nullptr; }
  // Dict lookup by key (without slash); null when absent or not a dict.
  const Operand* find(std::string_view key) const;
};

struct Operation {
  std::string op;
  std::vector<Operand> operands;
};

struct ContentOps {
  enum class Outcome { Decoded, TooManyOperations, ParseFailed };
  Outcome outcome = Outcome::Decoded;
  std::vector<Operation> ops;
  std::string error;  // ParseFailed only
};

inline constexpr std::string_view kContentParseError = "couldn't parse input: invalid content stream";

// Operators in the bytes, counting stops once past `max`.
uint64_t count_content_operators(std::string_view bytes, uint64_t max);
// Whether the bytes hold more than `max` operators. Two operators are at least a byte apart,
// so bytes too short to hold that many are not read at all.
bool exceeds_content_operators(std::string_view bytes, uint64_t max);
ContentOps decode_content_ops(std::string_view bytes, uint64_t max_operations);

// The operations of content bytes one at a time, each into the storage of the last: a page's
// operations are interpreted as they are read rather than all held at once. The bytes must
// outlive the reader; bound their operations with exceeds_content_operators first.
class ContentReader {
 public:
  enum class Step { Operation, End, ParseFailed };
  // `cut_short`: the bytes end where a cut ended their stream, so that ending inside an
  // operation ends the operations (the cut one is dropped) instead of failing the parse.
  explicit ContentReader(std::string_view bytes, bool cut_short = false) : bytes_(bytes), cut_short_(cut_short) {}
  // The next operation into `op`; after ParseFailed nothing more is read.
  Step next(Operation& op);
  // Whether the bytes of a cut stream ended inside an operation.
  bool ended_inside() const { return ended_inside_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  bool cut_short_ = false;
  bool failed_ = false;
  bool ended_inside_ = false;
};

// Page content with its comments removed (literal and hex strings keep their "%").
std::string strip_content_comments(std::string_view bytes);

}  // namespace pagewright::extractor

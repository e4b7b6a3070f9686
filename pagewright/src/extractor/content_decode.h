#pragma once
// Content-stream operations: a cheap operator pre-count that refuses oversized streams,
// and a tokenizer that turns the bytes into operators with their operands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/limits.h"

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
  enum class Outcome { Decoded, TooManyOperations };
  Outcome outcome = Outcome::Decoded;
  std::vector<Operation> ops;
  // Places where the bytes could not be read and were passed over (see ContentReader).
  size_t faults = 0;
};

// Operators in the bytes, counting stops once past `max`.
uint64_t count_content_operators(std::string_view bytes, uint64_t max);
// Whether the bytes hold more than `max` operators. Two operators are at least a byte apart,
// so bytes too short to hold that many are not read at all.
bool exceeds_content_operators(std::string_view bytes, uint64_t max);
ContentOps decode_content_ops(std::string_view bytes, uint64_t max_operations, std::vector<size_t> damaged_ends = {});

// The operations of content bytes one at a time, each into the storage of the last: a page's
// operations are interpreted as they are read rather than all held at once. The bytes must
// outlive the reader; bound their operations with exceeds_content_operators first.
//
// Damaged content is read as readers read it: a token that cannot stand where it does is
// skipped with the operation it was in, and reading goes on at the next token; a string or
// array that never closes is passed over by its opening delimiter (at most one more reading of
// the bytes in all). Nothing before or after a fault is lost.
class ContentReader {
 public:
  enum class Step { Operation, End, TooManyOperations };
  // `damaged_ends`: ascending offsets where a stream ends that a fault cut short (its filter
  // failed there, or the file was cut inside it): an operation it cut is dropped there, and
  // reading goes on with the next stream. `max_operations` bounds what is read, faults and all.
  explicit ContentReader(std::string_view bytes, std::vector<size_t> damaged_ends = {},
                         uint64_t max_operations = limits::max_content_operations);
  // The next operation into `op`.
  Step next(Operation& op);
  // Places passed over so far: damaged tokens, and operations a damaged end cut.
  size_t faults() const { return faults_; }

 private:
  // Where the stream being read ends, if a fault cut it, else the end of the bytes.
  size_t segment_end();

  std::string_view bytes_;
  std::vector<size_t> damaged_ends_;
  size_t next_end_ = 0;  // the first of damaged_ends_ past the reading
  size_t pos_ = 0;
  uint64_t operations_left_;
  size_t faults_ = 0;
  size_t rescanned_ = 0;
  bool after_fault_ = false;
};

// Page content with its comments removed (literal and hex strings keep their "%"). `offsets`,
// ascending places in `bytes`, are moved to the same places in the result.
std::string strip_content_comments(std::string_view bytes, std::vector<size_t>* offsets = nullptr);

}  // namespace pagewright::extractor

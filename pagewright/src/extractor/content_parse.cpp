#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "extractor/content_decode.h"
#include "loader/limits.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

std::optional<float> Operand::number() const {
  if (type == Type::Integer) return static_cast<float>(integer);
  if (type == Type::Real) return to_float(real);
  return std::nullopt;
}

const Operand* Operand::find(std::string_view key) const {
  if (type != Type::Dict) return nullptr;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].bytes == key) return &items[i + 1];
  }
  return nullptr;
}

namespace {

bool is_ws(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool is_delim(unsigned char c) {
  return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}';
}

// A token that cannot stand where it does; reading goes on at `at`, where the fault was seen.
struct ParseError {
  size_t at;
};
// The bytes end inside the string, array or dictionary opened at `opened`.
struct EndsInside {
  size_t opened;
};

class Tokenizer {
 public:
  Tokenizer(std::string_view s, size_t at) : d_(s), i_(at) {}

  size_t position() const { return i_; }

  // The next operator with its operands into `op`; false at the end, where operands with no
  // operator after them are dropped.
  bool next(Operation& op) {
    op.operands.clear();
    while (true) {
      skip_ws();
      if (i_ >= d_.size()) return false;
      unsigned char c = at(i_);
      if (c == ')' || c == ']' || c == '}' || c == '>' || c == '{') {
        // A stray closing delimiter (or a brace, which page content never uses) is
        // passed over rather than costing the whole page.
        ++i_;
        continue;
      }
      if (is_regular_keyword_start(c)) {
        std::string_view word = read_word();
        if (word == "true" || word == "false") {
          op.operands.push_back(boolean(word == "true"));
        } else if (word == "null") {
          op.operands.emplace_back();
        } else if (Operand number; parse_number(word, number)) {
          // Not made in place: a word that is no number would leave the operands room for one
          // more, which a form's operations, all held, would keep.
          op.operands.push_back(std::move(number));
        } else if (word == "BI") {
          skip_inline_image();
          op.op = "BI";
          op.operands.clear();
          return true;
        } else {
          op.op = word;
          return true;
        }
        continue;
      }
      op.operands.push_back(read_object(0));
    }
  }

 private:
  unsigned char at(size_t k) const { return static_cast<unsigned char>(d_[k]); }
  int peek(size_t off) const { return i_ + off < d_.size() ? at(i_ + off) : -1; }

  void skip_ws() {
    while (i_ < d_.size()) {
      unsigned char c = at(i_);
      if (is_ws(c)) {
        ++i_;
      } else if (c == '%') {
        while (i_ < d_.size() && at(i_) != '\n' && at(i_) != '\r') ++i_;
      } else {
        break;
      }
    }
  }

  static bool is_regular_keyword_start(unsigned char c) { return !is_ws(c) && !is_delim(c); }

  std::string_view read_word() {
    size_t start = i_;
    while (i_ < d_.size() && !is_ws(at(i_)) && !is_delim(at(i_))) ++i_;
    return d_.substr(start, i_ - start);
  }

  static Operand boolean(bool v) {
    Operand o;
    o.type = Operand::Type::Bool;
    o.boolean = v;
    return o;
  }

  // The number `w` spells into `o`, a null operand; false, with `o` untouched, for any other word.
  static bool parse_number(std::string_view w, Operand& o) {
    if (w.empty()) return false;
    size_t k = 0;
    if (w[0] == '+' || w[0] == '-') k = 1;
    bool dot = false;
    size_t digits = 0, decimals = 0;
    uint64_t value = 0;  // the digits, exact while there are at most 19 of them
    for (size_t j = k; j < w.size(); ++j) {
      if (w[j] >= '0' && w[j] <= '9') {
        ++digits;
        decimals += dot;
        value = value * 10 + static_cast<uint64_t>(w[j] - '0');
      } else if (w[j] == '.' && !dot) {
        dot = true;
      } else {
        return false;
      }
    }
    if (digits == 0) return false;
    const bool negative = w[0] == '-';
    // Most numbers of page content are short: their digits and the power of ten that scales
    // them are exact doubles, so one division rounds as a full parse would.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (!dot && digits <= 18) {
      o.type = Operand::Type::Integer;
      o.integer = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
      return true;
    }
    if (dot && digits <= 15 && decimals <= 22) {
      const double v = static_cast<double>(value) / kPowersOfTen[decimals];
      o.type = Operand::Type::Real;
      o.real = negative ? -v : v;
      return true;
    }
    if (!dot) {
      int64_t v = 0;
      std::string_view body = w.substr(w[0] == '+' ? 1 : 0);
      auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
      if (ec == std::errc()) {
        o.type = Operand::Type::Integer;
        o.integer = v;
        return true;
      }
    }
    std::string_view body = w.substr(w[0] == '+' ? 1 : 0);
    // "-.5", ".5" and "5." are completed to "-0.5", "0.5" and "5.0"; other reals parse in place.
    std::string completed;
    if (body.starts_with("-.") || body.starts_with(".") || body.ends_with(".")) {
      completed = body;
      if (completed.starts_with("-.")) completed.insert(1, "0");
      if (completed.starts_with(".")) completed.insert(0, "0");
      if (completed.ends_with(".")) completed.push_back('0');
      body = completed;
    }
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    o.type = Operand::Type::Real;
    o.real = (ec == std::errc()) ? v : 0.0;
    return true;
  }

  Operand read_object(int depth) {
    if (depth > limits::max_operand_depth) throw ParseError{i_};
    skip_ws();
    if (i_ >= d_.size()) throw EndsInside{i_};
    unsigned char c = at(i_);
    if (c == '(') return read_literal();
    if (c == '<' && peek(1) == '<') return read_dict(depth);
    if (c == '<') return read_hex();
    if (c == '/') return read_name();
    if (c == '[') return read_array(depth);
    if (is_regular_keyword_start(c)) {
      const size_t start = i_;
      std::string_view word = read_word();
      if (word == "true" || word == "false") return boolean(word == "true");
      if (word == "null") return Operand{};
      if (Operand number; parse_number(word, number)) return number;
      throw ParseError{start};  // an operator where an operand must stand: it is read as one
    }
    throw ParseError{i_};
  }

  Operand read_literal() {
    Operand o;
    o.type = Operand::Type::String;
    const size_t opened = i_++;
    int depth = 1;
    while (i_ < d_.size()) {
      unsigned char c = at(i_++);
      if (c == '\\') {
        if (i_ >= d_.size()) break;
        unsigned char e = at(i_++);
        switch (e) {
          case 'n': o.bytes.push_back('\n'); break;
          case 'r': o.bytes.push_back('\r'); break;
          case 't': o.bytes.push_back('\t'); break;
          case 'b': o.bytes.push_back('\b'); break;
          case 'f': o.bytes.push_back('\f'); break;
          case '\r':
            if (i_ < d_.size() && at(i_) == '\n') ++i_;
            break;
          case '\n': break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && i_ < d_.size() && at(i_) >= '0' && at(i_) <= '7'; ++k) v = v * 8 + (at(i_++) - '0');
              o.bytes.push_back(static_cast<char>(v & 0xFF));
            } else {
              o.bytes.push_back(static_cast<char>(e));
            }
        }
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return o;
      o.bytes.push_back(static_cast<char>(c));
    }
    throw EndsInside{opened};  // unterminated string
  }

  Operand read_hex() {
    Operand o;
    o.type = Operand::Type::String;
    const size_t opened = i_++;
    int hi = -1;
    while (i_ < d_.size()) {
      unsigned char c = at(i_++);
      if (c == '>') {
        if (hi >= 0) o.bytes.push_back(static_cast<char>(hi << 4));
        return o;
      }
      int v = unicode::hex_digit_value(c);
      // Readers pass over what is no digit: a damaged byte costs its own digit only.
      if (v < 0) continue;
      if (hi < 0) {
        hi = v;
      } else {
        o.bytes.push_back(static_cast<char>((hi << 4) | v));
        hi = -1;
      }
    }
    throw EndsInside{opened};
  }

  Operand read_name() {
    Operand o;
    o.type = Operand::Type::Name;
    ++i_;
    while (i_ < d_.size() && !is_ws(at(i_)) && !is_delim(at(i_))) {
      unsigned char c = at(i_++);
      const int high = i_ + 1 < d_.size() ? unicode::hex_digit_value(at(i_)) : -1;
      const int low = i_ + 1 < d_.size() ? unicode::hex_digit_value(at(i_ + 1)) : -1;
      if (c == '#' && high >= 0 && low >= 0) {
        o.bytes.push_back(static_cast<char>(high << 4 | low));
        i_ += 2;
      } else {
        o.bytes.push_back(static_cast<char>(c));
      }
    }
    return o;
  }

  Operand read_array(int depth) {
    Operand o;
    o.type = Operand::Type::Array;
    const size_t opened = i_++;
    while (true) {
      skip_ws();
      if (i_ >= d_.size()) throw EndsInside{opened};
      if (at(i_) == ']') {
        ++i_;
        return o;
      }
      o.items.push_back(read_object(depth + 1));
    }
  }

  Operand read_dict(int depth) {
    Operand o;
    o.type = Operand::Type::Dict;
    const size_t opened = i_;
    i_ += 2;
    while (true) {
      skip_ws();
      if (i_ >= d_.size()) throw EndsInside{opened};
      if (at(i_) == '>' && peek(1) == '>') {
        i_ += 2;
        return o;
      }
      if (at(i_) != '/') throw ParseError{i_};
      o.items.push_back(read_name());
      skip_ws();
      if (i_ >= d_.size()) throw EndsInside{opened};
      o.items.push_back(read_object(depth + 1));
    }
  }

  // After BI: the image dictionary up to ID, then the data up to whitespace, "EI" and
  // whitespace (or the end).
  void skip_inline_image() {
    size_t id = d_.find("ID", i_);
    if (id == std::string_view::npos) {
      i_ = d_.size();
      return;
    }
    size_t k = id + 2;
    while (k + 2 < d_.size()) {
      if (is_ws(at(k)) && at(k + 1) == 'E' && at(k + 2) == 'I' && (k + 3 == d_.size() || is_ws(at(k + 3)) || is_delim(at(k + 3)))) {
        i_ = k + 3;
        return;
      }
      ++k;
    }
    i_ = d_.size();
  }

  std::string_view d_;
  size_t i_ = 0;
};

// How many operands the operator takes; none for operators that take any number, and for
// words that are no operator.
std::optional<size_t> operand_count(std::string_view op) {
  static constexpr std::pair<std::string_view, size_t> kCounts[] = {
      {"b", 0},  {"B", 0},  {"b*", 0}, {"B*", 0}, {"BDC", 2}, {"BI", 0}, {"BMC", 1}, {"BT", 0}, {"BX", 0}, {"c", 6},
      {"cm", 6}, {"CS", 1}, {"cs", 1}, {"d", 2},  {"d0", 2},  {"d1", 6}, {"Do", 1},  {"DP", 2}, {"EMC", 0}, {"ET", 0},
      {"EX", 0}, {"f", 0},  {"F", 0},  {"f*", 0}, {"G", 1},   {"g", 1},  {"gs", 1},  {"h", 0},  {"i", 1},   {"j", 1},
      {"J", 1},  {"K", 4},  {"k", 4},  {"l", 2},  {"m", 2},   {"M", 1},  {"MP", 1},  {"n", 0},  {"q", 0},   {"Q", 0},
      {"re", 4}, {"RG", 3}, {"rg", 3}, {"ri", 1}, {"s", 0},   {"S", 0},  {"sh", 1},  {"T*", 0}, {"Tc", 1},  {"Td", 2},
      {"TD", 2}, {"Tf", 2}, {"Tj", 1}, {"TJ", 1}, {"TL", 1},  {"Tm", 6}, {"Tr", 1},  {"Ts", 1}, {"Tw", 1},  {"Tz", 1},
      {"v", 4},  {"w", 1},  {"W", 0},  {"W*", 0}, {"y", 4},   {"'", 1},  {"\"", 3},
  };
  for (const auto& [name, count] : kCounts) {
    if (name == op) return count;
  }
  return std::nullopt;
}

}  // namespace

ContentReader::ContentReader(std::string_view bytes, std::vector<size_t> damaged_ends, uint64_t max_operations)
    : bytes_(bytes), damaged_ends_(std::move(damaged_ends)), operations_left_(max_operations) {}

size_t ContentReader::segment_end() {
  while (next_end_ < damaged_ends_.size() && damaged_ends_[next_end_] <= pos_) ++next_end_;
  return next_end_ < damaged_ends_.size() ? std::min(damaged_ends_[next_end_], bytes_.size()) : bytes_.size();
}

ContentReader::Step ContentReader::next(Operation& op) {
  while (true) {
    const size_t end = segment_end();
    const bool damaged_end = next_end_ < damaged_ends_.size();
    const size_t from = pos_;
    Tokenizer tokenizer(bytes_.substr(0, end), pos_);
    try {
      if (tokenizer.next(op)) {
        pos_ = tokenizer.position();
        if (operations_left_ == 0) return Step::TooManyOperations;
        --operations_left_;
        // What a fault left before the operator is no operand of it: as readers do, an
        // operator takes the operands nearest to it.
        if (after_fault_) {
          after_fault_ = false;
          if (auto count = operand_count(op.op); count && op.operands.size() > *count)
            op.operands.erase(op.operands.begin(), op.operands.end() - static_cast<std::ptrdiff_t>(*count));
        }
        return Step::Operation;
      }
      // Operands with no operator after them at a stream's end are dropped.
      pos_ = end;
    } catch (const ParseError& fault) {
      // The damaged token is skipped with the operation it was in; reading goes on where the
      // fault was seen, always past where this operation began.
      ++faults_;
      after_fault_ = true;
      pos_ = std::max(fault.at, from + 1);
      continue;
    } catch (const EndsInside& open) {
      ++faults_;
      if (damaged_end) {
        // A fault cut the stream short: the operation it cut is dropped.
        pos_ = end;
      } else if (rescanned_ + (end - open.opened) <= bytes_.size()) {
        // A delimiter that never closes took everything after it: read on just past it.
        // Each such retry reads to the end again, so together they may read the bytes once more.
        rescanned_ += end - open.opened;
        after_fault_ = true;
        pos_ = std::max(open.opened, from) + 1;
        continue;
      } else {
        pos_ = bytes_.size();
      }
    }
    if (pos_ >= bytes_.size()) return Step::End;
  }
}

ContentOps decode_content_ops(std::string_view bytes, uint64_t max_operations, std::vector<size_t> damaged_ends) {
  ContentOps out;
  if (exceeds_content_operators(bytes, max_operations)) {
    out.outcome = ContentOps::Outcome::TooManyOperations;
    return out;
  }
  ContentReader reader(bytes, std::move(damaged_ends), max_operations);
  Operation op;
  ContentReader::Step step;
  while ((step = reader.next(op)) == ContentReader::Step::Operation) out.ops.push_back(std::move(op));
  if (step == ContentReader::Step::TooManyOperations) {
    out.ops.clear();
    out.outcome = ContentOps::Outcome::TooManyOperations;
  }
  out.faults = reader.faults();
  return out;
}

namespace {

// `kMoves`: the offsets are moved with the text; most content has none to move, and the loop
// runs over every byte of it.
template <bool kMoves>
std::string without_comments(std::string_view bytes, std::vector<size_t>* offsets) {
  std::string out;
  out.reserve(bytes.size());
  int depth = 0;
  bool hex = false;
  size_t next_offset = 0;
  // An offset inside a comment moves to the space that replaces it.
  auto move_offsets = [&](size_t upto) {
    if constexpr (kMoves) {
      while (next_offset < offsets->size() && (*offsets)[next_offset] <= upto) (*offsets)[next_offset++] = out.size();
    }
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    move_offsets(i);
    char c = bytes[i];
    if (c == '%' && depth == 0 && !hex) {
      while (i + 1 < bytes.size() && bytes[i + 1] != '\r' && bytes[i + 1] != '\n') ++i;
      move_offsets(i);
      out.push_back(' ');
      continue;
    }
    if (!hex && c == '(') ++depth;
    else if (!hex && c == ')' && depth >= 1) --depth;
    else if (c == '<' && depth == 0 && !hex) {
      hex = true;
      depth = 0;
    } else if (c == '>' && hex) {
      hex = false;
    } else if (c == '\\' && depth >= 1) {
      out.push_back(c);
      if (i + 1 < bytes.size()) {
        move_offsets(i + 1);
        out.push_back(bytes[++i]);
      }
      continue;
    }
    out.push_back(c);
  }
  move_offsets(SIZE_MAX);
  return out;
}

}  // namespace

std::string strip_content_comments(std::string_view bytes, std::vector<size_t>* offsets) {
  if (bytes.find('%') == std::string_view::npos) return std::string(bytes);
  if (offsets && !offsets->empty()) return without_comments<true>(bytes, offsets);
  return without_comments<false>(bytes, nullptr);
}

}  // namespace pagewright::extractor

#include <charconv>
#include <cmath>

#include "extractor/content_decode.h"
#include "loader/limits.h"
#include "types/numeric.h"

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
int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ParseError {};
// The bytes end inside an operation, as a stream cut short does: what came before stands.
struct EndsInside {};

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
    if (depth > limits::max_operand_depth) throw ParseError{};
    skip_ws();
    if (i_ >= d_.size()) throw EndsInside{};
    unsigned char c = at(i_);
    if (c == '(') return read_literal();
    if (c == '<' && peek(1) == '<') return read_dict(depth);
    if (c == '<') return read_hex();
    if (c == '/') return read_name();
    if (c == '[') return read_array(depth);
    if (is_regular_keyword_start(c)) {
      std::string_view word = read_word();
      if (word == "true" || word == "false") return boolean(word == "true");
      if (word == "null") return Operand{};
      if (Operand number; parse_number(word, number)) return number;
      throw ParseError{};  // an operator where an operand must stand
    }
    throw ParseError{};
  }

  Operand read_literal() {
    Operand o;
    o.type = Operand::Type::String;
    ++i_;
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
    throw EndsInside{};  // unterminated string
  }

  Operand read_hex() {
    Operand o;
    o.type = Operand::Type::String;
    ++i_;
    int hi = -1;
    while (i_ < d_.size()) {
      unsigned char c = at(i_++);
      if (c == '>') {
        if (hi >= 0) o.bytes.push_back(static_cast<char>(hi << 4));
        return o;
      }
      if (is_ws(c)) continue;
      int v = hex_digit(c);
      if (v < 0) throw ParseError{};
      if (hi < 0) {
        hi = v;
      } else {
        o.bytes.push_back(static_cast<char>((hi << 4) | v));
        hi = -1;
      }
    }
    throw EndsInside{};
  }

  Operand read_name() {
    Operand o;
    o.type = Operand::Type::Name;
    ++i_;
    while (i_ < d_.size() && !is_ws(at(i_)) && !is_delim(at(i_))) {
      unsigned char c = at(i_++);
      if (c == '#' && i_ + 1 < d_.size() && hex_digit(at(i_)) >= 0 && hex_digit(at(i_ + 1)) >= 0) {
        o.bytes.push_back(static_cast<char>((hex_digit(at(i_)) << 4) | hex_digit(at(i_ + 1))));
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
    ++i_;
    while (true) {
      skip_ws();
      if (i_ >= d_.size()) throw EndsInside{};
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
    i_ += 2;
    while (true) {
      skip_ws();
      if (i_ >= d_.size()) throw EndsInside{};
      if (at(i_) == '>' && peek(1) == '>') {
        i_ += 2;
        return o;
      }
      if (at(i_) != '/') throw ParseError{};
      o.items.push_back(read_name());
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

}  // namespace

ContentReader::Step ContentReader::next(Operation& op) {
  if (failed_) return Step::ParseFailed;
  Tokenizer tokenizer(bytes_, pos_);
  try {
    const bool found = tokenizer.next(op);
    pos_ = tokenizer.position();
    return found ? Step::Operation : Step::End;
  } catch (const EndsInside&) {
    if (!cut_short_) {
      failed_ = true;
      return Step::ParseFailed;
    }
    pos_ = bytes_.size();
    ended_inside_ = true;
    return Step::End;
  } catch (const ParseError&) {
    failed_ = true;
    return Step::ParseFailed;
  }
}

ContentOps decode_content_ops(std::string_view bytes, uint64_t max_operations) {
  ContentOps out;
  if (exceeds_content_operators(bytes, max_operations)) {
    out.outcome = ContentOps::Outcome::TooManyOperations;
    return out;
  }
  ContentReader reader(bytes);
  Operation op;
  ContentReader::Step step;
  while ((step = reader.next(op)) == ContentReader::Step::Operation) out.ops.push_back(std::move(op));
  if (step == ContentReader::Step::ParseFailed) {
    out.ops.clear();
    out.outcome = ContentOps::Outcome::ParseFailed;
    out.error = std::string(kContentParseError);
  }
  return out;
}

std::string strip_content_comments(std::string_view bytes) {
  if (bytes.find('%') == std::string_view::npos) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  int depth = 0;
  bool hex = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '%' && depth == 0 && !hex) {
      while (i + 1 < bytes.size() && bytes[i + 1] != '\r' && bytes[i + 1] != '\n') ++i;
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
      if (i + 1 < bytes.size()) out.push_back(bytes[++i]);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace pagewright::extractor

// Applying a parsed number format to a value: section choice, decimal, scientific and
// fraction rendering, and text sections.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "formats/sheet/number_format.h"

namespace ondrel::formats::sheet {

namespace {

using Kind = FormatToken::Kind;
using u128 = unsigned __int128;

// Caps the decimals that rounding produces. The cap also sets RoundingBuffer's size.
constexpr std::size_t max_decimals = 512;

FormattedNumber general(double value) { return FormattedGeneral{value, {}, {}}; }

// The exponent of scientific text as to_chars writes it ("1.5e+03" or "e-07").
int exponent_of(std::string_view text) {
  // Reads the sign and digits after 'e'. For example, "1.5e+03" gives 3 and "e-07" gives -7.
  std::size_t i = text.find('e') + 1;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  int value = 0;
  for (; i < text.size(); ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

// 15 significant digits of x > 0, correctly rounded, and the decimal exponent. A normal value
// whose shortest round-trip form has at most 15 digits has that form as its 15-digit rounding
// (it lies within half an ulp, nearer than any other 15-digit decimal), and the shortest form
// costs far less to find than a fixed number of digits.
void fifteen_digits(double x, char (&digits)[15], int& exponent) {
  // The fast path uses short_decimal and pads the mantissa with zeros. For example, 0.125 gives
  // mantissa 125 and scale 3, so the digits are "125" followed by twelve zeros and the exponent is
  // 3 - 1 - 3 = -1.
  char buffer[64];
  if (auto decimal = short_decimal(x)) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, decimal->mantissa).ptr;
    const auto count = static_cast<std::size_t>(end - buffer);
    std::memcpy(digits, buffer, count);
    std::fill(digits + count, digits + 15, '0');
    exponent = static_cast<int>(count) - 1 - decimal->scale;
    return;
  }
  // Copies up to 15 digits and sets the exponent from the text that follows them. A return of 16
  // means more digits remain; in that case the exponent is not set.
  auto collect = [&](const char* end) {
    std::size_t count = 0;
    const char* p = buffer;
    for (; p != end && *p != 'e'; ++p) {
      if (*p >= '0' && *p <= '9') {
        if (count == 15) return count + 1;
        digits[count++] = *p;
      }
    }
    exponent = exponent_of(std::string_view(p, static_cast<std::size_t>(end - p)));
    return count;
  };
  // The shortest form is tried only for normal values. Subnormal values go straight to the fixed
  // 14-place form.
  if (x >= std::numeric_limits<double>::min()) {
    const std::size_t count = collect(std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific).ptr);
    if (count <= 15) {
      std::fill(digits + count, digits + 15, '0');
      return;
    }
  }
  // Precision 14 gives one digit before the point and 14 after it, so to_chars itself rounds the
  // value to exactly 15 digits.
  collect(std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 14).ptr);
}

// The decimal exponent of the shortest scientific form. For example, 1234.5 gives 3.
int shortest_exponent(double x) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  return exponent_of(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// The pieces distribute_digits would give, worked out one at a time instead of built.
class DigitPlacement {
 public:
  // Keeps a view of the digits and a reference to the placeholders, so neither may be destroyed
  // while the object is in use.
  DigitPlacement(std::string_view digits, const std::vector<char>& placeholders)
      : digits_(digits), placeholders_(placeholders) {}

  std::size_t size() const { return placeholders_.size(); }
  // Digits are right-aligned to the placeholders. For example, "12345" over four placeholders
  // gives "12", "3", "4", "5". With fewer digits, the leading pieces follow their placeholders:
  // "0" gives "0", "?" gives " " and "#" gives nothing. So "7" over "00#" gives "0", "0", "7".
  std::string_view piece(std::size_t i) const {
    const std::size_t n = placeholders_.size();
    if (digits_.size() > n) {
      // The first placeholder takes every digit that the others have no room for.
      const std::size_t head = digits_.size() - (n - 1);
      return i == 0 ? digits_.substr(0, head) : digits_.substr(head + i - 1, 1);
    }
    const std::size_t empty = n - digits_.size();
    if (i >= empty) return digits_.substr(i - empty, 1);
    return placeholders_[i] == '0' ? "0" : placeholders_[i] == '?' ? " " : "";
  }

 private:
  std::string_view digits_;
  const std::vector<char>& placeholders_;
};

// Room for x * 10^decimals as digits: a carry, 15 digits, and zeros up to 512 decimals of a
// value near the largest double; the fraction's padding zeros share it.
struct RoundingBuffer {
  // The first half holds the integer digits with a carry slot at index 0. The second half holds a
  // fraction padded with leading zeros.
  char digits[2 * (1 + 15 + 512 + 310)];
};

struct RoundedViews {
  std::string_view integer_digits;
  std::string_view fraction_digits;
};

// round_decimal_digits, with the digits left in `buffer`.
std::optional<RoundedViews> round_into(double x, std::size_t decimals, RoundingBuffer& buffer) {
  // Negative, infinite and NaN values, and more than 512 decimals, give none.
  if (!std::isfinite(x) || x < 0 || decimals > max_decimals) return std::nullopt;
  char* kept = buffer.digits;
  const std::size_t half = sizeof buffer.digits / 2;
  // Zero has no integer digits, only `decimals` zeros. Callers fill integer placeholders
  // themselves.
  if (x == 0) {
    std::memset(kept, '0', decimals);
    return RoundedViews{{}, std::string_view(kept, decimals)};
  }
  char digits[15];
  int exponent = 0;
  fifteen_digits(x, digits, exponent);
  // The 15 digits form an integer D with x = D * 10^(exponent-14), so x * 10^decimals is D * 10^k.
  // When k >= 0, k zeros are appended. When k < 0, 15+k digits are kept and rounded half up on the
  // next digit. When k < -15, nothing is kept and the value rounds to zero. For example, 2.5 with
  // 0 decimals gives k = -14, keeps "2", and the next digit '5' makes it "3".
  const long long k = static_cast<long long>(decimals) + exponent - 14;
  // x * 10^decimals rounded to an integer, as digits, with room in front for a carry.
  std::size_t begin = 1, end = 1;
  if (k >= 0) {
    std::memcpy(kept + 1, digits, 15);
    std::memset(kept + 16, '0', static_cast<std::size_t>(k));
    end = 16 + static_cast<std::size_t>(k);
  } else if (15 + k >= 0) {
    const auto n = static_cast<std::size_t>(15 + k);
    std::memcpy(kept + 1, digits, n);
    end = 1 + n;
    // The carry runs through trailing nines. For example, "99" becomes "00", and the reserved slot
    // in front takes the '1'.
    if (digits[n] >= '5') {
      std::size_t i = end;
      while (i > begin && kept[i - 1] == '9') kept[--i] = '0';
      if (i == begin) {
        kept[--begin] = '1';
      } else {
        ++kept[i - 1];
      }
    }
  }
  while (begin < end && kept[begin] == '0') ++begin;
  const std::size_t length = end - begin;
  // For example, 0.05 with 1 decimal gives k = -15. No digit is kept, and the '5' carries into the
  // front slot, so the result is fraction "1" with no integer digits.
  if (length <= decimals) {
    // All digits are decimals: zeros in front, in the buffer's second half.
    char* fraction = kept + half;
    std::memset(fraction, '0', decimals - length);
    std::memcpy(fraction + (decimals - length), kept + begin, length);
    return RoundedViews{{}, std::string_view(fraction, decimals)};
  }
  // The last `decimals` digits form the fraction. For example, 1234.567 with 2 decimals keeps
  // "123456", rounds it to "123457", and splits it into "1234" and "57".
  const std::size_t split = end - decimals;
  return RoundedViews{std::string_view(kept + begin, split - begin), std::string_view(kept + split, decimals)};
}

// The digits the integer pieces hold: all of the value's, and a "0" for each unfilled "0"
// placeholder.
std::size_t integer_digit_count(const std::vector<char>& placeholders, std::string_view digits) {
  // With no integer placeholders, no integer digit is written. When the digits outnumber the
  // placeholders, the loop adds nothing.
  if (placeholders.empty()) return 0;
  std::size_t count = digits.size();
  for (std::size_t i = 0; i + digits.size() < placeholders.size(); ++i) count += placeholders[i] == '0' ? 1 : 0;
  return count;
}

// How many fraction digits show (up to the last "0" placeholder, or the last non-zero digit)
// and whether the decimal point is written.
struct FractionShape {
  std::size_t shown;
  bool point;
};
// `shown` is the larger of two positions: just past the last '0' placeholder, or the last non-zero
// digit. '#' placeholders beyond it write nothing, and '?' placeholders write spaces. The point is
// written if a digit shows, if any placeholder is '?', or if there are no fraction placeholders.
// For example, "0.0#" with "50" shows ".5", and "0.##" with "00" drops the point.
FractionShape fraction_shape(const std::vector<char>& placeholders, std::string_view digits) {
  std::size_t last_zero = 0;
  bool any_question = false;
  for (std::size_t i = 0; i < placeholders.size(); ++i) {
    if (placeholders[i] == '0') last_zero = i + 1;
    any_question = any_question || placeholders[i] == '?';
  }
  std::size_t significant = digits.size();
  while (significant > 0 && digits[significant - 1] == '0') --significant;
  const std::size_t shown = std::max(last_zero, significant);
  return {shown, shown > 0 || any_question || placeholders.empty()};
}

// What render_number_tokens writes for a digits-only section, put together in one buffer;
// none when the text might not fit it.
std::optional<std::string> render_digits_only(const NumberSection& section, std::string_view integer_digits,
                                              std::string_view fraction_digits) {
  const auto& integer_placeholders = section.integer_placeholders;
  const auto& fraction_placeholders = section.fraction_placeholders;
  char out[96];
  // Bounds the worst case: unfilled placeholders, the digits plus one comma per digit, a point,
  // and the fraction placeholders. Longer text falls back to the token walk.
  if (integer_placeholders.size() + 2 * integer_digits.size() + 1 + fraction_placeholders.size() > sizeof out) {
    return std::nullopt;
  }
  std::size_t length = 0;
  if (!integer_placeholders.empty()) {
    // The pieces laid end to end: what the unfilled placeholders show, then the digits.
    std::size_t unfilled = integer_placeholders.size() > integer_digits.size()
                               ? integer_placeholders.size() - integer_digits.size()
                               : 0;
    // The comma pattern is set by how many digits remain. For example, with "1234567", `remaining`
    // is 7 and `phase` is 1, so commas follow the 1 and the 4, giving "1,234,567".
    std::size_t remaining = integer_digit_count(integer_placeholders, integer_digits);  // still to write
    // A comma follows a digit when a positive multiple of three digits remains after it.
    std::size_t phase = remaining % 3;
    auto put_digit = [&](char c) {
      out[length++] = c;
      --remaining;
      phase = phase == 0 ? 2 : phase - 1;
      if (section.grouping && phase == 0 && remaining > 0) out[length++] = ',';
    };
    // Unfilled '0' placeholders write a zero that counts toward grouping, '?' placeholders write
    // an uncounted space, and '#' placeholders write nothing.
    for (std::size_t i = 0; i < unfilled; ++i) {
      if (integer_placeholders[i] == '0') {
        put_digit('0');
      } else if (integer_placeholders[i] == '?') {
        out[length++] = ' ';
      }
    }
    for (char c : integer_digits) put_digit(c);
  }
  if (section.decimal_point) {
    const FractionShape fraction = fraction_shape(fraction_placeholders, fraction_digits);
    if (fraction.point) out[length++] = '.';
    for (std::size_t j = 0; j < fraction_placeholders.size(); ++j) {
      if (j < fraction.shown && j < fraction_digits.size()) {
        out[length++] = fraction_digits[j];
      } else if (fraction_placeholders[j] == '?') {
        out[length++] = ' ';
      }
    }
  }
  return std::string(out, length);
}

// The general renderer walks the tokens in order. Integer placeholders take DigitPlacement pieces,
// with a comma whenever a positive multiple of three integer digits remains. Fraction placeholders
// follow fraction_shape, and exponent placeholders take the exponent's pieces.
std::string render_number_tokens(const NumberSection& section, std::string_view integer_digits,
                                 std::string_view fraction_digits, std::string_view exponent_digits,
                                 bool exponent_negative) {
  const DigitPlacement integer_pieces(integer_digits, section.integer_placeholders);
  const DigitPlacement exponent_pieces(exponent_digits, section.exponent_placeholders);
  const std::size_t total_integer_digits = integer_digit_count(section.integer_placeholders, integer_digits);
  const auto [shown, write_point] = fraction_shape(section.fraction_placeholders, fraction_digits);

  std::string out;
  std::size_t integer_index = 0;
  std::size_t fraction_index = 0;
  std::size_t exponent_index = 0;
  std::size_t digits_written = 0;
  for (const auto& t : section.tokens) {
    switch (t.kind) {
      case Kind::Digit:
        if (t.role == DigitRole::Integer) {
          if (integer_index >= integer_pieces.size()) break;
          for (char c : integer_pieces.piece(integer_index)) {
            out.push_back(c);
            // Spaces from '?' placeholders are not digits, so they do not count toward grouping.
            if (c < '0' || c > '9') continue;
            ++digits_written;
            const std::size_t remaining = total_integer_digits - digits_written;
            if (section.grouping && remaining > 0 && remaining % 3 == 0) out.push_back(',');
          }
          ++integer_index;
        } else if (t.role == DigitRole::Fraction) {
          const std::size_t j = fraction_index++;
          if (j < shown && j < fraction_digits.size()) {
            out.push_back(fraction_digits[j]);
          } else if (t.placeholder == '?') {
            out.push_back(' ');
          }
        } else if (t.role == DigitRole::Exponent) {
          if (exponent_index < exponent_pieces.size()) out += exponent_pieces.piece(exponent_index);
          ++exponent_index;
        }
        break;
      case Kind::DecimalPoint:
        if (write_point) out.push_back('.');
        break;
      case Kind::Percent: out.push_back('%'); break;
      case Kind::Literal: out += t.text; break;
      case Kind::Space: out.push_back(' '); break;
      case Kind::Exponent:
        // The exponent's sign is written as '-' when the exponent is negative, and as '+' only for
        // "E+". "E-" writes no sign for a positive exponent.
        out.push_back('E');
        if (exponent_negative) {
          out.push_back('-');
        } else if (t.shows_plus) {
          out.push_back('+');
        }
        break;
      default: break;
    }
  }
  return out;
}

// The exponent is a multiple of the integer placeholder count (at least 1). For example, 12345
// with "##0.0E+0" uses step 3 and g = 3, giving "12.3E+3". For 1.5e-5, g rounds down to -6, giving
// "15.0E-6".
std::optional<std::string> render_scientific(const NumberSection& section, double v) {
  std::string integer_digits;
  std::string fraction_digits;
  long long g = 0;
  // For zero, the integer digits are empty, so a '0' placeholder writes "0". With "0.00E+00" this
  // gives "0.00E+00".
  if (v == 0) {
    if (section.fraction_digits > max_decimals) return std::nullopt;
    fraction_digits.assign(section.fraction_digits, '0');
  } else {
    const long long step = std::max<long long>(1, static_cast<long long>(section.integer_digits));
    const long long e = shortest_exponent(v);
    g = (e >= 0 ? e / step : -((-e + step - 1) / step)) * step;
    auto rounded = round_decimal_digits(v / std::pow(10.0, static_cast<double>(g)), section.fraction_digits);
    if (!rounded) return std::nullopt;
    // If rounding gains a digit, the exponent moves up one step. For example, 9.99 with "0.0E+00"
    // first rounds to "10.0", is then redone as 0.999, and gives "1.0E+01".
    if (rounded->integer_digits.size() > static_cast<std::size_t>(step)) {
      rounded = round_decimal_digits(v / std::pow(10.0, static_cast<double>(g + step)), section.fraction_digits);
      if (!rounded) return std::nullopt;
      g += step;
    }
    integer_digits = std::move(rounded->integer_digits);
    fraction_digits = std::move(rounded->fraction_digits);
  }
  const std::size_t exponent_places = section.exponent_placeholders.size();
  // The exponent is padded with zeros to the placeholder count. Any extra digits go into the first
  // exponent piece.
  std::string exponent = std::to_string(g < 0 ? -g : g);
  if (exponent.size() < exponent_places) exponent.insert(0, exponent_places - exponent.size(), '0');
  return render_number_tokens(section, integer_digits, fraction_digits, exponent, g < 0);
}

struct Fraction {
  std::uint64_t p = 0;
  std::uint64_t q = 1;
};

// The best rational approximation of x (0 <= x < 1e15) with a denominator not above bound,
// from the continued fraction of x's exact binary value.
Fraction best_rational(double x, std::uint64_t bound) {
  if (x == 0) return {0, 1};
  int exponent = 0;
  const double mantissa = std::frexp(x, &exponent);  // x = mantissa * 2^exponent
  // The mantissa lies in [0.5, 1), so m is a 53-bit integer.
  auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  int shift = 53 - exponent;                          // x = m / 2^shift
  // Dropping trailing zero bits keeps m / 2^shift in lowest terms and can make x an integer.
  while (shift > 0 && (m & 1) == 0) {
    m >>= 1;
    --shift;
  }
  if (shift <= 0) return {m << -shift, 1};
  if (shift > 120) return {0, 1};  // below 2^-67: no denominator in range comes closer than 0/1
  u128 num = m;
  u128 den = static_cast<u128>(1) << shift;
  const u128 x_num = num;
  const u128 x_den = den;
  constexpr u128 u64_max = ~std::uint64_t{0};
  u128 p1 = 1, p2 = 0;  // p1: last convergent, p2: the one before
  u128 q1 = 0, q2 = 1;
  while (true) {
    const u128 a = num / den;
    const u128 rem = num % den;
    // A next convergent that would not fit in 64 bits is treated like one past the bound.
    const bool p_fits = p1 == 0 || a <= (u64_max - p2) / p1;
    const bool q_fits = q1 == 0 || a <= (u64_max - q2) / q1;
    const u128 p = p_fits ? a * p1 + p2 : 0;
    const u128 q = q_fits ? a * q1 + q2 : 0;
    if (!p_fits || !q_fits || q > bound) {
      // With no convergent yet, 0/1 is returned.
      if (q1 == 0) return {0, 1};
      // k is the largest step with q2 + k*q1 <= bound. The semiconvergent beats p1/q1 when 2k > a.
      // When 2k == a, the errors are compared directly.
      const u128 k = (bound - q2) / q1;
      const u128 semi_p = p2 + k * p1;
      const u128 semi_q = q2 + k * q1;
      bool take = false;
      if (semi_p <= u64_max && k > 0) {
        if (2 * k > a) {
          take = true;
        } else if (2 * k == a) {
          const long double xv = static_cast<long double>(x_num) / static_cast<long double>(x_den);
          const long double semi_err = std::fabs(static_cast<long double>(semi_p) / static_cast<long double>(semi_q) - xv);
          const long double conv_err = std::fabs(static_cast<long double>(p1) / static_cast<long double>(q1) - xv);
          take = semi_err < conv_err;
        }
      }
      if (take) return {static_cast<std::uint64_t>(semi_p), static_cast<std::uint64_t>(semi_q)};
      return {static_cast<std::uint64_t>(p1), static_cast<std::uint64_t>(q1)};
    }
    p2 = p1;
    p1 = p;
    q2 = q1;
    q1 = q;
    // A zero remainder means the fraction is exact.
    if (rem == 0) return {static_cast<std::uint64_t>(p1), static_cast<std::uint64_t>(q1)};
    num = den;
    den = rem;
  }
}

// Values of 1e15 and above give none, which shows them as General. Without integer placeholders,
// the whole value becomes an improper fraction. For example, 1.5 through "?/?" gives "3/2".
std::optional<std::string> render_fraction(const NumberSection& section, double v) {
  if (v >= 1e15) return std::nullopt;
  double whole = 0;
  double x = v;
  if (section.integer_digits > 0) {
    whole = std::trunc(v);
    x = v - whole;
  }
  Fraction f;
  if (section.fixed_denominator) {
    // For example, 0.3 with "/16" gives round(4.8) = 5, so the result is 5/16.
    const double p = std::round(x * static_cast<double>(*section.fixed_denominator));
    if (!(p < 1e18)) return std::nullopt;
    f = {static_cast<std::uint64_t>(p), *section.fixed_denominator};
  } else {
    std::uint64_t bound = ~std::uint64_t{0};
    if (section.denominator_digits < 20) {
      std::uint64_t power = 1;
      for (std::size_t i = 0; i < section.denominator_digits; ++i) power *= 10;
      bound = power - 1;
    }
    if (bound == 0) bound = 1;
    f = best_rational(x, bound);
  }
  // A fraction that rounds to 1 carries into the whole part. For example, 0.99 through "# ?/?"
  // approximates to 1/1, so the whole part becomes 1 and the numerator 0.
  if (section.integer_digits > 0 && f.q != 0 && f.p == f.q) {
    whole += 1;
    f.p = 0;
  }
  std::string integer_text;
  // The whole part's digits come from rounding it to 0 decimals.
  if (whole != 0) {
    auto rounded = round_decimal_digits(whole, 0);
    if (!rounded) return std::nullopt;
    integer_text = rounded->integer_digits;
  } else if (f.p == 0) {
    integer_text = "0";
  }
  // With a whole part and a zero numerator, the numerator, slash, denominator and
  // fixed-denominator literal are omitted. Other literals and spaces are still written, so 3
  // through "# ?/?" gives "3 ".
  const bool hidden = section.integer_digits > 0 && f.p == 0;
  const auto integer_pieces = distribute_digits(integer_text, section.integer_placeholders);
  const auto numerator_pieces = distribute_digits(std::to_string(f.p), section.numerator_placeholders);
  const auto denominator_pieces =
      distribute_digits(std::to_string(f.q), section.denominator_placeholders);
  const std::string fixed_text = section.fixed_denominator ? std::to_string(*section.fixed_denominator) : std::string();
  std::string out;
  std::size_t ii = 0, ni = 0, di = 0;
  for (const auto& t : section.tokens) {
    switch (t.kind) {
      case Kind::Digit:
        if (t.role == DigitRole::Integer) {
          if (ii < integer_pieces.size()) out += integer_pieces[ii];
          ++ii;
        } else if (t.role == DigitRole::Numerator) {
          if (!hidden && ni < numerator_pieces.size()) out += numerator_pieces[ni];
          ++ni;
        } else if (t.role == DigitRole::Denominator) {
          if (!hidden && di < denominator_pieces.size()) out += denominator_pieces[di];
          ++di;
        }
        break;
      case Kind::Percent: out.push_back('%'); break;
      case Kind::Literal:
        if (!(hidden && section.fixed_denominator && t.text == fixed_text)) out += t.text;
        break;
      case Kind::Slash:
        if (!hidden) out.push_back('/');
        break;
      case Kind::Space: out.push_back(' '); break;
      default: break;
    }
  }
  return out;
}

// The sign is dropped here; apply_section adds a minus where needed. Each '%' multiplies by 100
// and each scaling comma divides by 1000. For example, 0.125 through "0.0%" renders 12.5, and
// 1234567 through "#,##0," renders 1234.567 as "1,235".
std::optional<std::string> render_number(const NumberSection& section, double value) {
  double v = std::fabs(value);
  for (std::uint32_t i = 0; i < section.percent_count && std::isfinite(v); ++i) v *= 100;
  for (std::uint32_t i = 0; i < section.thousands_scale && v != 0; ++i) v /= 1000;
  // A value that overflowed while scaling renders as General.
  if (!std::isfinite(v)) return std::nullopt;
  if (section.has_exponent) return render_scientific(section, v);
  if (section.numerator_digits == 0) {
    RoundingBuffer buffer;
    auto rounded = round_into(v, section.fraction_digits, buffer);
    if (!rounded) return std::nullopt;
    if (section.digits_only) {
      if (auto text = render_digits_only(section, rounded->integer_digits, rounded->fraction_digits)) return text;
    }
    return render_number_tokens(section, rounded->integer_digits, rounded->fraction_digits, {}, false);
  }
  return render_fraction(section, v);
}

bool condition_matches(const Condition& condition, double value) {
  switch (condition.op) {
    case ConditionOp::Less: return value < condition.threshold;
    case ConditionOp::LessEqual: return value <= condition.threshold;
    case ConditionOp::Greater: return value > condition.threshold;
    case ConditionOp::GreaterEqual: return value >= condition.threshold;
    case ConditionOp::Equal: return value == condition.threshold;
    case ConditionOp::NotEqual: return value != condition.threshold;
  }
  return false;
}

// General sections pass on their affixes, and date/time sections pass on their flags for the
// caller to render. Any other body, or a failed render, falls back to General. A minus sign is
// written only by sections that are not the negative-number section.
FormattedNumber apply_section(const FormatSection& section, double value, bool signed_section) {
  if (const auto* g = std::get_if<GeneralSection>(&section.body)) {
    return FormattedGeneral{value, g->prefix, g->suffix};
  }
  if (const auto* d = std::get_if<DateTimeSection>(&section.body)) {
    return FormattedDateTime{d->has_date, d->has_time, d->elapsed};
  }
  const auto* number = std::get_if<NumberSection>(&section.body);
  if (!number) return general(value);
  auto text = render_number(*number, value);
  if (!text) return general(value);
  if (signed_section && value < 0) text->insert(0, "-");
  return std::move(*text);
}

// The section a value takes, the value it renders and whether it writes a minus sign; no
// section when the value is shown as General.
struct SectionChoice {
  const FormatSection* section = nullptr;
  double value = 0;
  bool signed_section = true;
};

// Non-finite values get General. A trailing text section, or a fourth section, is never chosen for
// a number. If any usable section has a condition, the first section that has no condition or
// whose condition holds is taken; if none matches, the value is shown as General. Otherwise the
// sign decides: two sections split at zero, and three sections split into positive, negative and
// zero. For example, -5 through "0;(0)" renders 5 and gives "(5)".
SectionChoice choose_section(const NumberFormat& format, double value) {
  if (!std::isfinite(value)) return {};
  const auto& sections = format.sections;
  std::size_t usable = sections.size();
  if (!sections.empty() && std::holds_alternative<TextSection>(sections.back().body)) {
    usable = sections.size() - 1;
  } else if (sections.size() == 4) {
    usable = 3;
  }
  if (usable == 0) return {};
  bool conditional = false;
  for (std::size_t i = 0; i < usable; ++i) conditional = conditional || sections[i].condition.has_value();
  if (conditional) {
    for (std::size_t i = 0; i < usable; ++i) {
      if (!sections[i].condition || condition_matches(*sections[i].condition, value)) return {&sections[i], value, true};
    }
    return {};
  }
  if (usable == 1) return {&sections[0], value, true};
  if (usable == 2) {
    if (value >= 0) return {&sections[0], value, true};
    return {&sections[1], std::fabs(value), false};
  }
  if (value > 0) return {&sections[0], value, true};
  if (value < 0) return {&sections[1], std::fabs(value), false};
  return {&sections[2], value, true};
}

}  // namespace

// Tries scales 0 to 15 and stops once the scaled value reaches 1e15. For example, 0.1 fails at
// scale 0, where the candidate is 0, and succeeds at scale 1 as {1, 1}. Zero, negative, subnormal
// and NaN values fail the first test.
std::optional<ShortDecimal> short_decimal(double x) {
  static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr double limit = 1e15;
  if (!(x >= std::numeric_limits<double>::min()) || x >= limit) return std::nullopt;
  // The product may be inexact: a candidate is only a guess, and the division below (of two
  // exactly held values, correctly rounded) decides. At most one decimal of at most 15 digits
  // lies within half an ulp of a normal x.
  for (int scale = 0; scale < 16; ++scale) {
    const double scaled = x * powers[scale];
    if (scaled >= limit) break;
    const double candidate = std::nearbyint(scaled);
    if (candidate >= 1 && candidate / powers[scale] == x) return ShortDecimal{static_cast<std::uint64_t>(candidate), scale};
  }
  return std::nullopt;
}

// Copies the digits out, because the buffer is local to this call.
std::optional<RoundedDigits> round_decimal_digits(double x, std::size_t decimals) {
  RoundingBuffer buffer;
  auto rounded = round_into(x, decimals, buffer);
  if (!rounded) return std::nullopt;
  RoundedDigits out;
  out.integer_digits.assign(rounded->integer_digits);
  out.fraction_digits.assign(rounded->fraction_digits);
  return out;
}

std::vector<std::string> distribute_digits(std::string_view digits, const std::vector<char>& placeholders) {
  const DigitPlacement placement(digits, placeholders);
  std::vector<std::string> pieces;
  pieces.reserve(placement.size());
  for (std::size_t i = 0; i < placement.size(); ++i) pieces.emplace_back(placement.piece(i));
  return pieces;
}

// Values for which no section applies are shown as General with no affixes.
FormattedNumber format_number(const NumberFormat& format, double value) {
  const SectionChoice choice = choose_section(format, value);
  if (!choice.section) return general(value);
  return apply_section(*choice.section, choice.value, choice.signed_section);
}

const FormatSection* section_for_number(const NumberFormat& format, double value) {
  return choose_section(format, value).section;
}

// Only a trailing text section formats text. Each '@' writes the cell's text, and comma or percent
// tokens write nothing. A four-section format without a text section hides text as "". Any other
// format leaves text unformatted.
std::optional<std::string> select_text_section(const NumberFormat& format, std::string_view text) {
  if (format.sections.empty()) return std::nullopt;
  if (const auto* section = std::get_if<TextSection>(&format.sections.back().body)) {
    std::string out;
    for (const auto& t : section->tokens) {
      if (t.kind == Kind::Literal) out += t.text;
      if (t.kind == Kind::TextValue) out += text;
      if (t.kind == Kind::Space) out.push_back(' ');
    }
    return out;
  }
  if (format.sections.size() == 4) return std::string();
  return std::nullopt;
}

}  // namespace ondrel::formats::sheet

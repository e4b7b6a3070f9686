// Applying a parsed number format to a value: section choice, decimal, scientific and
// fraction rendering, and text sections.

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "formats/sheet/number_format.h"

namespace ondrel::formats::sheet {

namespace {

using Kind = FormatToken::Kind;
using u128 = unsigned __int128;

constexpr std::size_t max_decimals = 512;

FormattedNumber general(double value) { return FormattedGeneral{value, {}, {}}; }

// 15 significant digits, correctly rounded, and the decimal exponent.
void fifteen_digits(double x, std::string& digits, int& exponent) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 14);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  digits.clear();
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

int shortest_exponent(double x) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  return std::atoi(std::string(text.substr(text.find('e') + 1)).c_str());
}

std::string render_number_tokens(const NumberSection& section, const std::string& integer_digits,
                                 const std::string& fraction_digits, const std::string& exponent_digits,
                                 bool exponent_negative) {
  const auto integer_pieces = distribute_digits(integer_digits, section.integer_placeholders);
  const auto exponent_pieces = distribute_digits(exponent_digits, section.exponent_placeholders);
  std::size_t total_integer_digits = 0;
  for (const auto& piece : integer_pieces) {
    for (char c : piece) total_integer_digits += (c >= '0' && c <= '9') ? 1 : 0;
  }

  const auto& fraction_placeholders = section.fraction_placeholders;
  std::size_t last_zero = 0;
  bool any_question = false;
  for (std::size_t i = 0; i < fraction_placeholders.size(); ++i) {
    if (fraction_placeholders[i] == '0') last_zero = i + 1;
    any_question = any_question || fraction_placeholders[i] == '?';
  }
  std::size_t significant = fraction_digits.size();
  while (significant > 0 && fraction_digits[significant - 1] == '0') --significant;
  const std::size_t shown = std::max(last_zero, significant);
  const bool write_point = shown > 0 || any_question || fraction_placeholders.empty();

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
          for (char c : integer_pieces[integer_index]) {
            out.push_back(c);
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
          if (exponent_index < exponent_pieces.size()) out += exponent_pieces[exponent_index];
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

std::optional<std::string> render_scientific(const NumberSection& section, double v) {
  std::string integer_digits;
  std::string fraction_digits;
  long long g = 0;
  if (v == 0) {
    if (section.fraction_digits > max_decimals) return std::nullopt;
    fraction_digits.assign(section.fraction_digits, '0');
  } else {
    const long long step = std::max<long long>(1, static_cast<long long>(section.integer_digits));
    const long long e = shortest_exponent(v);
    g = (e >= 0 ? e / step : -((-e + step - 1) / step)) * step;
    auto rounded = round_decimal_digits(v / std::pow(10.0, static_cast<double>(g)), section.fraction_digits);
    if (!rounded) return std::nullopt;
    if (rounded->integer_digits.size() > static_cast<std::size_t>(step)) {
      rounded = round_decimal_digits(v / std::pow(10.0, static_cast<double>(g + step)), section.fraction_digits);
      if (!rounded) return std::nullopt;
      g += step;
    }
    integer_digits = std::move(rounded->integer_digits);
    fraction_digits = std::move(rounded->fraction_digits);
  }
  const std::size_t exponent_places = section.exponent_placeholders.size();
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
  auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  int shift = 53 - exponent;                          // x = m / 2^shift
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
    const bool p_fits = p1 == 0 || a <= (u64_max - p2) / p1;
    const bool q_fits = q1 == 0 || a <= (u64_max - q2) / q1;
    const u128 p = p_fits ? a * p1 + p2 : 0;
    const u128 q = q_fits ? a * q1 + q2 : 0;
    if (!p_fits || !q_fits || q > bound) {
      if (q1 == 0) return {0, 1};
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
    if (rem == 0) return {static_cast<std::uint64_t>(p1), static_cast<std::uint64_t>(q1)};
    num = den;
    den = rem;
  }
}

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
  if (section.integer_digits > 0 && f.q != 0 && f.p == f.q) {
    whole += 1;
    f.p = 0;
  }
  std::string integer_text;
  if (whole != 0) {
    auto rounded = round_decimal_digits(whole, 0);
    if (!rounded) return std::nullopt;
    integer_text = rounded->integer_digits;
  } else if (f.p == 0) {
    integer_text = "0";
  }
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

std::optional<std::string> render_number(const NumberSection& section, double value) {
  double v = std::fabs(value);
  for (std::uint32_t i = 0; i < section.percent_count && std::isfinite(v); ++i) v *= 100;
  for (std::uint32_t i = 0; i < section.thousands_scale && v != 0; ++i) v /= 1000;
  if (!std::isfinite(v)) return std::nullopt;
  if (section.has_exponent) return render_scientific(section, v);
  if (section.numerator_digits == 0) {
    auto rounded = round_decimal_digits(v, section.fraction_digits);
    if (!rounded) return std::nullopt;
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

}  // namespace

std::optional<RoundedDigits> round_decimal_digits(double x, std::size_t decimals) {
  if (!std::isfinite(x) || x < 0 || decimals > max_decimals) return std::nullopt;
  if (x == 0) return RoundedDigits{{}, std::string(decimals, '0')};
  std::string digits;
  int exponent = 0;
  fifteen_digits(x, digits, exponent);
  const long long k = static_cast<long long>(decimals) + exponent - 14;
  std::string kept;
  if (k >= 0) {
    kept = digits + std::string(static_cast<std::size_t>(k), '0');
  } else if (15 + k >= 0) {
    kept = digits.substr(0, static_cast<std::size_t>(15 + k));
    if (digits[static_cast<std::size_t>(15 + k)] >= '5') {
      std::size_t i = kept.size();
      while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
      if (i == 0) {
        kept.insert(kept.begin(), '1');
      } else {
        ++kept[i - 1];
      }
    }
  }
  const std::size_t first = kept.find_first_not_of('0');
  kept = first == std::string::npos ? std::string() : kept.substr(first);
  if (kept.size() < decimals) kept.insert(0, decimals - kept.size(), '0');
  const std::size_t split = kept.size() - decimals;
  return RoundedDigits{kept.substr(0, split), kept.substr(split)};
}

std::vector<std::string> distribute_digits(std::string_view digits, const std::vector<char>& placeholders) {
  std::vector<std::string> pieces;
  if (placeholders.empty()) return pieces;
  const std::size_t n = placeholders.size();
  if (digits.size() > n) {
    const std::size_t head = digits.size() - (n - 1);
    pieces.emplace_back(digits.substr(0, head));
    for (std::size_t i = head; i < digits.size(); ++i) pieces.emplace_back(1, digits[i]);
    return pieces;
  }
  const std::size_t empty = n - digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i < empty) {
      pieces.emplace_back(placeholders[i] == '0' ? "0" : placeholders[i] == '?' ? " " : "");
    } else {
      pieces.emplace_back(1, digits[i - empty]);
    }
  }
  return pieces;
}

FormattedNumber format_number(const NumberFormat& format, double value) {
  if (!std::isfinite(value)) return general(value);
  const auto& sections = format.sections;
  std::size_t usable = sections.size();
  if (!sections.empty() && std::holds_alternative<TextSection>(sections.back().body)) {
    usable = sections.size() - 1;
  } else if (sections.size() == 4) {
    usable = 3;
  }
  if (usable == 0) return general(value);
  bool conditional = false;
  for (std::size_t i = 0; i < usable; ++i) conditional = conditional || sections[i].condition.has_value();
  if (conditional) {
    for (std::size_t i = 0; i < usable; ++i) {
      if (!sections[i].condition || condition_matches(*sections[i].condition, value)) {
        return apply_section(sections[i], value, true);
      }
    }
    return general(value);
  }
  if (usable == 1) return apply_section(sections[0], value, true);
  if (usable == 2) {
    return value >= 0 ? apply_section(sections[0], value, true) : apply_section(sections[1], std::fabs(value), false);
  }
  if (value > 0) return apply_section(sections[0], value, true);
  if (value < 0) return apply_section(sections[1], std::fabs(value), false);
  return apply_section(sections[2], value, true);
}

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

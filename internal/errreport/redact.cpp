#include "errreport/redact.h"

#include <re2/re2.h>

namespace quillary::errreport {
namespace {

// Names whose value is a credential, as keys of logfmt, JSON, headers or URL queries.
constexpr const char* kSecretNames =
    "(?:[A-Za-z0-9_-]*(?:api[_-]?key|apikey|token|password|passwd|secret)|pwd|authorization|cookie)";

const RE2& quotedPair() {
  // key="value with blanks" / "key": "value" / 'key': 'value'
  static const RE2 re(std::string("(?i)(\"?") + kSecretNames + "\"?\\s*[:=]\\s*)\"(?:[^\"\\\\]|\\\\.)*\"");
  return re;
}
const RE2& singleQuotedPair() {
  static const RE2 re(std::string("(?i)('?") + kSecretNames + "'?\\s*[:=]\\s*)'[^']*'");
  return re;
}
const RE2& barePair() {
  // key=value up to a blank, quote, comma, ampersand or semicolon; "Bearer " kept as a word.
  static const RE2 re(std::string("(?i)(") + kSecretNames +
                      "\\s*[:=]\\s*(?:bearer\\s+|basic\\s+)?)[^\\s\"',;&\\[][^\\s\"',;&]*");
  return re;
}
const RE2& bearer() {
  static const RE2 re("(?i)(bearer\\s+)[A-Za-z0-9._~+/=-]{6,}");
  return re;
}
const RE2& bareKey() {
  static const RE2 re("\\b(?:sk|ak|pk)-[A-Za-z0-9_-]{12,}");
  return re;
}

}  // namespace

std::string Redact(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, quotedPair(), "\\1\"[redacted]\"");
  RE2::GlobalReplace(&out, singleQuotedPair(), "\\1'[redacted]'");
  RE2::GlobalReplace(&out, barePair(), "\\1[redacted]");
  RE2::GlobalReplace(&out, bearer(), "\\1[redacted]");
  RE2::GlobalReplace(&out, bareKey(), "[redacted]");
  return out;
}

}  // namespace quillary::errreport

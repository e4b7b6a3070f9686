#pragma once
// Error texts and log lines leave the machine in error reports; credentials in them must not.

#include <string>
#include <string_view>

namespace quillary::errreport {

// `text` with the values of API keys, tokens, passwords and secrets replaced by "[redacted]":
// key=value and "key": "value" pairs, Authorization/Bearer credentials, URL query credentials
// and bare "sk-..." style keys.
std::string Redact(std::string_view text);

}  // namespace quillary::errreport

#pragma once
// Turning Python arguments into the plain inputs of the conversion routes. Each function
// returns false with a Python exception set when the argument is refused.

#include <Python.h>

#include <optional>
#include <string>

#include "formats/input_format.h"
#include "shared/core/bytes.h"

namespace ondrel::python {

// os.fspath of the object, which must give a str; the path's file-system bytes.
bool path_argument(PyObject* object, const char* argument, std::string& path_bytes, std::string* text = nullptr);
// bytes, bytearray or a sequence of ints 0..255, copied; a str is refused.
bool data_argument(PyObject* object, const char* argument, Bytes& data);
// None (or absent) or one of the twelve format names.
bool format_argument(PyObject* object, const char* argument, std::optional<InputFormat>& format);
bool text_argument(PyObject* object, const char* argument, std::string& text);

// The ValueError text for a format name outside the table.
std::string unknown_format_message(std::string_view given);

}  // namespace ondrel::python

#pragma once
// The seven exception classes of the module and the mapping of ConvertError onto them.

#include <Python.h>

#include "shared/core/convert_error.h"

namespace ondrel::python {

enum class ExceptionClass { convert, encrypted, malformed, missing_part, needs_ocr, resource_limit, unsupported };

// Creates the class on first use (process-wide); borrowed reference or null with an error set.
PyObject* exception_class(ExceptionClass which);
const char* exception_name(ExceptionClass which);
// The binding's own failure (a C++ exception inside a call): derived from BaseException.
PyObject* internal_failure_class();

// Raises the Python exception for the error; always returns null.
PyObject* raise_convert_error(const ConvertError& error);

}  // namespace ondrel::python

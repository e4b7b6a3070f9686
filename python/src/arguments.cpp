/*
 * Converts Python call arguments into the C++ values the conversion routes take: file-system path
 * bytes, byte buffers, UTF-8 text and an optional input format. Every public function returns true
 * on success. Otherwise it returns false with a Python exception already set, so a caller can
 * return null straight away. Type mismatches all go through type_error, which names the argument
 * and the received type in a single TypeError. The format check reuses text_argument and builds
 * its ValueError from unknown_format_message, whose quoted helper escapes the rejected name so
 * that control characters show up visibly.
 */
#include "arguments.h"

#include <fmt/format.h>

#include "py_ref.h"
#include "shared/core/utf8.h"

namespace ondrel::python {

namespace {

// Names the received object's type through its __name__, falling back to "object" when that lookup
// or its UTF-8 form fails. It always returns false, so callers can write return type_error(...) in
// one step.
bool type_error(const char* argument, std::string_view expected, PyObject* got) {
  PyRef type_name = py_ref(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(got)), "__name__"));
  std::string name = "object";
  if (type_name) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(type_name.get(), &size)) name.assign(utf8, static_cast<std::size_t>(size));
  }
  // Drops any error left by the name lookup so that only the TypeError below is set, e.g.
  // "argument 'path': expected str or os.PathLike, got int".
  PyErr_Clear();
  const std::string message = fmt::format("argument '{}': expected {}, got {}", argument, expected, name);
  PyRef text = py_str(message);
  if (text) PyErr_SetObject(PyExc_TypeError, text.get());
  return false;
}

// The text between double quotes with quotes, backslashes and non-printable characters
// escaped, as a debug form shows it.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = utf8::next(text, pos);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          // Every other code point, non-ASCII text included, is copied as the original bytes
          // utf8::next stepped over, from start to pos.
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Lists the names in all_input_formats order, comma separated, after the quoted given name.
std::string unknown_format_message(std::string_view given) {
  std::string names;
  for (InputFormat f : all_input_formats) {
    if (!names.empty()) names += ", ";
    names += format_name(f);
  }
  return fmt::format("unknown format {}; expected one of {}", quoted(given), names);
}

// PyOS_FSPath accepts a str, bytes or os.PathLike object; a bytes result is refused at the next
// check, so only paths given as text get through. When text is given, it receives the same encoded
// bytes as path_bytes, not the decoded str.
bool path_argument(PyObject* object, const char* argument, std::string& path_bytes, std::string* text) {
  PyRef fspath = py_ref(PyOS_FSPath(object));
  if (!fspath) {
    PyErr_Clear();
    return type_error(argument, "str or os.PathLike", object);
  }
  if (!PyUnicode_Check(fspath.get())) return type_error(argument, "str or os.PathLike returning str", fspath.get());
  // The file-system encoding (with its surrogate escapes) gives back the bytes the path names.
  PyRef encoded = py_ref(PyUnicode_EncodeFSDefault(fspath.get()));
  if (!encoded) return false;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) != 0) return false;
  path_bytes.assign(data, static_cast<std::size_t>(size));
  if (text) *text = path_bytes;
  return true;
}

// In every accepted case data is replaced, not appended to.
bool data_argument(PyObject* object, const char* argument, Bytes& data) {
  if (PyBytes_Check(object)) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(object, &bytes, &size) != 0) return false;
    data.assign(bytes, bytes + size);
    return true;
  }
  if (PyByteArray_Check(object)) {
    const char* bytes = PyByteArray_AsString(object);
    const Py_ssize_t size = PyByteArray_Size(object);
    data.assign(bytes, bytes + size);
    return true;
  }
  // A str is also a sequence, so it is refused here with its own message before the sequence path
  // could fail on its first item.
  if (PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': a str cannot be taken as a byte sequence; encode it first",
                 argument);
    return false;
  }
  if (!PySequence_Check(object)) return type_error(argument, "bytes, bytearray or a sequence of ints", object);
  const Py_ssize_t size = PySequence_Size(object);
  if (size < 0) return false;
  // Filled item by item, so after a refused item data holds only the items before it.
  data.clear();
  data.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef item = py_ref(PySequence_GetItem(object, i));
    if (!item) return false;
    // PyLong_Check also accepts bool, so True and False count as 1 and 0.
    if (!PyLong_Check(item.get())) return type_error(argument, "a sequence of ints", item.get());
    const long value = PyLong_AsLong(item.get());
    // A result of -1 is ambiguous, so PyErr_Occurred separates an int too large for long from a
    // real -1; the range check below then refuses the real -1. For example, [1, 2, 300] fails with
    // "item 2 is 300".
    if (value == -1 && PyErr_Occurred()) return false;
    if (value < 0 || value > 255) {
      PyErr_Format(PyExc_OverflowError, "argument '%s': item %zd is %ld, outside the byte range 0..255", argument, i,
                   value);
      return false;
    }
    data.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

bool text_argument(PyObject* object, const char* argument, std::string& text) {
  if (!PyUnicode_Check(object)) return type_error(argument, "str", object);
  Py_ssize_t size = 0;
  // Null for a str that has no UTF-8 form, such as one holding a lone surrogate; the encode error
  // stays set.
  const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
  if (!utf8) return false;
  text.assign(utf8, static_cast<std::size_t>(size));
  return true;
}

// format is reset first, so it is empty after every refusal and after None.
bool format_argument(PyObject* object, const char* argument, std::optional<InputFormat>& format) {
  format.reset();
  if (!object || object == Py_None) return true;
  std::string name;
  if (!text_argument(object, argument, name)) return false;
  format = format_from_name(name);
  if (!format) {
    PyRef text = py_str(unknown_format_message(name));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return false;
  }
  return true;
}

}  // namespace ondrel::python

#pragma once
// Owning references to Python objects, so every early return releases what was built.

#include <Python.h>

#include <memory>

namespace ondrel::python {

struct PyDecRef {
  void operator()(PyObject* object) const { Py_XDECREF(object); }
};
using PyRef = std::unique_ptr<PyObject, PyDecRef>;

inline PyRef py_ref(PyObject* owned) { return PyRef(owned); }
inline PyRef py_new_ref(PyObject* borrowed) {
  Py_XINCREF(borrowed);
  return PyRef(borrowed);
}

// A str from UTF-8 bytes, by size: embedded NUL bytes stay part of the text.
inline PyRef py_str(std::string_view text) {
  return PyRef(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

}  // namespace ondrel::python

/*
 * Maps ConvertError values onto a lazily built hierarchy of Python exception classes and raises
 * them. The spec table lists the seven classes in the same order as the ExceptionClass
 * enumerators, so an enumerator's integer value indexes both the specs and the cached classes.
 * exception_class makes ConvertError first and each other class as its subclass.
 * raise_convert_error picks a class by error kind, builds an instance from the message, lets a
 * callback attach attributes such as pages or part, and sets that instance as the current
 * exception. I/O errors go to OSError or MemoryError instead, and an unmatched kind raises
 * InternalFailure, which sits outside that hierarchy under BaseException.
 */
#include "exceptions.h"

#include <cerrno>
#include <functional>

#include "py_ref.h"

namespace ondrel::python {

namespace {

// Name and docstring handed to PyErr_NewExceptionWithDoc; the name carries the "ondrel." prefix,
// which becomes the class's module.
struct ExceptionSpec {
  const char* qualified_name;
  const char* doc;
};

// The order must match the ExceptionClass enumerators, because exception_class and exception_name
// index this table by the enumerator's value; reordering either one swaps classes without any
// error.
constexpr ExceptionSpec specs[] = {
    {"ondrel.ConvertError",
     "A complete conversion was impossible. Catch this to handle every kind of failure, or one of the "
     "subclasses below to single one out. An unreadable file raises `OSError` instead."},
    {"ondrel.EncryptedError", "The document is encrypted or password-protected."},
    {"ondrel.MalformedError",
     "The document is structurally unusable: no meaningful content could be extracted. `part` names the "
     "package part or stream at fault, and is `None` when no single part is."},
    {"ondrel.MissingPartError", "A part required for any meaningful output is absent. `part` names it."},
    {"ondrel.NeedsOcrError",
     "Pages of a PDF are scanned or image-only and need OCR, which ondrel does not do. `pages` lists them "
     "(1-indexed) and `page_count` is the length of the document. `markdown` holds the Markdown of the other "
     "pages, and is empty when there is none."},
    {"ondrel.ResourceLimitError",
     "A fixed safety limit was crossed: decompression, nesting depth, node count, repeat expansion, or "
     "retained asset bytes. `limit` names it."},
    {"ondrel.UnsupportedError", "The format is unknown, or cannot be converted at all."},
};

// Created under the interpreter lock, once per process, and never released.
PyObject* classes[std::size(specs)] = {};
// Cached the same way as classes, on the first call of internal_failure_class.
PyObject* internal_failure = nullptr;

// Builds the instance itself, rather than passing the text to PyErr_SetString, so the callback can
// set attributes before it is raised. Every path returns null; if a step fails, that step's error
// stays set instead of the intended class.
PyObject* raise_with_attributes(ExceptionClass which, const std::string& message,
                                const std::function<bool(PyObject*)>& set_attributes) {
  PyObject* type = exception_class(which);
  if (!type) return nullptr;
  PyRef text = py_str(message);
  if (!text) return nullptr;
  PyRef instance = py_ref(PyObject_CallFunctionObjArgs(type, text.get(), nullptr));
  if (!instance) return nullptr;
  // A null callback means the class needs no extra attributes.
  if (set_attributes && !set_attributes(instance.get())) return nullptr;
  // Raising the instance, not the text, keeps the attributes the callback added.
  PyErr_SetObject(type, instance.get());
  return nullptr;
}

// Takes ownership of value; a null value means building it failed with its error already set, so
// this reports failure without touching the object.
bool set_attr(PyObject* object, const char* name, PyRef value) {
  if (!value) return false;
  return PyObject_SetAttrString(object, name, value.get()) == 0;
}

// errno-style codes become OSError built with the errno; any other error category raises plain
// OSError with only the message.
PyObject* raise_io(const Io& io) {
  const int code = io.code.value();
  if (io.code.category() == std::generic_category() || io.code.category() == std::system_category()) {
    // ENOMEM is raised as MemoryError, not as an OSError subclass.
    if (code == ENOMEM) {
      PyRef text = py_str(io.message);
      if (text) PyErr_SetObject(PyExc_MemoryError, text.get());
      return nullptr;
    }
    // OSError(errno, text) picks the subclass for the errno (FileNotFoundError and so on).
    PyRef args = py_ref(Py_BuildValue("(iN)", code, py_str(io.message).release()));
    // If py_str failed, the null passed for "N" makes Py_BuildValue return null with the decoding
    // error still set, so this one check covers both failures.
    if (!args) return nullptr;
    PyRef error = py_ref(PyObject_Call(PyExc_OSError, args.get(), nullptr));
    if (!error) return nullptr;
    // Raised with the instance's own type, e.g. FileNotFoundError for ENOENT, so except clauses
    // naming the subclass match.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
    return nullptr;
  }
  PyRef text = py_str(io.message);
  if (text) PyErr_SetObject(PyExc_OSError, text.get());
  return nullptr;
}

}  // namespace

const char* exception_name(ExceptionClass which) {
  // The offset 7 skips "ondrel.", so "ondrel.MalformedError" gives "MalformedError", the module
  // attribute name.
  return specs[static_cast<int>(which)].qualified_name + 7;  // after "ondrel."
}

PyObject* exception_class(ExceptionClass which) {
  const auto index = static_cast<std::size_t>(which);
  // On a failed creation the slot stays null, so the next call tries again.
  if (classes[index]) return classes[index];
  PyObject* base = PyExc_Exception;
  // Each class except ConvertError first ensures ConvertError exists and uses it as base, so
  // catching ConvertError catches all six others.
  if (which != ExceptionClass::convert) {
    base = exception_class(ExceptionClass::convert);
    if (!base) return nullptr;
  }
  classes[index] = PyErr_NewExceptionWithDoc(specs[index].qualified_name, specs[index].doc, base, nullptr);
  return classes[index];
}

PyObject* internal_failure_class() {
  // Based on BaseException, so an `except Exception` in user code does not catch it.
  if (!internal_failure) {
    internal_failure = PyErr_NewExceptionWithDoc(
        "ondrel.InternalFailure", "An internal invariant of ondrel failed during a call.", PyExc_BaseException,
        nullptr);
  }
  return internal_failure;
}

PyObject* raise_convert_error(const ConvertError& error) {
  // Built once for every branch; the Io branch ignores it and uses io.message.
  const std::string message = error.message();
  if (const auto* io = error.get_if<Io>()) return raise_io(*io);
  if (error.is<Unsupported>()) return raise_with_attributes(ExceptionClass::unsupported, message, nullptr);
  if (error.is<Encrypted>()) return raise_with_attributes(ExceptionClass::encrypted, message, nullptr);
  if (const auto* e = error.get_if<NeedsOcr>()) {
    return raise_with_attributes(ExceptionClass::needs_ocr, message, [e](PyObject* instance) {
      // PyList_SetItem steals each page object; if one fails, pages releases the partly filled
      // list on return.
      PyRef pages = py_ref(PyList_New(static_cast<Py_ssize_t>(e->pages.size())));
      if (!pages) return false;
      for (std::size_t i = 0; i < e->pages.size(); ++i) {
        PyObject* page = PyLong_FromUnsignedLong(e->pages[i]);
        if (!page) return false;
        PyList_SetItem(pages.get(), static_cast<Py_ssize_t>(i), page);
      }
      // The first failed attribute stops the chain, and raise_with_attributes returns with that
      // error set.
      return set_attr(instance, "pages", std::move(pages)) &&
             set_attr(instance, "page_count", py_ref(PyLong_FromUnsignedLong(e->page_count))) &&
             set_attr(instance, "markdown", py_str(e->markdown));
    });
  }
  if (const auto* e = error.get_if<Malformed>()) {
    return raise_with_attributes(ExceptionClass::malformed, message, [e](PyObject* instance) {
      // None when the error names no single part, otherwise the part's text.
      return set_attr(instance, "part", e->part ? py_str(*e->part) : py_new_ref(Py_None));
    });
  }
  if (const auto* e = error.get_if<ResourceLimit>()) {
    return raise_with_attributes(ExceptionClass::resource_limit, message, [e](PyObject* instance) {
      return set_attr(instance, "limit", py_str(limit_name(e->limit)));
    });
  }
  if (const auto* e = error.get_if<MissingPart>()) {
    return raise_with_attributes(ExceptionClass::missing_part, message, [e](PyObject* instance) {
      return set_attr(instance, "part", py_str(e->part));
    });
  }
  // Reached only by a ConvertError kind that none of the checks above matches.
  PyErr_SetString(internal_failure_class(), "unknown conversion error");
  return nullptr;
}

}  // namespace ondrel::python

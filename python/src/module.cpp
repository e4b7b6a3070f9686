// The _ondrel extension module: six functions, thirteen document classes and seven exception
// classes. Conversions run with the interpreter lock released; only copies of the arguments
// cross into that region, and Python objects are built after the lock is taken back.

#include <Python.h>

#include <exception>
#include <new>
#include <variant>

#include "arguments.h"
#include "document_classes.h"
#include "exceptions.h"
#include "formats/detect.h"
#include "formats/routes.h"
#include "py_ref.h"
#include "test_hooks.h"

namespace ondrel::python {

namespace {

// What a conversion run without the lock hands back: its result, its error, or a C++
// exception that escaped it (memory exhaustion or a broken invariant).
struct InternalFailure {
  // Copied from what() of the caught std::exception, or a fixed text for other throws, so it
  // outlives the exception object.
  std::string message;
};

template <class T>
struct Outcome {
  // The alternative order matters: finish switches on index(), so 0 is the result, 1 ConvertError,
  // 2 bad_alloc, 3 InternalFailure.
  std::variant<T, ConvertError, std::bad_alloc, InternalFailure> value;
};

// Calls run with the interpreter lock released and always takes the lock back before returning,
// whatever run throws, so run must not touch Python objects. run's result must test as true on
// success, give the value through operator* and the failure through error().
template <class T, class Run>
Outcome<T> run_without_lock(Run&& run) {
  // Starts as InternalFailure so the outcome holds a value before the try; each path below
  // replaces it.
  Outcome<T> outcome{InternalFailure{}};
  PyThreadState* saved = PyEval_SaveThread();
  try {
    // Every exception is caught inside this block so none escapes past PyEval_RestoreThread, which
    // would leave the thread without the lock.
    auto result = run();
    if (result) {
      outcome.value.template emplace<0>(std::move(*result));
    } else {
      outcome.value.template emplace<1>(std::move(result.error()));
    }
  } catch (const std::bad_alloc& e) {
    outcome.value.template emplace<2>(e);
  } catch (const std::exception& e) {
    outcome.value.template emplace<3>(InternalFailure{e.what()});
  } catch (...) {
    outcome.value.template emplace<3>(InternalFailure{"unknown internal failure"});
  }
  // Taken back before returning, so finish and the converters it calls run with the lock held.
  PyEval_RestoreThread(saved);
  return outcome;
}

// Raises for a failed outcome; returns null in that case, else the converter's result.
template <class T, class Convert>
PyObject* finish(Outcome<T>& outcome, Convert convert) {
  switch (outcome.value.index()) {
    case 0: return convert(std::get<0>(outcome.value));
    case 1: return raise_convert_error(std::get<1>(outcome.value));
    // PyErr_NoMemory sets MemoryError and returns null.
    case 2: return PyErr_NoMemory();
    default: {
      // If building the str fails, that error stays set in place of InternalFailure.
      PyRef text = py_str(std::get<3>(outcome.value).message);
      if (text) PyErr_SetObject(internal_failure_class(), text.get());
      return nullptr;
    }
  }
}

PyObject* format_or_none(std::optional<InputFormat> format) {
  // None when no format is known, otherwise the format's name as a str.
  if (!format) Py_RETURN_NONE;
  return py_str(format_name(*format)).release();
}

// Python-facing to_markdown(path): the argument is turned into a std::string while the lock is
// held, then converted with the lock released.
PyObject* to_markdown(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"path", nullptr};
  PyObject* path_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:to_markdown", const_cast<char**>(keywords), &path_object)) {
    return nullptr;
  }
  std::string path;
  if (!path_argument(path_object, "path", path)) return nullptr;
  // A NUL inside the path is rejected with ValueError before any conversion runs.
  if (path.find('\0') != std::string::npos) {
    PyErr_SetString(PyExc_ValueError, "embedded null byte in argument 'path'");
    return nullptr;
  }
  // The lambda captures path by reference, and path lives until run_without_lock has returned.
  auto outcome = run_without_lock<std::string>([&] { return markdown_from_path(path); });
  // release hands the str to the caller; a null from a failed decode passes through with its error
  // set.
  return finish(outcome, [](std::string& text) { return py_str(text).release(); });
}

PyObject* to_markdown_bytes(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "format", nullptr};
  PyObject* data_object = nullptr;
  PyObject* format_object = nullptr;
  // format_object stays null when the optional format is omitted, and format_argument receives it
  // that way.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:to_markdown_bytes", const_cast<char**>(keywords), &data_object,
                                   &format_object)) {
    return nullptr;
  }
  Bytes data;
  std::optional<InputFormat> format;
  if (!data_argument(data_object, "data", data) || !format_argument(format_object, "format", format)) return nullptr;
  auto outcome = run_without_lock<std::string>([&] { return markdown_from_bytes(data, format); });
  return finish(outcome, [](std::string& text) { return py_str(text).release(); });
}

// Same arguments as to_markdown_bytes, but the result is the model Document rather than Markdown.
PyObject* to_document(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "format", nullptr};
  PyObject* data_object = nullptr;
  PyObject* format_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:to_document", const_cast<char**>(keywords), &data_object,
                                   &format_object)) {
    return nullptr;
  }
  Bytes data;
  std::optional<InputFormat> format;
  if (!data_argument(data_object, "data", data) || !format_argument(format_object, "format", format)) return nullptr;
  auto outcome = run_without_lock<model::Document>([&] { return document_from_bytes(data, format); });
  // Moved, because to_python_document consumes the document; it runs after the lock is back.
  return finish(outcome, [](model::Document& document) { return to_python_document(std::move(document)); });
}

// Runs entirely with the lock held: only the extension of the path string is looked at, never the
// file.
PyObject* format_from_path(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"path", nullptr};
  PyObject* path_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:format_from_path", const_cast<char**>(keywords), &path_object)) {
    return nullptr;
  }
  std::string path;
  if (!path_argument(path_object, "path", path)) return nullptr;
  auto extension = path_extension(path);
  // A path without an extension and an unknown extension both give None.
  return format_or_none(extension ? format_for_extension(*extension) : std::nullopt);
}

PyObject* format_from_bytes(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", nullptr};
  PyObject* data_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:format_from_bytes", const_cast<char**>(keywords), &data_object)) {
    return nullptr;
  }
  Bytes data;
  if (!data_argument(data_object, "data", data)) return nullptr;
  // Detection looks at the content only, with the lock held; None when detect_format recognises
  // nothing.
  return format_or_none(detect_format(data));
}

PyObject* format_from_extension(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"extension", nullptr};
  PyObject* extension_object = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:format_from_extension", const_cast<char**>(keywords),
                                   &extension_object)) {
    return nullptr;
  }
  std::string extension;
  if (!text_argument(extension_object, "extension", extension)) return nullptr;
  std::string_view rest = extension;
  while (rest.starts_with('.')) rest.remove_prefix(1);
  return format_or_none(format_for_extension(rest));
}

template <class F>
PyCFunction as_cfunction(F function) {
  // Casting through a plain function-pointer type avoids a direct cast between incompatible
  // function types; the interpreter calls these functions with three arguments because their flags
  // include METH_KEYWORDS.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Not const and at namespace scope because PyCFunction_NewEx keeps a pointer to each entry for the
// life of the function objects. Each docstring opens with a signature line ended by "--" and a
// blank line, which CPython reads as the text signature.
PyMethodDef function_defs[] = {
    {"format_from_bytes", as_cfunction(format_from_bytes), METH_VARARGS | METH_KEYWORDS,
     "format_from_bytes(data)\n--\n\n"
     "Detect the format from the content itself: the signature and identity each\n"
     "container specification designates (PDF header, RTF open group, OLE stream\n"
     "names, ZIP package mimetype/content types). Plain-text formats (CSV) carry\n"
     "no signature and return `None`; so does anything unrecognized."},
    {"format_from_extension", as_cfunction(format_from_extension), METH_VARARGS | METH_KEYWORDS,
     "format_from_extension(extension)\n--\n\nThe format an extension names, with or without a leading dot."},
    {"format_from_path", as_cfunction(format_from_path), METH_VARARGS | METH_KEYWORDS,
     "format_from_path(path)\n--\n\nThe format a path's extension names."},
    {"to_markdown", as_cfunction(to_markdown), METH_VARARGS | METH_KEYWORDS,
     "to_markdown(path)\n--\n\n"
     "Convert a document file to Markdown. The format is detected from the file\n"
     "content; the extension is the fallback for signature-less formats (CSV)\n"
     "and unrecognizable containers."},
    {"to_markdown_bytes", as_cfunction(to_markdown_bytes), METH_VARARGS | METH_KEYWORDS,
     "to_markdown_bytes(data, format=None)\n--\n\n"
     "Convert an in-memory document to Markdown. Without a format, it is\n"
     "detected from the content, which signature-less formats (CSV) have to name\n"
     "explicitly."},
    {"to_document", as_cfunction(to_document), METH_VARARGS | METH_KEYWORDS,
     "to_document(data, format=None)\n--\n\n"
     "Parse an in-memory document into the document model, which also carries\n"
     "the embedded assets. Without a format, it is detected from the content.\n\n"
     "Unsupported for `pdf`: PDF conversion produces Markdown directly and has\n"
     "no document-model form; use `to_markdown_bytes`."},
};

// Appends the name to __all__ before setting the attribute; steals `value`.
bool add_public(PyObject* module, PyObject* all, const char* name, PyRef value) {
  // Ownership passes in as a PyRef, so value is released on every return; a null value reports the
  // error set when it was built.
  if (!value) return false;
  PyRef text = py_ref(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) != 0) return false;
  return PyObject_SetAttrString(module, name, value.get()) == 0;
}

// Runs as the Py_mod_exec slot on a fresh module object; returning -1 with an error set makes the
// import fail.
int exec_module(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "_ondrel must execute in a module object");
    return -1;
  }
  PyRef all;
  // An existing __all__ is reused and appended to rather than replaced.
  if (PyObject_HasAttrString(module, "__all__")) {
    all = py_ref(PyObject_GetAttrString(module, "__all__"));
  } else {
    all = py_ref(PyList_New(0));
    // The new list is attached first, then filled in place by add_public.
    if (all && PyObject_SetAttrString(module, "__all__", all.get()) != 0) return -1;
  }
  if (!all) return -1;
  // Passed to PyCFunction_NewEx, it becomes each function's __module__.
  PyRef module_name = py_ref(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  for (auto& def : function_defs) {
    if (!add_public(module, all.get(), def.ml_name, py_ref(PyCFunction_NewEx(&def, module, module_name.get())))) {
      return -1;
    }
  }
  for (ModelClass c : all_model_classes) {
    // model_class builds each class on first use; a null from it gives a null PyRef, and
    // add_public fails with the error it set.
    if (!add_public(module, all.get(), model_class_name(c), py_new_ref(model_class(c)))) return -1;
  }
  // This order fixes the order of the exception names in __all__.
  for (ExceptionClass c : {ExceptionClass::convert, ExceptionClass::encrypted, ExceptionClass::malformed,
                           ExceptionClass::missing_part, ExceptionClass::needs_ocr, ExceptionClass::resource_limit,
                           ExceptionClass::unsupported}) {
    if (!add_public(module, all.get(), exception_name(c), py_new_ref(exception_class(c)))) return -1;
  }
  // Test hooks become attributes but never entries of __all__.
  return add_test_hooks(module) ? 0 : -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

// Multi-phase initialisation through the slots, with size 0: no per-module state, since the
// classes and caches are process-wide statics.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_ondrel",
    "Convert documents to GitHub-Flavored Markdown.",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace ondrel::python

// Exported with default visibility so the import system finds PyInit__ondrel even when other
// symbols are hidden; it returns the definition, and the exec slot fills the module afterwards.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__ondrel() {
  return PyModuleDef_Init(&ondrel::python::module_def);
}

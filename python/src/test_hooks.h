#pragma once
// Hidden helpers of test builds (not part of __all__).

#include <Python.h>

namespace ondrel::python {

// Adds the test-only functions to the module when the build carries them; true otherwise.
bool add_test_hooks(PyObject* module);

}  // namespace ondrel::python

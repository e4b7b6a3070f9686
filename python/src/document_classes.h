#pragma once
// The thirteen read-only classes that carry a Document to Python, and the conversion of a
// model Document into them.

#include <Python.h>

#include "model/document.h"

namespace ondrel::python {

enum class ModelClass { asset, block, cell, cell_slot, document, image_source, inline_, link_target, list, list_item, note, style, table };

inline constexpr ModelClass all_model_classes[] = {
    ModelClass::asset,      ModelClass::block,       ModelClass::cell, ModelClass::cell_slot, ModelClass::document,
    ModelClass::image_source, ModelClass::inline_,   ModelClass::link_target, ModelClass::list,
    ModelClass::list_item,  ModelClass::note,        ModelClass::style, ModelClass::table};

const char* model_class_name(ModelClass which);
// Created on first use, once per process; borrowed reference or null with an error set.
PyObject* model_class(ModelClass which);

// New reference to an ondrel.Document, or null with an error set. Consumes the document.
PyObject* to_python_document(model::Document document);

}  // namespace ondrel::python

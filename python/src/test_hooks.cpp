/*
 * Test-only entry points, compiled in only when ONDREL_TEST_HOOKS is defined; otherwise
 * add_test_hooks adds nothing and reports success. With hooks, the module gains three functions:
 * one converts a fixed Document covering the model's block and inline kinds through
 * to_python_document, one nests block quotes to a requested depth, and one renders the fixed
 * Document to Markdown with the lock released. They are set as module attributes but not listed in
 * __all__.
 */
#include "test_hooks.h"

#include "document_classes.h"
#include "formats/backends.h"

namespace ondrel::python {

#ifdef ONDREL_TEST_HOOKS

namespace {

using namespace model;

// One of everything the model can hold.
Document sample_document() {
  // Built anew on each call, so _sample_document and _sample_markdown work from equal content.
  Document doc;
  doc.blocks.push_back(Block::heading(9, {Inline::text("Deep")}, "deep"));
  doc.blocks.push_back(Block::heading(1, {Inline::text("Plain")}));
  doc.blocks.push_back(Block::paragraph({
      Inline::text("bold", {.bold = true, .italic = false, .strike = true, .code = false}),
      Inline::link({Inline::text("site")}, {LinkTarget::Kind::external, "https://example.org"}),
      Inline::image("", ImageSource::unavailable()),
      Inline::image("logo", ImageSource::asset(0)),
      Inline::image("remote", ImageSource::external("https://example.org/a.png")),
      Inline::anchor("here"),
      Inline::note_ref("1"),
      Inline::line_break(),
      Inline::math("x^2"),
      Inline::checkbox(true),
      Inline::checkbox(false),
      Inline::text(std::string("nul\0inside", 10)),
  }));
  List list{ListMarker::lower_roman, 4,
            {ListItem{{Block::paragraph({Inline::text("one")})}, std::nullopt},
             ListItem{{Block::paragraph({Inline::text("two")})}, "1-a)"}}};
  doc.blocks.push_back(Block::list(std::move(list)));
  Table table;
  table.grid.push_back({CellSlot::origin(Cell{{Block::paragraph({Inline::text("A")})}, 1, 2}),
                        CellSlot::origin(Cell{{Block::paragraph({Inline::text("B")})}, 1, 1})});
  // The first slot points back at the origin cell at row 0, column 0; the second is an origin cell
  // with no blocks and zero in both numeric fields.
  table.grid.push_back({CellSlot::covered_by(0, 0), CellSlot::origin(Cell{{}, 0, 0})});
  // This row has a single slot, so the rows differ in length.
  table.grid.push_back({CellSlot::origin(Cell{{Block::paragraph({Inline::text("C")})}, 1, 1})});
  table.header_rows = 1;
  table.kind = TableKind::layout;
  doc.blocks.push_back(Block::table(std::move(table)));
  doc.blocks.push_back(Block::block_quote({Block::paragraph({Inline::text("quoted")})}));
  doc.blocks.push_back(Block::code_block(""));
  doc.blocks.push_back(Block::code_block("print(1)", "python"));
  doc.blocks.push_back(Block::rule());
  doc.blocks.push_back(Block::math("\\frac{1}{2}"));
  doc.notes.push_back(Note{"1", NoteKind::footnote, {Block::paragraph({Inline::text("note")})}});
  doc.notes.push_back(Note{"e1", NoteKind::endnote, {}});
  // Id 0 matches ImageSource::asset(0) in the paragraph above.
  doc.assets.push_back(Asset{0, "image/png", "word/media/image1.png", {0x89, 'P', 'N', 'G', 0}});
  return doc;
}

PyObject* sample(PyObject*, PyObject*) { return to_python_document(sample_document()); }

// Block quotes nested `depth` levels deep.
PyObject* nested(PyObject*, PyObject* arg) {
  // PyLong_AsLong returns -1 both for a real -1 and on error, so PyErr_Occurred tells them apart;
  // a negative depth skips the loop and gives the bare paragraph.
  const long depth = PyLong_AsLong(arg);
  if (depth == -1 && PyErr_Occurred()) return nullptr;
  Block block = Block::paragraph({Inline::text("core")});
  // Each pass wraps the previous block, so depth 3 gives quote(quote(quote(paragraph))).
  for (long i = 0; i < depth; ++i) {
    std::vector<Block> inner;
    inner.push_back(std::move(block));
    block = Block::block_quote(std::move(inner));
  }
  Document doc;
  doc.blocks.push_back(std::move(block));
  PyObject* result = to_python_document(std::move(doc));
  return result;
}

// Static because the function objects keep pointers to these definitions.
PyMethodDef sample_def = {"_sample_document", sample, METH_NOARGS, "A fixed document for tests."};
PyMethodDef nested_def = {"_nested_document", nested, METH_O, "Block quotes nested N deep, for tests."};

// The same document through the renderer the conversion routes use.
PyObject* sample_markdown(PyObject*, PyObject*) {
  std::string markdown;
  // Rendering runs without the lock; the Python string is built only after the lock is back,
  // decoded strictly as UTF-8, unlike py_str.
  Py_BEGIN_ALLOW_THREADS markdown = render_markdown(sample_document());
  Py_END_ALLOW_THREADS return PyUnicode_FromStringAndSize(markdown.data(), static_cast<Py_ssize_t>(markdown.size()));
}

PyMethodDef sample_markdown_def = {"_sample_markdown", sample_markdown, METH_NOARGS,
                                   "The fixed document rendered as Markdown."};

}  // namespace

// Once ok is false, the remaining functions are still built and released but no longer attached,
// and the first error stays set.
bool add_test_hooks(PyObject* module) {
  PyObject* name = PyModule_GetNameObject(module);
  if (!name) return false;
  bool ok = true;
  for (PyMethodDef* def : {&sample_def, &nested_def, &sample_markdown_def}) {
    PyObject* function = PyCFunction_NewEx(def, module, name);
    ok = ok && function && PyObject_SetAttrString(module, def->ml_name, function) == 0;
    // The module attribute holds its own reference; Py_XDECREF also covers a failed creation.
    Py_XDECREF(function);
  }
  Py_DECREF(name);
  return ok;
}

#else

// Without test hooks nothing is added, and the import goes on.
bool add_test_hooks(PyObject*) { return true; }

#endif

}  // namespace ondrel::python

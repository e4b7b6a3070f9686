/*
 * Turns a converted model::Document into a tree of read-only Python objects whose classes are
 * built at run time from the class_spec table. Each class is a heap type that model_class creates
 * through PyType_FromSpec on first use and caches in types for the process. Its instances are an
 * object header followed by one PyObject* slot per field, exposed as read-only members, so any
 * field never filled reads as None. to_python_document walks the model top-down: convert_blocks
 * and convert_inlines wrap each nesting level in the interpreter's recursion guard, and the
 * per-kind converters fill fields by index, which must match the field order in class_spec. Any
 * failed step returns null with the Python error left set, and partly built objects are dropped as
 * their PyRef holders go out of scope.
 */
#include "document_classes.h"

#include <structmember.h>

#include <cstddef>
#include <vector>

#include "py_ref.h"

namespace ondrel::python {

namespace {

// Every instance is a fixed array of object fields after the object header; a field left
// null reads as None.
struct ModelObject {
  // PyObject_HEAD comes first so a ModelObject pointer can be used as a PyObject*. The basicsize
  // chosen in create_type reserves as many trailing slots as the class has fields.
  PyObject_HEAD
  PyObject* fields[1];
};

// Byte offset of slot index inside an instance; with a 16-byte header and 8-byte pointers, field 2
// sits at 16 + 2*8 = 32. Called with the field count, it gives the end of the last slot, which is
// the instance size.
constexpr Py_ssize_t field_offset(int index) {
  return static_cast<Py_ssize_t>(offsetof(ModelObject, fields) + sizeof(PyObject*) * static_cast<std::size_t>(index));
}

// name becomes the Python attribute name; a null doc leaves that member without a docstring.
struct FieldSpec {
  const char* name;
  const char* doc;
};

// qualified_name is the dotted name given to PyType_FromSpec, which uses the part after the last
// dot as the class's __name__ and the part before it as __module__.
struct ClassSpec {
  const char* qualified_name;
  const char* doc;
  std::vector<FieldSpec> fields;
};

// The table is indexed by the ModelClass value, so its entries must stay in the enum's order. Each
// field's position in its list is the index the converters below pass to set_field; reordering a
// list silently moves values to other attribute names.
const ClassSpec& class_spec(ModelClass which) {
  static const ClassSpec specs[] = {
      {"ondrel.Asset",
       "An embedded binary asset (image, object payload). Bytes are always\nretained, so a document stays "
       "self-contained.",
       {{"id", "Index into `Document.assets`, as referenced by an image source."},
        {"media_type", "MIME type, e.g. `image/png`."},
        {"origin_part", "Package part or stream the asset came from, for provenance."},
        {"data", nullptr}}},
      {"ondrel.Block",
       nullptr,
       {{"kind", "heading, paragraph, list, table, block_quote, code_block, rule, or\nmath."},
        {"level", "heading: 1-6."},
        {"anchor", "heading: stable anchor id when the document targets this heading."},
        {"content", "heading, paragraph: list[Inline]."},
        {"list", nullptr},
        {"table", nullptr},
        {"blocks", "block_quote: list[Block]."},
        {"lang", "code_block."},
        {"text", "code_block, math (LaTeX source without delimiters)."}}},
      {"ondrel.Cell", nullptr, {{"blocks", "list[Block]"}, {"col_span", nullptr}, {"row_span", nullptr}}},
      {"ondrel.CellSlot",
       nullptr,
       {{"kind", "origin or covered."},
        {"cell", "origin."},
        {"origin_row", "covered: row of the origin this position belongs to."},
        {"origin_col", "covered: column of the origin this position belongs to."}}},
      {"ondrel.Document",
       nullptr,
       {{"blocks", "list[Block]"},
        {"notes", "Footnote and endnote bodies, referenced from text by a `note_ref`\ninline. list[Note]"},
        {"assets", "list[Asset]"}}},
      {"ondrel.ImageSource",
       nullptr,
       {{"kind",
         "external (absolute URL with a scheme), asset (embedded image, carried\nin `Document.assets`), or "
         "unavailable (no usable source: the image's\npart is missing or unreadable and it has no URL; only the "
         "alt text\nremains)."},
        {"url", "external."},
        {"asset_id", "asset: index into `Document.assets`."}}},
      {"ondrel.Inline",
       nullptr,
       {{"kind",
         "text, link, image, anchor (a zero-width marker for an internal link\ntarget at this position), "
         "note_ref, line_break, or math."},
        {"text", "text; math (LaTeX source without delimiters)."},
        {"style", "text."},
        {"content", "link: list[Inline]."},
        {"target", "link."},
        {"alt", "image."},
        {"source", "image."},
        {"anchor", "anchor: the anchor id."},
        {"note_id", "note_ref: the id of the note in `Document.notes`."},
        {"checked", "checkbox: its state."}}},
      {"ondrel.LinkTarget",
       nullptr,
       {{"kind",
         "external (absolute URL with a scheme), relative (scheme-less relative\nreference, preserved as "
         "written), or anchor (internal target: a\nheading anchor or an `anchor` inline)."},
        {"value", "The URL, relative reference, or anchor id."}}},
      {"ondrel.List",
       nullptr,
       {{"marker",
         "The marker family the list uses in the source document: bullet,\ndecimal, lower_alpha, upper_alpha, "
         "lower_roman, or upper_roman."},
        {"start", "Ordinal the first item counts from."},
        {"items", "list[ListItem]"}}},
      {"ondrel.ListItem",
       nullptr,
       {{"blocks", "list[Block]"},
        {"marker_label",
         "Literal marker text that overrides the list marker when the source\nnumber text cannot be reproduced "
         "from the marker and position alone\n(composite number text such as `1-a)`)."}}},
      {"ondrel.Note", nullptr, {{"id", nullptr}, {"kind", "footnote or endnote."}, {"blocks", "list[Block]"}}},
      {"ondrel.Style",
       "Fully resolved character style.",
       {{"bold", nullptr}, {"italic", nullptr}, {"strike", nullptr}, {"code", nullptr}}},
      {"ondrel.Table",
       "Canonical table grid: every logical grid position appears exactly once.\nContent and spans live on the "
       "origin slot, and each position a span covers\nholds a `covered` slot pointing back at that origin.",
       {{"grid", "list[list[CellSlot]]"},
        {"header_rows", "Number of leading rows that are header rows (0 = no header)."},
        {"kind", "data (a real data table) or layout (layout scaffolding: text boxes,\npositioning tables)."}}},
  };
  return specs[static_cast<int>(which)];
}

// One cached type per class, null until model_class first creates it; each created type is kept
// here for the rest of the process.
PyObject* types[std::size(all_model_classes)] = {};

// Finds how many slots self has by matching its type against the cached types. An object whose
// type is not among them gets 0, so traverse and clear touch no fields.
int field_count(PyObject* self) {
  for (ModelClass c : all_model_classes) {
    if (types[static_cast<int>(c)] == reinterpret_cast<PyObject*>(Py_TYPE(self))) {
      return static_cast<int>(class_spec(c).fields.size());
    }
  }
  return 0;
}

// Visits the type first, because each instance of a heap type holds a reference to it, then every
// field; Py_VISIT skips null slots.
int model_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
  auto* object = reinterpret_cast<ModelObject*>(self);
  const int n = field_count(self);
  for (int i = 0; i < n; ++i) Py_VISIT(object->fields[i]);
  return 0;
}

// Py_CLEAR sets each slot to null before dropping its reference, so code run during the decrement
// reads None, and a second clear (dealloc after a collector clear) does nothing.
int model_clear(PyObject* self) {
  auto* object = reinterpret_cast<ModelObject*>(self);
  const int n = field_count(self);
  for (int i = 0; i < n; ++i) Py_CLEAR(object->fields[i]);
  return 0;
}

// Untracks the object first so the collector cannot traverse it while its fields are being
// cleared. It then frees the object through the type's tp_free slot and drops the type reference
// the instance held; that step comes last because it may free the type itself.
void model_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  model_clear(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// Builds the member table, one read-only T_OBJECT member per field at field_offset, then the slot
// table, then the type. The instance size is the offset just past the last field, e.g. Style's
// four fields end at field_offset(4). The flags add GC support and make the class immutable and
// not callable from Python, so instances come only from new_instance.
PyObject* create_type(ModelClass which) {
  const ClassSpec& spec = class_spec(which);
  // The member and slot tables must outlive the type: they are kept per class for the process.
  static std::vector<PyMemberDef> members[std::size(all_model_classes)];
  static std::vector<PyType_Slot> slots[std::size(all_model_classes)];
  auto& m = members[static_cast<int>(which)];
  auto& s = slots[static_cast<int>(which)];
  // Cleared so that, when a failed PyType_FromSpec left types empty and model_class tries again,
  // the tables are rebuilt instead of appended to.
  m.clear();
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    m.push_back(PyMemberDef{spec.fields[i].name, T_OBJECT, field_offset(static_cast<int>(i)), READONLY,
                            spec.fields[i].doc});
  }
  m.push_back(PyMemberDef{nullptr, 0, 0, 0, nullptr});
  s.clear();
  s.push_back({Py_tp_dealloc, reinterpret_cast<void*>(model_dealloc)});
  s.push_back({Py_tp_traverse, reinterpret_cast<void*>(model_traverse)});
  s.push_back({Py_tp_clear, reinterpret_cast<void*>(model_clear)});
  s.push_back({Py_tp_members, m.data()});
  // A class whose spec has no doc gets no tp_doc slot at all.
  if (spec.doc) s.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  s.push_back({0, nullptr});
  PyType_Spec type_spec{
      spec.qualified_name,
      static_cast<int>(field_offset(static_cast<int>(spec.fields.size()))),
      0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
      s.data()};
  return PyType_FromSpec(&type_spec);
}

// A new instance with every field null.
PyRef new_instance(ModelClass which) {
  // A null type means creation failed and its error is still set. PyType_GenericAlloc zero-fills
  // the instance and starts GC tracking, so every slot is null until set.
  PyObject* type = model_class(which);
  if (!type) return nullptr;
  return py_ref(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
}

// Stores a new reference into field `index`; false (error set) when `value` is null.
bool set_field(PyObject* object, int index, PyRef value) {
  // Takes over value's reference. The slot must still be null, as new_instance leaves it, because
  // any earlier pointer there is overwritten without a decrement. A null value means the call that
  // made it already set a Python error, which false passes on.
  if (!value) return false;
  reinterpret_cast<ModelObject*>(object)->fields[index] = value.release();
  return true;
}

PyRef py_uint(std::uint64_t value) { return py_ref(PyLong_FromUnsignedLongLong(value)); }
PyRef py_bool(bool value) { return py_new_ref(value ? Py_True : Py_False); }

// Makes a list of exactly items.size() slots and fills them in order, with PyList_SetItem taking
// over each item's reference. On a failed item it returns null, and the half-filled list is freed
// with its unfilled slots still null, which CPython's list deallocation accepts.
template <class T, class Convert>
PyRef py_list(std::vector<T>& items, Convert convert) {
  PyRef list = py_ref(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyRef item = convert(items[i]);
    if (!item) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// Declared ahead because blocks hold lists, tables and quotes that hold blocks again, and links
// hold inlines.
PyRef convert_block(model::Block& block);
PyRef convert_inline(model::Inline& inline_);

// Nesting comes from the document, so each level goes through the interpreter's recursion
// guard: absurdly deep input raises RecursionError instead of exhausting the C stack.
class RecursionGuard {
 public:
  // Py_EnterRecursiveCall sets RecursionError and returns nonzero once the depth limit is passed;
  // entered_ records whether a matching Py_LeaveRecursiveCall is owed.
  RecursionGuard() : entered_(Py_EnterRecursiveCall(" while converting a document") == 0) {}
  ~RecursionGuard() {
    if (entered_) Py_LeaveRecursiveCall();
  }
  explicit operator bool() const { return entered_; }

 private:
  bool entered_;
};

// Each nested list of blocks costs one level: a quote inside a quote lies two levels below the
// document's own block list.
PyRef convert_blocks(std::vector<model::Block>& blocks) {
  RecursionGuard guard;
  if (!guard) return nullptr;
  return py_list(blocks, convert_block);
}
PyRef convert_inlines(std::vector<model::Inline>& inlines) {
  RecursionGuard guard;
  if (!guard) return nullptr;
  return py_list(inlines, convert_inline);
}

PyRef convert_style(const model::Style& style) {
  PyRef object = new_instance(ModelClass::style);
  // Indices 0..3 follow the Style spec order bold, italic, strike, code; the || chain stops at the
  // first failure.
  if (!object || !set_field(object.get(), 0, py_bool(style.bold)) || !set_field(object.get(), 1, py_bool(style.italic)) ||
      !set_field(object.get(), 2, py_bool(style.strike)) || !set_field(object.get(), 3, py_bool(style.code))) {
    return nullptr;
  }
  return object;
}

// Field 0 always gets the kind name. Other fields are filled only for the variant that uses them,
// by Inline spec index (1 text, 2 style, 3 content, 4 target, 5 alt, 6 source, 7 anchor, 8
// note_id, 9 checked). A kind with no branch here, such as line_break, carries only its kind.
PyRef convert_inline(model::Inline& inline_) {
  PyRef object = new_instance(ModelClass::inline_);
  if (!object) return nullptr;
  PyObject* o = object.get();
  if (!set_field(o, 0, py_str(model::to_string(inline_.kind())))) return nullptr;
  bool ok = true;
  if (auto* t = inline_.get_if<model::Inline::Text>()) {
    ok = set_field(o, 1, py_str(t->text)) && set_field(o, 2, convert_style(t->style));
  } else if (auto* l = inline_.get_if<model::Inline::Link>()) {
    // The LinkTarget is filled before it is moved into field 4. The link's content goes through
    // convert_inlines and so costs one recursion level.
    PyRef target = new_instance(ModelClass::link_target);
    ok = target && set_field(target.get(), 0, py_str(model::to_string(l->target.kind))) &&
         set_field(target.get(), 1, py_str(l->target.value)) && set_field(o, 3, convert_inlines(l->content)) &&
         set_field(o, 4, std::move(target));
  } else if (auto* img = inline_.get_if<model::Inline::Image>()) {
    PyRef source = new_instance(ModelClass::image_source);
    // An unavailable source matches neither branch below, so its url and asset_id stay None.
    ok = source && set_field(source.get(), 0, py_str(model::to_string(img->source.kind())));
    if (ok) {
      if (auto* ext = std::get_if<model::ImageSource::External>(&img->source.value)) {
        ok = set_field(source.get(), 1, py_str(ext->url));
      } else if (auto* asset = std::get_if<model::ImageSource::Asset>(&img->source.value)) {
        ok = set_field(source.get(), 2, py_uint(asset->asset_id));
      }
    }
    ok = ok && set_field(o, 5, py_str(img->alt)) && set_field(o, 6, std::move(source));
  } else if (auto* a = inline_.get_if<model::Inline::Anchor>()) {
    ok = set_field(o, 7, py_str(a->anchor));
  } else if (auto* n = inline_.get_if<model::Inline::NoteRef>()) {
    ok = set_field(o, 8, py_str(n->note_id));
  } else if (auto* m = inline_.get_if<model::Inline::Math>()) {
    // Math reuses field 1, the same text slot a text inline uses.
    ok = set_field(o, 1, py_str(m->text));
  } else if (auto* c = inline_.get_if<model::Inline::Checkbox>()) {
    ok = set_field(o, 9, py_bool(c->checked));
  }
  // On failure object is dropped along with the fields it already holds, and the error from the
  // failed step reaches the caller.
  return ok ? std::move(object) : nullptr;
}

PyRef convert_cell_slot(model::CellSlot& slot) {
  PyRef object = new_instance(ModelClass::cell_slot);
  // The slot kind decides the fields: an origin slot gets a Cell in field 1, and a covered slot
  // gets its origin's row and column in fields 2 and 3.
  if (!object || !set_field(object.get(), 0, py_str(model::to_string(slot.kind())))) return nullptr;
  if (model::Cell* cell = slot.cell()) {
    // Python sees a plain cell as the paragraph it stands for.
    cell->wrap_text();
    PyRef py_cell = new_instance(ModelClass::cell);
    if (!py_cell || !set_field(py_cell.get(), 0, convert_blocks(cell->blocks)) ||
        !set_field(py_cell.get(), 1, py_uint(cell->col_span)) || !set_field(py_cell.get(), 2, py_uint(cell->row_span)) ||
        !set_field(object.get(), 1, std::move(py_cell))) {
      return nullptr;
    }
  } else if (const auto* covered = slot.covered()) {
    if (!set_field(object.get(), 2, py_uint(covered->origin_row)) ||
        !set_field(object.get(), 3, py_uint(covered->origin_col))) {
      return nullptr;
    }
  }
  return object;
}

PyRef convert_table(model::Table& table) {
  PyRef object = new_instance(ModelClass::table);
  if (!object) return nullptr;
  // The grid becomes a list of row lists, each slot converted in order; a failed row makes grid
  // null, and set_field then reports the failure.
  PyRef grid = py_list(table.grid, [](std::vector<model::CellSlot>& row) { return py_list(row, convert_cell_slot); });
  if (!set_field(object.get(), 0, std::move(grid)) || !set_field(object.get(), 1, py_uint(table.header_rows)) ||
      !set_field(object.get(), 2, py_str(model::to_string(table.kind)))) {
    return nullptr;
  }
  return object;
}

PyRef convert_list(model::List& list) {
  PyRef object = new_instance(ModelClass::list);
  if (!object) return nullptr;
  PyRef items = py_list(list.items, [](model::ListItem& item) -> PyRef {
    PyRef py_item = new_instance(ModelClass::list_item);
    if (!py_item || !set_field(py_item.get(), 0, convert_blocks(item.blocks))) return nullptr;
    // An item without marker_label keeps field 1 as None.
    if (item.marker_label && !set_field(py_item.get(), 1, py_str(*item.marker_label))) return nullptr;
    return py_item;
  });
  if (!set_field(object.get(), 0, py_str(model::to_string(list.marker))) ||
      !set_field(object.get(), 1, py_uint(list.start)) || !set_field(object.get(), 2, std::move(items))) {
    return nullptr;
  }
  return object;
}

PyRef convert_block(model::Block& block) {
  PyRef object = new_instance(ModelClass::block);
  if (!object) return nullptr;
  PyObject* o = object.get();
  if (!set_field(o, 0, py_str(model::to_string(block.kind())))) return nullptr;
  bool ok = true;
  if (auto* h = block.get_if<model::Block::Heading>()) {
    // Block indices follow its spec: 1 level, 2 anchor, 3 content, 4 list, 5 table, 6 blocks, 7
    // lang, 8 text. A missing heading anchor or code language is skipped, not stored, so it reads
    // as None; a rule carries only its kind.
    ok = set_field(o, 1, py_uint(h->level)) && (!h->anchor || set_field(o, 2, py_str(*h->anchor))) &&
         set_field(o, 3, convert_inlines(h->content));
  } else if (auto* p = block.get_if<model::Block::Paragraph>()) {
    ok = set_field(o, 3, convert_inlines(p->content));
  } else if (auto* l = block.get_if<model::Block::ListBlock>()) {
    ok = set_field(o, 4, convert_list(l->list));
  } else if (auto* t = block.get_if<model::Block::TableBlock>()) {
    ok = set_field(o, 5, convert_table(t->table));
  } else if (auto* q = block.get_if<model::Block::BlockQuote>()) {
    ok = set_field(o, 6, convert_blocks(q->blocks));
  } else if (auto* c = block.get_if<model::Block::CodeBlock>()) {
    ok = (!c->lang || set_field(o, 7, py_str(*c->lang))) && set_field(o, 8, py_str(c->text));
  } else if (auto* m = block.get_if<model::Block::Math>()) {
    ok = set_field(o, 8, py_str(m->text));
  }
  return ok ? std::move(object) : nullptr;
}

}  // namespace

// Skips the 7 characters of the "ondrel." prefix that every qualified name in class_spec carries,
// so "ondrel.Asset" gives "Asset".
const char* model_class_name(ModelClass which) { return class_spec(which).qualified_name + 7; }

PyObject* model_class(ModelClass which) {
  PyObject*& type = types[static_cast<int>(which)];
  // A failed creation returns null with the error set and leaves the slot null, so the next call
  // tries again.
  if (!type) type = create_type(which);
  return type;
}

// Blocks, notes and assets are each turned into a complete list before any is attached to the
// Document object, so a failure at any point returns null with the error set and no half-filled
// document reaches Python. The document is taken by value, and cell conversion changes its cells
// in place.
PyObject* to_python_document(model::Document document) {
  PyRef object = new_instance(ModelClass::document);
  if (!object) return nullptr;
  PyRef blocks = convert_blocks(document.blocks);
  if (!blocks) return nullptr;
  PyRef notes = py_list(document.notes, [](model::Note& note) -> PyRef {
    PyRef py_note = new_instance(ModelClass::note);
    if (!py_note || !set_field(py_note.get(), 0, py_str(note.id)) ||
        !set_field(py_note.get(), 1, py_str(model::to_string(note.kind))) ||
        !set_field(py_note.get(), 2, convert_blocks(note.blocks))) {
      return nullptr;
    }
    return py_note;
  });
  if (!notes) return nullptr;
  PyRef assets = py_list(document.assets, [](model::Asset& asset) -> PyRef {
    PyRef py_asset = new_instance(ModelClass::asset);
    if (!py_asset || !set_field(py_asset.get(), 0, py_uint(asset.id)) ||
        !set_field(py_asset.get(), 1, py_str(asset.media_type)) ||
        !set_field(py_asset.get(), 2, py_str(asset.origin_part)) ||
        !set_field(py_asset.get(), 3,
                   py_ref(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(asset.data.data()),
                                                    static_cast<Py_ssize_t>(asset.data.size()))))) {
      return nullptr;
    }
    return py_asset;
  });
  if (!assets) return nullptr;
  if (!set_field(object.get(), 0, std::move(blocks)) || !set_field(object.get(), 1, std::move(notes)) ||
      !set_field(object.get(), 2, std::move(assets))) {
    return nullptr;
  }
  // release hands the new reference to the caller.
  return object.release();
}

}  // namespace ondrel::python

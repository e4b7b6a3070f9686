import pytest

import _ondrel as ondrel

CLASS_NAMES = ["Asset", "Block", "Cell", "CellSlot", "Document", "ImageSource", "Inline", "LinkTarget", "List",
               "ListItem", "Note", "Style", "Table"]


@pytest.fixture
def doc():
    return ondrel._sample_document()


def test_classes_are_sealed_and_read_only(doc):
    for name in CLASS_NAMES:
        cls = getattr(ondrel, name)
        assert cls.__module__ == "ondrel"
        assert cls.__bases__ == (object,)
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert doc.blocks is doc.blocks
    doc.blocks.append("visible")
    assert doc.blocks[-1] == "visible"
    with pytest.raises(AttributeError):
        doc.blocks = []
    with pytest.raises(AttributeError):
        doc.extra = 1
    assert not hasattr(doc, "__dict__")


def test_docstrings():
    assert ondrel.Style.__doc__ == "Fully resolved character style."
    assert ondrel.Asset.__doc__.startswith("An embedded binary asset (image, object payload).")
    assert ondrel.Block.__doc__ is None
    assert ondrel.Document.notes.__doc__ == (
        "Footnote and endnote bodies, referenced from text by a `note_ref`\ninline. list[Note]")
    assert ondrel.Asset.id.__doc__ == "Index into `Document.assets`, as referenced by an image source."


def test_blocks(doc):
    heading, plain, para, lst, table, quote, code, code_lang, rule, math = doc.blocks
    assert (heading.kind, heading.level, heading.anchor) == ("heading", 9, "deep")
    assert heading.content[0].text == "Deep"
    assert (plain.level, plain.anchor) == (1, None)
    assert para.kind == "paragraph"
    for attribute in ("list", "table", "blocks", "level", "anchor", "lang", "text"):
        assert getattr(para, attribute) is None
    assert rule.kind == "rule"
    for attribute in ("level", "anchor", "content", "list", "table", "blocks", "lang", "text"):
        assert getattr(rule, attribute) is None
    assert (code.lang, code.text) == (None, "")
    assert (code_lang.lang, code_lang.text) == ("python", "print(1)")
    assert (math.kind, math.text) == ("math", "\\frac{1}{2}")
    assert quote.blocks[0].content[0].text == "quoted"

    assert (lst.list.marker, lst.list.start) == ("lower_roman", 4)
    assert [item.marker_label for item in lst.list.items] == [None, "1-a)"]
    assert isinstance(lst.list.items, list)


def test_inlines(doc):
    text, link, unavailable, asset_image, external, anchor, note_ref, line_break, math, checked, unchecked, nul = \
        doc.blocks[2].content
    assert (text.kind, text.text) == ("text", "bold")
    assert (text.style.bold, text.style.italic, text.style.strike, text.style.code) == (True, False, True, False)
    assert text.checked is None
    assert (link.target.kind, link.target.value) == ("external", "https://example.org")
    assert link.content[0].text == "site"
    assert (unavailable.alt, unavailable.source.kind) == ("", "unavailable")
    assert unavailable.source.url is None and unavailable.source.asset_id is None
    assert (asset_image.source.kind, asset_image.source.asset_id) == ("asset", 0)
    assert (external.source.kind, external.source.url) == ("external", "https://example.org/a.png")
    assert (anchor.kind, anchor.anchor) == ("anchor", "here")
    assert (note_ref.kind, note_ref.note_id) == ("note_ref", "1")
    assert line_break.kind == "line_break" and line_break.text is None
    assert (math.kind, math.text) == ("math", "x^2")
    assert (checked.kind, checked.checked, unchecked.checked) == ("checkbox", True, False)
    assert nul.text == "nul\0inside"


def test_table(doc):
    table = doc.blocks[4].table
    assert (table.header_rows, table.kind) == (1, "layout")
    assert [len(row) for row in table.grid] == [2, 2, 1]
    origin = table.grid[0][0]
    assert (origin.kind, origin.cell.row_span, origin.cell.col_span) == ("origin", 2, 1)
    assert origin.origin_row is None and origin.origin_col is None
    covered = table.grid[1][0]
    assert (covered.kind, covered.cell, covered.origin_row, covered.origin_col) == ("covered", None, 0, 0)
    filler = table.grid[1][1].cell
    assert (filler.blocks, filler.col_span, filler.row_span) == ([], 0, 0)


def test_notes_and_assets(doc):
    assert [(n.id, n.kind) for n in doc.notes] == [("1", "footnote"), ("e1", "endnote")]
    assert doc.notes[1].blocks == []
    asset = doc.assets[0]
    assert (asset.id, asset.media_type, asset.origin_part) == (0, "image/png", "word/media/image1.png")
    assert type(asset.data) is bytes and asset.data == b"\x89PNG\x00"


def test_cycles_through_the_lists_are_collected():
    import gc
    gc.collect()
    doc = ondrel._sample_document()
    assert gc.is_tracked(doc)
    doc.blocks.append(doc)  # a cycle through a mutable list
    del doc
    assert gc.collect() > 0


def test_nesting_is_converted_and_absurd_depth_is_refused():
    doc = ondrel._nested_document(50)
    block = doc.blocks[0]
    for _ in range(50):
        assert block.kind == "block_quote"
        block = block.blocks[0]
    assert block.content[0].text == "core"
    with pytest.raises(RecursionError):
        ondrel._nested_document(5000)  # beyond the interpreter's recursion limit

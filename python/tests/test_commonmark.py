"""Converted documents read back by a CommonMark reader (markdown-it): nested lists under
lettered, Roman and other labelled items stay lists and paragraphs, never indented code, and
every emphasis delimiter written pairs up, so none shows as text."""

import io
import pathlib
import random
import re
import zipfile

import pytest
from markdown_it import MarkdownIt

import _ondrel as ondrel

READER = MarkdownIt("commonmark").enable(["strikethrough", "table"])
FORMATS = pathlib.Path(__file__).resolve().parents[2] / "src" / "formats"

ODF_NS = " ".join([
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"',
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"',
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"',
])
W_NS = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def odt(list_style, body):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", f"<office:document-content {ODF_NS}><office:automatic-styles>{list_style}"
                                  f"</office:automatic-styles><office:body><office:text>{body}</office:text>"
                                  f"</office:body></office:document-content>")
    return buffer.getvalue()


def docx(body, numbering=""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr("word/document.xml", f"<w:document {W_NS}><w:body>{body}</w:body></w:document>")
        if numbering:
            z.writestr("word/numbering.xml", f"<w:numbering {W_NS}>{numbering}</w:numbering>")
    return buffer.getvalue()


def structure(markdown):
    """Lists, items, paragraph texts and code blocks as the reader sees them, nested."""
    root = []
    stack = [root]
    for token in READER.parse(markdown):
        if token.type in ("bullet_list_open", "ordered_list_open", "list_item_open"):
            node = ("list" if token.type != "list_item_open" else "item", [])
            stack[-1].append(node)
            stack.append(node[1])
        elif token.type in ("bullet_list_close", "ordered_list_close", "list_item_close"):
            stack.pop()
        elif token.type in ("code_block", "fence"):
            stack[-1].append(("code", token.content))
        elif token.type == "inline":
            stack[-1].append("".join(c.content for c in token.children if c.type == "text"))
    return root


def matches(got, expected):
    """Like ==, but a paragraph may carry its item's label before the expected text."""
    if isinstance(expected, str):
        return isinstance(got, str) and got.endswith(expected) and len(got) - len(expected) <= 8
    if isinstance(got, str) or len(got) != len(expected):
        return False
    if isinstance(expected, tuple):
        return got[0] == expected[0] and matches(got[1], expected[1])
    return all(matches(g, e) for g, e in zip(got, expected))


def has_code(nodes):
    return any(isinstance(n, tuple) and (n[0] == "code" or has_code(n[1])) for n in nodes)


def item(*children):
    return ("item", list(children))


def listing(*items):
    return ("list", list(items))


# The first level's number format and suffix, as ODF writes them; the second level shows two
# numbers ("1.1.") and the third is a bullet.
ODF_LABELS = [("a", ".", "1"), ("A", ")", "1"), ("i", ".", "1"), ("I", ".", "4"), ("1", ")", "1"), ("1", ".", "10")]


@pytest.mark.parametrize("num_format,suffix,start", ODF_LABELS)
def test_odt_items_keep_nested_lists_and_paragraphs(num_format, suffix, start):
    style = (f'<text:list-style style:name="L">'
             f'<text:list-level-style-number text:level="1" style:num-format="{num_format}" '
             f'style:num-suffix="{suffix}" text:start-value="{start}"/>'
             f'<text:list-level-style-number text:level="2" style:num-format="1" style:num-suffix="." '
             f'text:display-levels="2"/>'
             f'<text:list-level-style-bullet text:level="3" text:bullet-char="•"/></text:list-style>')
    body = ('<text:list text:style-name="L">'
            '<text:list-item><text:p>Alpha one</text:p><text:list>'
            '<text:list-item><text:p>nested one</text:p>'
            '<text:list><text:list-item><text:p>deep one</text:p></text:list-item></text:list></text:list-item>'
            '<text:list-item><text:p>nested two</text:p></text:list-item></text:list></text:list-item>'
            '<text:list-item><text:p>Alpha two</text:p><text:p>second paragraph</text:p></text:list-item>'
            '</text:list><text:p>After.</text:p>')
    markdown = ondrel.to_markdown_bytes(odt(style, body), "odt")
    got = structure(markdown)
    assert not has_code(got), markdown
    expected = [listing(item("Alpha one", listing(item("nested one", listing(item("deep one"))), item("nested two"))),
                        item("Alpha two", "second paragraph")),
                "After."]
    assert matches(got, expected), (markdown, got)


# DOCX numbering: (format, level text) of the first level; the second level is a bullet.
DOCX_LABELS = [("lowerLetter", "%1."), ("upperRoman", "%1."), ("decimal", "%1)"), ("lowerRoman", "(%1)"),
               ("decimal", "%1.")]


@pytest.mark.parametrize("num_format,level_text", DOCX_LABELS)
def test_docx_items_keep_nested_lists(num_format, level_text):
    numbering = ('<w:abstractNum w:abstractNumId="0">'
                 f'<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="{num_format}"/>'
                 f'<w:lvlText w:val="{level_text}"/></w:lvl>'
                 '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2."/></w:lvl>'
                 '<w:lvl w:ilvl="2"><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/></w:lvl>'
                 '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>')

    def para(text, level):
        return (f'<w:p><w:pPr><w:numPr><w:ilvl w:val="{level}"/><w:numId w:val="1"/></w:numPr></w:pPr>'
                f'<w:r><w:t>{text}</w:t></w:r></w:p>')

    body = (para("Alpha one", 0) + para("nested one", 1) + para("deep one", 2) + para("nested two", 1) +
            para("Alpha two", 0) + '<w:p><w:r><w:t>After.</w:t></w:r></w:p>')
    markdown = ondrel.to_markdown_bytes(docx(body, numbering), "docx")
    got = structure(markdown)
    assert not has_code(got), markdown
    expected = [listing(item("Alpha one", listing(item("nested one", listing(item("deep one"))), item("nested two"))),
                        item("Alpha two")),
                "After."]
    assert matches(got, expected), (markdown, got)


@pytest.mark.parametrize("path", ["docx/testdata/faults_libreoffice.docx", "doc/testdata/faults_libreoffice.doc",
                                  "rtf/testdata/faults_libreoffice.rtf", "odf/testdata/faults.odt"])
def test_fault_fixtures_read_back_as_written(path):
    markdown = ondrel.to_markdown(FORMATS / path)
    got = structure(markdown)
    assert not has_code(got), markdown
    expected = [
        "Revisions: this is a deletion.",
        "Emphasis: italic style. Then bold italic. And word(aside)word.",
        "See the second section online.",
        "Drop cap paragraph with enough words to wrap around the large initial letter.",
        listing(item("First letter"), item("Second letter", listing(item("nested point"), item("another point")))),
        "Between lists.",
        listing(item("Fourth part", listing(item("step one"), item("step two"))), item("Fifth part")),
        "Between lists again.",
        listing(item("Paren item", listing(item("dotted sub item")))),
    ]
    assert matches(got, expected), (markdown, got)


# Styled runs read back: (text, bold, italic, strike) per character.
def styled_characters(markdown):
    out = []
    names = {"em": "italic", "strong": "bold", "s": "strike"}
    for token in READER.parse(markdown):
        if token.type != "inline":
            continue
        styles = set()
        for child in token.children:
            if child.type.endswith("_open") and child.type[:-5] in names:
                styles.add(names[child.type[:-5]])
            elif child.type.endswith("_close") and child.type[:-6] in names:
                styles.discard(names[child.type[:-6]])
            elif child.type == "text":
                out.extend((c, frozenset(styles)) for c in child.content)
            elif child.type == "softbreak":
                out.append((" ", frozenset(styles)))
    return out


def runs_docx(runs):
    body = ""
    for text, styles in runs:
        props = "".join(f"<w:{tag}/>" for style, tag in (("bold", "b"), ("italic", "i"), ("strike", "strike"))
                        if style in styles)
        body += f'<w:r><w:rPr>{props}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>'
    return docx(f"<w:p>{body}</w:p>")


def expected_characters(runs):
    chars = [(c, frozenset(styles)) for text, styles in runs for c in text]
    return chars


def is_letter(c):
    return c.isalnum()


B, I, S = "bold", "italic", "strike"

# Seen in real documents: every letter keeps exactly its styles.
@pytest.mark.parametrize("runs", [
    [("italic style", {I}), (".", {B, I})],
    [("bold italic", {B, I}), (".", {I})],
    [("a ", set()), ("word", {I}), ("(aside)", {I}), ("word", set())],
    [("Note", {B}), (": the ", set()), ("key", {B, I}), (" point.", set())],
    [("x", {B, I}), ("y", {B}), ("z", {B, I})],
    [("“quoted”", {I}), ("word", set())],
    [("重要", {B}), ("。", {B, I}), ("文字", set())],
])
def test_touching_styles_keep_every_letter_styled(runs):
    markdown = ondrel.to_markdown_bytes(runs_docx(runs), "docx")
    got = styled_characters(markdown)
    expected = expected_characters(runs)
    assert "".join(c for c, _ in got) == "".join(c for c, _ in expected).strip(), markdown
    for (c, have), (_, want) in zip(got, expected):
        if is_letter(c):
            assert have == want, (markdown, c)


def test_random_touching_styles_never_show_delimiters():
    rng = random.Random(36)
    pieces = ["a", "b", "7", "é", "中", ".", ",", "(", ")", "'", "!", "-", "。", "€", " "]
    for _ in range(400):
        runs = []
        for _ in range(rng.randint(1, 5)):
            text = "".join(rng.choice(pieces) for _ in range(rng.randint(1, 4)))
            styles = {s for s, p in ((B, 0.5), (I, 0.5), (S, 0.15)) if rng.random() < p}
            runs.append((text, styles))
        markdown = ondrel.to_markdown_bytes(runs_docx(runs), "docx")
        got = styled_characters(markdown)
        expected = [(c, f) for c, f in expected_characters(runs)]
        plain = "".join(c for c, _ in expected).strip()
        # A line that starts with "-", "+" or a number and a space is a list in Markdown whatever
        # the emphasis; those are escaping cases of their own.
        if re.match(r"^([-+]|\d+[.)])( |$)", plain):
            continue
        assert "".join(c for c, _ in got) == plain, (runs, markdown)
        # No letter gains a style it did not have; punctuation may take its neighbours'.
        offset = len("".join(c for c, _ in expected)) - len("".join(c for c, _ in expected).lstrip())
        for (c, have), (_, want) in zip(got, expected[offset:]):
            if is_letter(c):
                assert have <= want, (runs, markdown, c)


# A formula set in math italic between upright digits and punctuation, and numbers whose decimal
# point comes from the italic face: every delimiter written pairs, and each number reads whole.
def test_pdf_formulas_read_back_without_stray_delimiters():
    pdf = FORMATS.parents[1] / "pagewright" / "src" / "markdown" / "testdata" / "formula_emphasis.pdf"
    markdown = ondrel.to_markdown(pdf)
    text = "".join(c for c, _ in styled_characters(markdown))
    assert "*" not in text and "_" not in text, markdown
    for number in ("0.37699", "0.35065", "(1,2)", "12,500", "2.46", "12.5", "-0.75"):
        assert number in text, (number, markdown)
    assert all(s == {I} for c, s in styled_characters(markdown) if c in "δω"), markdown

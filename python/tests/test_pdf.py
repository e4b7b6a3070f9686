"""PDF to Markdown through _ondrel on real LaTeX papers and LibreOffice exports (fixtures/pdf)."""
import bisect
import collections
import functools
import pathlib
import re
import shutil
import subprocess
import xml.etree.ElementTree as ET

import pytest

import _ondrel as ondrel

PDF = pathlib.Path(__file__).parent / "fixtures" / "pdf"
CLASSIFY_CORPUS = pathlib.Path(__file__).parents[2] / "pagewright" / "src" / "classify" / "testdata"
TEXT_NS = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
OFFICE_NS = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"


def words(text):
    return [w.lower() for w in re.findall(r"\w+", text)]


def tex_source_words(path, footnotes=True):
    """The words a LaTeX source prints: title, author and body without commands and arguments
    that print nothing. Footnotes print at the foot of their page, not where the source has them."""
    source = path.read_text()
    if not footnotes:
        source = re.sub(r"\\footnote\{[^}]*\}", " ", source)
    printed = " ".join(re.findall(r"\\(?:title|author)\{([^}]*)\}", source))
    body = source.split("\\begin{document}")[1].split("\\end{document}")[0]
    body = re.sub(r"%.*", "", body)
    body = re.sub(r"\\rule\{[^}]*\}\{[^}]*\}", " ", body)
    body = re.sub(r"\\(?:begin|end)\{[^}]*\}(?:\[[^\]]*\])?", " ", body)
    body = re.sub(r"\\[a-zA-Z]+\*?(?:\[[^\]]*\])?", " ", body)
    return words(printed + " " + body)


def fodt_source_words(path):
    text = ET.parse(path).getroot().find(OFFICE_NS + "body").find(OFFICE_NS + "text")
    return words(" ".join(text.itertext()))


def source_words(name, footnotes=True):
    path = PDF / name
    return tex_source_words(path, footnotes) if path.suffix == ".tex" else fodt_source_words(path)


def recall(source, output):
    want = collections.Counter(source)
    got = collections.Counter(output)
    return sum((want & got).values()) / sum(want.values())


DOCUMENTS = {
    "article.pdf": "article.tex",
    "twocolumn.pdf": "twocolumn.tex",
    "report.pdf": "report.fodt",
    "newsletter.pdf": "newsletter.fodt",
    "averages.pdf": "averages.fodt",
    "ruled.pdf": "ruled.fodt",
}


@pytest.fixture(scope="module")
def markdown():
    return {name: ondrel.to_markdown(PDF / name) for name in DOCUMENTS}


@pytest.mark.parametrize("pdf, source", DOCUMENTS.items())
def test_every_source_word_comes_out(markdown, pdf, source):
    md = markdown[pdf]
    assert md.endswith("\n")
    assert recall(source_words(source), words(md)) >= 0.98


def test_bytes_and_path_agree(markdown):
    data = (PDF / "article.pdf").read_bytes()
    assert ondrel.to_markdown_bytes(data) == markdown["article.pdf"]
    assert ondrel.to_markdown_bytes(data, "pdf") == markdown["article.pdf"]


def heading_levels(md):
    return {m.group(2): len(m.group(1)) for m in re.finditer(r"^(#{1,6}) (.+)$", md, re.M)}


def test_numbered_sections_become_headings_with_levels(markdown):
    levels = heading_levels(markdown["article.pdf"])
    sections = ["1 Introduction", "2 Study Area", "3 Threshold Model", "4 Results", "5 Conclusion"]
    subsections = ["2.1 Catchment Geology", "2.2 Instrumentation", "4.1 Seasonal Behaviour", "4.2 Flood Pulses"]
    for title in sections + subsections:
        assert title in levels, title
    assert len({levels[t] for t in sections}) == 1
    assert len({levels[t] for t in subsections}) == 1
    assert levels[sections[0]] < levels[subsections[0]]
    assert levels["Sediment Transport in Braided Rivers"] < levels[sections[0]]

    twocol = heading_levels(markdown["twocolumn.pdf"])
    assert twocol["2 Methods"] < twocol["2.1 Sites"]

    report = heading_levels(markdown["report.pdf"])
    assert report["Purpose of the Survey"] == report["Findings"] < report["Stations"] == report["Laboratory Procedure"]


def test_lists(markdown):
    article = markdown["article.pdf"].splitlines()
    assert "- a pressure transducer recording stage every five minutes;" in article
    assert "- two hydrophones anchored to the channel bed;" in article
    assert "1. remove spikes caused by debris strikes;" in article
    assert "2. convert acoustic power to transport rate;" in article
    report = markdown["report.pdf"].splitlines()
    assert "- the stormwater outfall under the promenade;" in report
    assert "1. Chill the bottles and deliver them within six hours." in report


def code_blocks(md):
    return re.findall(r"^```\n(.*?)^```$", md, re.M | re.S)


def test_verbatim_becomes_a_code_block(markdown):
    blocks = code_blocks(markdown["article.pdf"])
    assert len(blocks) == 1
    assert blocks[0].splitlines()[0] == "def transport_rate(shear, critical):"
    assert "return 8.0 * excess ** 1.5" in blocks[0]
    report_blocks = code_blocks(markdown["report.pdf"])
    assert len(report_blocks) == 1 and "for reading in batch:" in report_blocks[0]


def test_tables(markdown):
    # The same table without rules and drawn with cell borders.
    for name in ("averages.pdf", "ruled.pdf"):
        md = markdown[name]
        assert "|Station|Turbidity|Oxygen|Nitrate|\n|---|---|---|---|\n|Eastern slipway|14.2|7.9|1.3|\n" in md, name
        assert "|Marina basin|6.7|4.2|1.1|" in md, name
    # Prose set in two columns is no table.
    for name in ("twocolumn.pdf", "newsletter.pdf", "article.pdf", "report.pdf"):
        assert "|---|" not in markdown[name], name


def test_captions_stand_alone(markdown):
    assert "\nFigure 1: Observed and modelled transport during the spring flood.\n" in markdown["article.pdf"]


def test_page_numbers_are_gone(markdown):
    for name, md in markdown.items():
        assert not re.search(r"^\s*\d{1,3}\s*$", md, re.M), name


def test_hyphenated_line_ends_are_joined(markdown):
    article = markdown["article.pdf"]
    # pdflatex broke these words at line ends.
    assert "braidplain" in article and "observations" in article
    for name, md in markdown.items():
        assert not re.search(r"[a-z]- [a-z]", md), name


def reading_order_anchors(reference, ours, step=8, size=4):
    """Positions in `ours` of word 4-grams taken every `step` words of `reference`, each the
    first occurrence after the previous anchor (the first occurrence at all when there is none
    after it, which puts it out of order)."""
    index = collections.defaultdict(list)
    for i in range(len(ours) - size + 1):
        index[tuple(ours[i:i + size])].append(i)
    found, missing = [], 0
    for i in range(0, len(reference) - size + 1, step):
        positions = index.get(tuple(reference[i:i + size]))
        if not positions:
            missing += 1
            continue
        after = bisect.bisect_left(positions, found[-1] if found else 0)
        found.append(positions[after] if after < len(positions) else positions[0])
    return found, missing


def pdftotext(*args):
    return subprocess.run(["pdftotext", *args, "-"], check=True, capture_output=True, text=True).stdout


def pdftotext_by_column(pdf, first_heading):
    """pdftotext's reading order within each column of a two-column page, left column first,
    below the title block (which ends above `first_heading`)."""
    width, height = 612, 792
    word = re.search(r'yMin="([\d.]+)"[^>]*>' + first_heading + "<", pdftotext("-bbox", str(pdf)))
    top = int(float(word.group(1))) - 2
    text = ""
    for x in (0, width // 2):
        text += pdftotext("-r", "72", "-x", str(x), "-y", str(top), "-W", str(width // 2), "-H", str(height - top),
                          str(pdf)) + "\n"
    return text


@pytest.mark.skipif(shutil.which("pdftotext") is None, reason="pdftotext (poppler-utils) is not installed")
def test_two_column_reading_order_matches_pdftotext(markdown):
    reference = words(pdftotext_by_column(PDF / "twocolumn.pdf", "Background"))
    found, missing = reading_order_anchors(reference, words(markdown["twocolumn.pdf"]))
    # pdftotext keeps words broken at line ends ("predic-" / "tive"); anchors across them miss.
    assert missing <= len(found) // 10
    assert found == sorted(found)


@pytest.mark.parametrize("pdf, source", DOCUMENTS.items())
def test_reading_order_follows_the_source(markdown, pdf, source):
    found, missing = reading_order_anchors(source_words(source, footnotes=False), words(markdown[pdf]))
    # Section numbers, "Abstract" and "Figure 1:" are printed but not in the source.
    assert missing <= len(found) // 5
    assert found == sorted(found)


def test_two_columns_come_out_column_by_column(markdown):
    md = markdown["twocolumn.pdf"]
    # The left column ends inside Methods; the right column goes on with its last sentence.
    order = ["Cushion plants dominate", "Twelve sites were chosen", "predictive performance on withheld",
             "Flies accounted for almost", "We thank the mountain hut wardens"]
    positions = [md.index(p) for p in order]
    assert positions == sorted(positions)


def test_scanned_pdf_needs_ocr():
    with pytest.raises(ondrel.NeedsOcrError) as info:
        ondrel.to_markdown(CLASSIFY_CORPUS / "scanned.pdf")
    assert info.value.pages == [1, 2, 3]
    assert info.value.page_count == 3
    assert str(info.value) == "all 3 pages need OCR"
    with pytest.raises(ondrel.NeedsOcrError) as mixed:
        ondrel.to_markdown(CLASSIFY_CORPUS / "mixed.pdf")
    assert mixed.value.pages == [2, 4]
    assert str(mixed.value) == "pages 2, 4 of 4 need OCR"


PIPELINE_TESTDATA = pathlib.Path(__file__).parents[2] / "pagewright" / "src" / "pipeline" / "testdata"


def test_a_refusal_carries_the_other_pages():
    with pytest.raises(ondrel.NeedsOcrError) as info:
        ondrel.to_markdown(PIPELINE_TESTDATA / "scan_among_text.pdf")
    assert info.value.pages == [2]
    assert str(info.value) == "page 2 of 3 needs OCR"
    assert "The committee met in the village hall" in info.value.markdown
    assert "out the places and to carry the tables" in info.value.markdown
    with pytest.raises(ondrel.NeedsOcrError) as scans:
        ondrel.to_markdown(CLASSIFY_CORPUS / "scanned.pdf")
    assert scans.value.markdown == ""


def test_blank_pages_are_no_scans():
    with pytest.raises(ondrel.UnsupportedError) as info:
        ondrel.to_markdown(PIPELINE_TESTDATA / "blank_page.pdf")
    assert "no extractable text" in str(info.value)
    assert "spring market" in ondrel.to_markdown(PIPELINE_TESTDATA / "blank_after_text.pdf")


def test_unreadable_text_needs_ocr_and_notation_among_words_does_not():
    # A substitution cipher, a font mapped to private use and one mapped to the wrong letters.
    with pytest.raises(ondrel.NeedsOcrError) as info:
        ondrel.to_markdown(PDF / "garbled.pdf")
    assert info.value.pages == [2, 3, 4]
    # A line of brackets and operators among a page of prose is the prose's formula.
    md = ondrel.to_markdown(PDF / "notation.pdf")
    assert "(k + 2)p + (t + 1)(kq + kp + 2p) < (k + 2)p + (t + 1)2p = (k + 2t)p + (kq + kp)(t + 1)." in md


def test_invisible_ocr_layer_of_scans_is_the_text():
    md = ondrel.to_markdown(PDF / "ocr_layer.pdf")
    assert "Page 1. Minutes of the allotment committee meeting held in the village hall." in md
    assert "Page 2. Seed swaps will continue on the second Saturday of each month." in md


def test_not_a_pdf_and_encrypted():
    with pytest.raises(ondrel.MalformedError) as info:
        ondrel.to_markdown_bytes(b"PK\x03\x04 an archive, not a PDF", "pdf")
    assert str(info.value).startswith("malformed document: not a PDF: ")
    with pytest.raises(ondrel.EncryptedError):
        ondrel.to_markdown(PDF / "encrypted.pdf")


PAGEWRIGHT_SRC = pathlib.Path(__file__).parents[2] / "pagewright" / "src"
# The corpus files made without text to read (scans, garbled and vector-outlined pages, which
# need OCR, and blank documents) are the only ones.
WITHOUT_TEXT = {"blank.pdf", "blank_page.pdf", "mixed.pdf", "scanned.pdf", "vector.pdf", "garbled.pdf",
                "scan_among_text.pdf"}
TEXT_PDFS = sorted(p for p in list(PAGEWRIGHT_SRC.rglob("testdata/*.pdf")) + list(PDF.glob("*.pdf"))
                   if p.name not in WITHOUT_TEXT and p.name != "encrypted.pdf")


@functools.lru_cache(maxsize=None)
def converted(pdf):
    return ondrel.to_markdown(pdf)


@pytest.mark.parametrize("pdf", TEXT_PDFS, ids=lambda p: f"{p.parent.parent.name}/{p.name}")
def test_text_pdfs_never_need_ocr(pdf):
    assert converted(pdf).strip()


# A word run into the cross-reference or citation after it ("inSection 3", "Table7",
# "Section2and", "likeKryscinski et al.") or a reference number into its entry ("[1]2021").
GLUED_TO_A_LINK = re.compile(r"[a-z](?:Section|Appendix|Table|Figure|Equation|Algorithm)\b"
                             r"|\b(?:Section|Appendix|Table|Figure)\s?\d+(?:\.\d+)*[a-z]{2,}"
                             r"|\b(?:Section|Appendix|Table|Figure)\d"
                             r"|[a-z]{2,}[A-Z][a-z]+ et al\."
                             r"|^\[\d+\][^\s\]]", re.M)
PRIVATE_USE = re.compile("[\ue000-\uf8ff\U000f0000-\U0010ffff]")
NONCHARACTER = re.compile("[\ufdd0-\ufdef" + "".join(chr(plane << 16 | 0xFFFE) + chr(plane << 16 | 0xFFFF)
                                                      for plane in range(17)) + "]")


@pytest.mark.parametrize("pdf", TEXT_PDFS, ids=lambda p: f"{p.parent.parent.name}/{p.name}")
def test_no_word_glued_to_a_link_and_no_private_use_character_or_noncharacter(pdf):
    md = converted(pdf)
    assert GLUED_TO_A_LINK.findall(md) == []
    assert PRIVATE_USE.findall(md) == []
    assert NONCHARACTER.findall(md) == []


# TeX's prime is the glyph "prime" at the code of "0", set small and raised: the font's own
# encoding or its Differences name it, and it is written as the prime, not as "⁰".
@pytest.mark.parametrize("name", ["primes_builtin.pdf", "primes_differences.pdf"])
def test_primes_are_written_as_primes(name):
    md = converted(PAGEWRIGHT_SRC / "extractor" / "fonts" / "testdata" / name)
    assert "\u2070" not in md and "0" not in md
    # f′(x) is one formula: one span of italics.
    for symbol in ("*S\u2032*", "*P\u2032\u2032*", "*f\u2032(x*)", "*g\u2032\u2032\u2032*"):
        assert symbol in md, md


def test_words_at_links_formulas_and_line_ends():
    plain = converted(PDF / "citations.pdf").replace("*", "")
    for phrase in ("described in Section 2 and report", "in Appendix A.", "see Table 1 for both",
                   "setting of Section 1 with", "[https://copy.ai](https://copy.ai) and", "[1] Wojciech",
                   "query vector xn of step n", "hep-th/9901001", "cond-mat/0102536",
                   "Empirical Methods in Natural Language Processing", "Scientometrics, 2020",
                   "Computational Linguistics, 2020",
                   "The score of a passage s and a query q is their cosine, as at [https://copy.ai](https://copy.ai) "
                   "and recall is reported."):
        assert phrase in plain, phrase


def test_text_runs_on_over_line_ends():
    md = converted(PDF / "run_on.pdf")
    # URLs broken at a line end after a dot and after a slash are one link each.
    assert "[http://mallet.cs.umass.edu](http://mallet.cs.umass.edu)." in md
    assert "[https://code.google.com/p/word2vec/](https://code.google.com/p/word2vec/)" in md
    # Captions mend words broken at their line ends, as paragraphs do.
    assert "Figure 1: Feature vectors at each position include lexical variants and acoustic confusions" in md
    assert "Table 1: Templates using or not using the neighboring tag of the position, for the maximum" in md
    # A URL in a code block is the code's own text.
    assert "```\ntagger --model https://example.org/models/tagger.bin\n```" in md


def test_powers_of_ten_stay_in_their_sentence():
    plain = converted(PDF / "powers.pdf").replace("*", "")
    # Each exponent is a small raised number of its own; it joins its ten, and the sentence
    # around it stays one paragraph.
    # "y." and "2.5" at a line's start go on with their sentence: they are no list markers.
    for phrase in ("10\u2079 y. This means", "of amplitude \u2248 11 \u00D7 10\u2079 y, which leads",
                   "below 3 \u00D7 10\u207B\u00B3 at every radius", "about 2.5 \u00D7 10\u00B9\u2075 solar masses"):
        assert phrase in plain, phrase


def test_affiliation_marks_follow_their_names():
    plain = converted(PDF / "affiliation_marks.pdf").replace("*", "")
    # Raised well above the large names, the marks were a line of their own before them.
    assert "Anna Kowalska1,2 and Jan Nowak3" in plain
    assert "1,2 3" not in plain


def test_radical_sign_stays_with_its_root():
    plain = converted(PDF / "radical.pdf").replace("*", "")
    # The sign hangs from a baseline close under the line above, in the middle of its words.
    assert "the case of uniform disks of every kind." in plain
    assert "(1 + \u221aCmin)" in plain
    assert plain.count("\u221a") == 1


@pytest.mark.parametrize("pdf", ["names_ot1.pdf", "names_t1.pdf"])
def test_accented_names(pdf):
    md = converted(PDF / pdf)
    for name in ("Marie-Noëlle Célérier", "Andrés Pérez", "Muñoz", "Lemaître", "Michael Färber", "Jan Škoda",
                 "Jiří Kučera", "Société"):
        assert name in md, name


def test_blanks_set_in_another_font_part_words():
    md = converted(PDF / "spaced_fonts.pdf")
    # The same rows twice: blanks drawn between the words, then after all the words.
    assert md.count("Saint Paul Public Schools") == 2
    assert md.count("Attorney at Law") == 4
    assert "SaintPaul" not in md and "atLaw" not in md


def test_reference_entries_without_labels_part_in_both_columns():
    md = converted(PDF / "ref_columns.pdf")
    # The right column begins inside an entry's hanging indent; the entries after it are
    # still paragraphs of their own.
    for name in ("John McCarthy. 1960.", "Claude E. Shannon. 1948.", "Alan M. Turing. 1937.", "Niklaus Wirth. 1971."):
        assert f"\n\n{name}" in md, name
    # The entry broken at the foot of the left column goes on in the right one, its title in
    # upper case.
    assert "Very High Level Languages, pages 50" in md.replace("*", "")

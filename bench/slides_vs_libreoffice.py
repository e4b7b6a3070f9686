#!/usr/bin/env python3
"""Makes a 200-slide deck (title, six bullets at two levels and notes on every slide), saves it
as PPTX and PPT with LibreOffice, then times _ondrel.to_markdown on each against LibreOffice's
own headless export of the same file to text-class HTML, and prints the ratio (goal: at least
20x).

Not part of CI. Usage:
  PYTHONPATH=build/release/python bench/slides_vs_libreoffice.py [--slides N] [--repeat N]
"""

import argparse
import pathlib
import subprocess
import tempfile
import time

PAGE = """<draw:page draw:name="p{n}" draw:master-page-name="Default">
<draw:frame presentation:class="title" svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Slide {n}</text:p></draw:text-box></draw:frame>
<draw:frame presentation:class="outline" svg:x="1cm" svg:y="5cm" svg:width="20cm" svg:height="10cm"><draw:text-box><text:list>{items}</text:list></draw:text-box></draw:frame>
<presentation:notes><draw:frame presentation:class="notes" svg:x="1cm" svg:y="15cm" svg:width="18cm" svg:height="8cm"><draw:text-box><text:p>Notes of slide {n}.</text:p></draw:text-box></draw:frame></presentation:notes>
</draw:page>"""

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body><office:presentation>"""


def make_deck(folder, slides):
    item = "<text:list-item><text:p>Point {k} with a few words of text</text:p></text:list-item>"
    pages = "".join(PAGE.format(n=n, items="".join(item.format(k=k) for k in range(6))) for n in range(slides))
    source = folder / "deck.fodp"
    source.write_text(HEAD + pages + "</office:presentation></office:body></office:document>", encoding="utf-8")
    for fmt in ("pptx", "ppt"):
        subprocess.run(["soffice", "--headless", "--convert-to", fmt, "--outdir", str(folder), str(source)],
                       check=True, capture_output=True)
    return [folder / "deck.pptx", folder / "deck.ppt"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--slides", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    import _ondrel

    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        for deck in make_deck(folder, args.slides):
            start = time.perf_counter()
            for _ in range(args.repeat):
                _ondrel.to_markdown(deck)
            ours = (time.perf_counter() - start) / args.repeat
            start = time.perf_counter()
            subprocess.run(["soffice", "--headless", "--convert-to", "html", "--outdir", str(folder / "out"), str(deck)],
                           check=True, capture_output=True)
            theirs = time.perf_counter() - start
            print(f"{deck.suffix[1:]:5} {args.slides} slides: _ondrel {ours * 1000:8.1f} ms, "
                  f"LibreOffice {theirs * 1000:8.1f} ms, ratio {theirs / ours:6.1f}x")


if __name__ == "__main__":
    main()

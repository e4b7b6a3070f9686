#!/usr/bin/env python3
"""Builds the EPUB test books from the sources beside this script.

  handmade.epub     zipped from sources/handmade (mimetype first and stored, as EPUB wants)
  book_pandoc.epub  made by pandoc from sources/book.md, only with --pandoc (pandoc stamps a
                    date and an id, so the committed book changes whenever it is remade)

Run from anywhere: python3 make_books.py [--pandoc]
"""

import pathlib
import subprocess
import sys
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
SOURCES = HERE / "sources"


def zip_book(folder, target):
    files = sorted(p for p in folder.rglob("*") if p.is_file() and p.name != "mimetype")
    with zipfile.ZipFile(target, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), (folder / "mimetype").read_bytes(), zipfile.ZIP_STORED)
        for path in files:
            info = zipfile.ZipInfo(path.relative_to(folder).as_posix(), date_time=(2020, 1, 1, 0, 0, 0))
            z.writestr(info, path.read_bytes(), zipfile.ZIP_DEFLATED)


def pandoc_book(target):
    subprocess.run(
        ["pandoc", "book.md", "-o", str(target), "-t", "epub3", "--mathml", "--css=style.css"],
        cwd=SOURCES, check=True)


def main():
    zip_book(SOURCES / "handmade", HERE / "handmade.epub")
    if "--pandoc" in sys.argv[1:]:
        pandoc_book(HERE / "book_pandoc.epub")


if __name__ == "__main__":
    main()

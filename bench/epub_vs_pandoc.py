#!/usr/bin/env python3
"""Converts a folder of EPUB books with _ondrel.to_markdown and with `pandoc -f epub -t gfm`
and prints both times and their ratio (goal: _ondrel at least 20x faster).

Not part of CI. Usage:
  PYTHONPATH=build/bench/python bench/epub_vs_pandoc.py FOLDER [--repeat N]
"""

import argparse
import pathlib
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--repeat", type=int, default=5, help="conversions of each book by _ondrel")
    args = parser.parse_args()

    books = sorted(args.folder.rglob("*.epub"))
    if not books:
        sys.exit(f"no .epub files under {args.folder}")

    import _ondrel  # after argument parsing, so --help works without the module

    # Books pandoc cannot read are left out of both sides.
    pandoc_seconds = 0.0
    readable = []
    for book in books:
        start = time.perf_counter()
        done = subprocess.run(["pandoc", "-f", "epub", "-t", "gfm", str(book)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 0:
            pandoc_seconds += time.perf_counter() - start
            readable.append(book)
    if not readable:
        sys.exit("pandoc read none of the books")
    books = readable

    start = time.perf_counter()
    for _ in range(args.repeat):
        for book in books:
            _ondrel.to_markdown(book)
    ondrel_seconds = (time.perf_counter() - start) / args.repeat

    print(f"{len(books)} books: _ondrel {ondrel_seconds * 1000:.1f} ms, pandoc {pandoc_seconds * 1000:.1f} ms, "
          f"ratio {pandoc_seconds / ondrel_seconds:.1f}x")


if __name__ == "__main__":
    main()

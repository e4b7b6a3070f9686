#!/usr/bin/env python3
"""Writes the CSV test files beside this script: one per encoding and per delimiter, and one
with quoted fields across lines. Run: python3 make_files.py"""

import pathlib

HERE = pathlib.Path(__file__).resolve().parent

PRICES = "name,price,note\r\ncafé,3.5,crème brûlée\r\nthé,2,\r\n"

FILES = {
    "bom_utf8.csv": b"\xef\xbb\xbf" + PRICES.encode("utf-8"),
    "utf16le.csv": b"\xff\xfe" + PRICES.encode("utf-16-le"),
    "utf16be.csv": b"\xfe\xff" + PRICES.encode("utf-16-be"),
    "windows1252.csv": "name,price,note\ncafé,3.5,“quoted” – dash €\n".encode("cp1252"),
    "comma.csv": b"city,population\nOslo,709000\nBergen,289000\n",
    "semicolon.csv": b"city;population\nOslo;709000,5\nBergen;289000,25\n",
    "tab.csv": b"city\tpopulation\tcountry\nOslo\t709000\tNorway\nLund\t94000\tSweden\n",
    "pipe.csv": b"city|population\nOslo|709000\nBergen|289000\n",
    "multiline.csv": b'id,text\n1,"first line\nsecond line"\n2,"she said ""hi"""\n\n\n3,"a, b"\n',
}


def main():
    for name, data in FILES.items():
        (HERE / name).write_bytes(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Converts the Adobe text CMaps of Debian's poppler-data into pagewright's binary CMap files.

usage: gen_bcmaps.py [SOURCE_DIR] OUTPUT_DIR

SOURCE_DIR defaults to /usr/share/poppler/cMap (one sub-folder per character collection).
Every CMap becomes OUTPUT_DIR/<name>.bcmap. The layout written here is the one pagewright's
readers expect (tounicode/bcmap.cpp), where every entry stands by itself:

  byte 0      header (pagewright's readers ignore it): 1 for a code-to-CID map, 2 for a
              code-to-Unicode map, 0 for a file of neither (only a usecmap)
  records     record byte: type << 5 | sequence flag (0x10) | data size d (low 4 bits)
              then an entry count (number) and the entries; type 7 is metadata (low 5 bits
              give the kind: 1 = usecmap, followed by a string)

  type 2 (cidchar)  code: hex number of width d + 1, CID: number
  type 3 (cidrange) first code: hex number (d + 1), span: hex number (d + 1), CID: number
  type 4 (bfchar)   code: hex number of width 2, destination: d + 1 raw bytes
  type 5 (bfrange)  first code: hex number of width 2, span: hex number of width 2,
                    destination of the first code: d + 1 raw bytes

A number is 7-bit groups, most significant first, the top bit set on every byte but the last.
A string is a number n and n numbers (one per byte). Code space and notdef records are not
written: the two readers disagree on their layouts, and the widths they would give are carried
by the mapping records themselves. For the same reason a file holds either cid records or bf
records, never both.

A text bfrange whose destination is not a single UTF-16 unit is written as one bfchar per code
(the text form increments the destination's last byte; the binary range would not).
"""

import os
import re
import sys

DEFAULT_SOURCE = "/usr/share/poppler/cMap"
MAX_RUN = 0xFFFF  # entries per record; any count is legal, this keeps records small


def number(v):
    if v < 0:
        raise ValueError("negative number")
    groups = [v & 0x7F]
    v >>= 7
    while v:
        groups.append(v & 0x7F)
        v >>= 7
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def hex_number(v, width):
    if v >= 1 << (8 * width):
        raise ValueError("code wider than its record")
    return number(v)


def string(s):
    data = s.encode("utf-8")
    return number(len(data)) + b"".join(number(b) for b in data)


TOKEN = re.compile(rb"<([0-9A-Fa-f\s]*)>|\[|\]|/[^\s/<>\[\]()]+|[^\s<>\[\]/]+")


def tokens(text):
    for m in TOKEN.finditer(text):
        yield m


def sections(data, begin, end):
    out = []
    pos = 0
    while True:
        b = data.find(begin, pos)
        if b < 0:
            return out
        e = data.find(end, b + len(begin))
        if e < 0:
            return out
        out.append(data[b + len(begin):e])
        pos = e + len(end)


def hex_bytes(tok):
    digits = re.sub(rb"\s", b"", tok)
    if len(digits) % 2:
        digits = b"0" + digits
    return bytes.fromhex(digits.decode())


class Writer:
    def __init__(self):
        self.out = bytearray(b"\x00")
        self.kind = 0
        self.run_key = None
        self.run = []

    def flush(self):
        if self.run:
            rtype, d = self.run_key
            self.out.append((rtype << 5) | d)
            self.out += number(len(self.run))
            for e in self.run:
                self.out += e
        self.run_key = None
        self.run = []

    def entry(self, rtype, d, payload):
        if d > 15:
            raise ValueError("field wider than 16 bytes")
        key = (rtype, d)
        if key != self.run_key or len(self.run) >= MAX_RUN:
            self.flush()
            self.run_key = key
        self.run.append(payload)

    def usecmap(self, name):
        self.flush()
        self.out.append((7 << 5) | 1)
        self.out += string(name)

    def data(self):
        self.flush()
        self.out[0] = self.kind
        return bytes(self.out)


def write_cid_sections(w, data):
    for sec in sections(data, b"begincidchar", b"endcidchar"):
        toks = [m.group(0) for m in tokens(sec)]
        for i in range(0, len(toks) - 1, 2):
            code = hex_bytes(toks[i][1:-1])
            cid = int(toks[i + 1])
            d = len(code) - 1
            w.entry(2, d, hex_number(int.from_bytes(code, "big"), d + 1) + number(cid))
    for sec in sections(data, b"begincidrange", b"endcidrange"):
        toks = [m.group(0) for m in tokens(sec)]
        for i in range(0, len(toks) - 2, 3):
            lo = hex_bytes(toks[i][1:-1])
            hi = hex_bytes(toks[i + 1][1:-1])
            cid = int(toks[i + 2])
            width = max(len(lo), len(hi))
            first = int.from_bytes(lo, "big")
            span = int.from_bytes(hi, "big") - first
            if span < 0:
                continue
            w.entry(3, width - 1, hex_number(first, width) + hex_number(span, width) + number(cid))


def bfchar(w, code, dest):
    if code > 0xFFFF or not dest:
        return
    w.entry(4, len(dest) - 1, hex_number(code, 2) + dest)


def increment(dest, k):
    # The text form's rule: the destination's last byte counts up.
    last = (dest[-1] + k) & 0xFF
    return dest[:-1] + bytes([last])


def write_bf_sections(w, data):
    for sec in sections(data, b"beginbfchar", b"endbfchar"):
        toks = [m.group(0) for m in tokens(sec)]
        for i in range(0, len(toks) - 1, 2):
            if not toks[i].startswith(b"<") or not toks[i + 1].startswith(b"<"):
                continue
            bfchar(w, int.from_bytes(hex_bytes(toks[i][1:-1]), "big"), hex_bytes(toks[i + 1][1:-1]))
    for sec in sections(data, b"beginbfrange", b"endbfrange"):
        toks = [m.group(0) for m in tokens(sec)]
        i = 0
        while i + 2 < len(toks):
            first = int.from_bytes(hex_bytes(toks[i][1:-1]), "big")
            last = int.from_bytes(hex_bytes(toks[i + 1][1:-1]), "big")
            if toks[i + 2] == b"[":
                j = i + 3
                code = first
                while j < len(toks) and toks[j] != b"]":
                    bfchar(w, code, hex_bytes(toks[j][1:-1]))
                    code += 1
                    j += 1
                i = j + 1
                continue
            dest = hex_bytes(toks[i + 2][1:-1])
            i += 3
            if last < first or last > 0xFFFF:
                continue
            if len(dest) == 2 and not 0xD800 <= int.from_bytes(dest, "big") <= 0xDFFF and \
                    int.from_bytes(dest, "big") + (last - first) <= 0xFFFF:
                w.entry(5, 1, hex_number(first, 2) + hex_number(last - first, 2) + dest)
            else:
                for k in range(last - first + 1):
                    bfchar(w, first + k, increment(dest, k))


def convert(text):
    text = re.sub(rb"%[^\r\n]*", b"", text)
    w = Writer()
    m = re.search(rb"/([^\s/]+)\s+usecmap", text)
    # A file is read either as a CID map or as a Unicode map, and the two readers lay out
    # each other's records differently: a CID map keeps only its cid records (the bf
    # sections of the "-H-CID" maps name base-font codes, not text).
    if b"begincidchar" in text or b"begincidrange" in text:
        w.kind = 1
        write_cid_sections(w, text)
    elif b"beginbfchar" in text or b"beginbfrange" in text:
        w.kind = 2
        write_bf_sections(w, text)
    if m:
        w.usecmap(m.group(1).decode("utf-8"))
    return w.data()


def main(argv):
    if len(argv) == 2:
        source, output = DEFAULT_SOURCE, argv[1]
    elif len(argv) == 3:
        source, output = argv[1], argv[2]
    else:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(output, exist_ok=True)
    if not os.path.isdir(source):
        # The library still builds; it then decodes without predefined CMaps.
        sys.stderr.write(f"warning: no CMap folder at {source} (install poppler-data); {output} left empty\n")
        return 0
    count = 0
    # CMaps sit in one folder per collection; a few (Identity-H, ...) at the top.
    paths = []
    for entry in sorted(os.listdir(source)):
        folder = os.path.join(source, entry)
        if os.path.isdir(folder):
            paths += [(n, os.path.join(folder, n)) for n in sorted(os.listdir(folder))]
        else:
            paths.append((entry, folder))
    for name, path in paths:
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            text = f.read()
        if b"begincmap" not in text:
            continue
        data = convert(text)
        tmp = os.path.join(output, name + ".bcmap.tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(output, name + ".bcmap"))
        count += 1
    print(f"{count} binary CMaps written to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

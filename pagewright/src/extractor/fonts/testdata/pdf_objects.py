"""The numbered objects of a PDF written by hand, and the file they make (cross-reference table
and trailer). Shared by the fixture scripts beside it; development only."""
import zlib


class PdfObjects:
    def __init__(self):
        self.objects = []

    def add(self, body):
        """Adds an object (None to be set later) and gives its number."""
        self.objects.append(body)
        return len(self.objects)

    def set(self, number, body):
        self.objects[number - 1] = body

    def stream(self, data, extra=b""):
        data = zlib.compress(data)
        return self.add(b"<< /Length %d /Filter /FlateDecode%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream")

    def pages(self, pages, catalog, kids):
        self.set(catalog, b"<< /Type /Catalog /Pages %d 0 R >>" % pages)
        self.set(pages, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids)))

    def write(self, path, catalog):
        out = bytearray(b"%PDF-1.4\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, catalog, xref)
        with open(path, "wb") as f:
            f.write(out)

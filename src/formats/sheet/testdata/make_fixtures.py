#!/usr/bin/python3
"""Writes the workbook fixtures of the sheet reader tests.

Run from this folder: /usr/bin/python3 make_fixtures.py. Needs python3-openpyxl; with LibreOffice
(soffice) on the PATH it also saves the workbook as .xls and writes LibreOffice's own
"as shown" CSV of each sheet next to it, to cross-check formatted values by eye. The
expected Markdown files are written by hand from those CSV files and checked in.
"""

import datetime
import os
import shutil
import subprocess
import tempfile

import openpyxl
from openpyxl.styles import numbers


def numbers_sheet(ws):
    rows = [
        ("Format", "Value"),
        ("0.00", 3.14159),
        ("#,##0", 1234567.891),
        ("0%", 0.256),
        ("0.00E+00", 12345),
        ("# ?/?", 2.5),
        ("0.00;(0.00)", -2.5),
        ('#,##0.00 "元"', 1234.5),
        ("General", 0.1 + 0.2),
        ("@", "text stays"),
        ("yyyy-mm-dd", datetime.date(2023, 3, 15)),
        ("yyyy-mm-dd hh:mm:ss", datetime.datetime(2023, 3, 15, 6, 0, 0)),
        ("[h]:mm:ss", datetime.timedelta(hours=36)),
        ("h:mm AM/PM", datetime.time(13, 30)),
    ]
    for r, (code, value) in enumerate(rows, start=1):
        ws.cell(row=r, column=1, value=code)
        cell = ws.cell(row=r, column=2, value=value)
        if r > 1:
            cell.number_format = code


def layout_sheet(ws):
    ws["A1"] = "Region"
    ws["B1"] = "Q1"
    ws["C1"] = "Q2"
    ws["A2"] = "North"
    ws["B2"] = 10
    ws["C2"] = 12
    ws["A3"] = "Hidden row"
    ws["B3"] = 99
    ws["A4"] = "South"
    ws["B4"] = 7
    ws["C4"] = 8
    ws["D1"] = "secret column"
    ws["A5"] = "Merged total"
    ws["B5"] = True
    ws.merge_cells("A5:C5")
    ws.row_dimensions[3].hidden = True
    ws.column_dimensions["D"].hidden = True


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    wb = openpyxl.Workbook()
    numbers_sheet(wb.active)
    wb.active.title = "Numbers"
    layout_sheet(wb.create_sheet("Layout"))
    hidden = wb.create_sheet("Hidden")
    hidden["A1"] = "never shown"
    hidden.sheet_state = "hidden"
    target = os.path.join(here, "workbook.xlsx")
    wb.save(target)

    # A date in the 1904 system, with built-in date id 14 and an East Asian date id.
    wb1904 = openpyxl.Workbook()
    wb1904.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb1904.active
    ws["A1"] = "Serial"
    ws["B1"] = "Shown"
    ws["A2"] = 45000
    ws["B2"] = 45000
    ws["B2"].number_format = numbers.BUILTIN_FORMATS[14]
    wb1904.save(os.path.join(here, "dates1904.xlsx"))

    if shutil.which("soffice"):
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["soffice", "--headless", "--convert-to", "xls", "--outdir", here, target],
                           check=True, env={**os.environ, "HOME": tmp})
            # One CSV per sheet, formatted as shown.
            subprocess.run(["soffice", "--headless", "--convert-to",
                            'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1',
                            "--outdir", tmp, target], check=True, env={**os.environ, "HOME": tmp})
            for name in sorted(os.listdir(tmp)):
                if name.endswith(".csv"):
                    shutil.copy(os.path.join(tmp, name), os.path.join(here, "libreoffice-" + name))


if __name__ == "__main__":
    main()

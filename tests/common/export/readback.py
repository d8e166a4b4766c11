#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads a file written by the exporters with another program's reader and
prints what it found as JSON, so the tests compare with what a spreadsheet
or database program would see rather than with what the writer meant."""
import csv
import datetime
import hashlib
import json
import re
import sqlite3
import sys
import zipfile
from html.parser import HTMLParser


def typed(value):
    if value is None:
        return ["null", None]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, int):
        return ["int", value]
    if isinstance(value, float):
        return ["float", value]
    if isinstance(value, datetime.datetime):
        return ["datetime", value.isoformat()]
    if isinstance(value, datetime.date):
        return ["date", value.isoformat()]
    if isinstance(value, datetime.time):
        return ["time", value.isoformat()]
    return ["str", str(value)]


def read_csv(path):
    raw = open(path, "rb").read()
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    return {"bom": raw.startswith(b"\xef\xbb\xbf"), "crlf": b"\r\n" in raw, "rows": rows}


class Cells(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cell, self.charset = [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == "meta":
            self.charset = dict(attrs).get("charset", self.charset)
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def read_html(path):
    p = Cells()
    p.feed(open(path, encoding="utf-8").read())
    return {"charset": p.charset, "rows": p.rows}


def read_rtf(path):
    text = open(path, encoding="ascii").read()
    rows = []
    for chunk in text.split("\\row")[:-1]:
        cells = []
        for cell in re.split(r"\\cell(?![a-z])", chunk)[:-1]:
            if "\\intbl" in cell:
                cell = cell[cell.rfind("\\intbl") + 6:]
                cell = cell[1:] if cell.startswith(" ") else cell
            out, i = "", 0
            while i < len(cell):
                c = cell[i]
                if c == "\\":
                    m = re.match(r"\\u(-?\d+)\?", cell[i:])
                    if m:
                        n = int(m.group(1))
                        out += chr(n + 65536 if n < 0 else n)
                        i += len(m.group(0))
                        continue
                    if cell[i + 1] in "\\{}":
                        out += cell[i + 1]
                        i += 2
                        continue
                    m = re.match(r"\\([a-z]+)(-?\d+)? ?", cell[i:])
                    if m.group(1) == "line":
                        out += "\n"
                    i += len(m.group(0))
                    continue
                if c not in "\r\n{}":
                    out += c
                i += 1
            cells.append(out)
        rows.append(cells)
    return {"rows": rows}


def excel_text(value):
    """Text as a spreadsheet program shows it: openpyxl leaves the _xHHHH_
    escapes (characters XML cannot hold) as they are written."""
    if isinstance(value, str):
        return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)
    return value


def read_xlsx(path, sheet=None):
    import openpyxl
    book = openpyxl.load_workbook(path)
    ws = book[sheet] if sheet else book.worksheets[0]
    rows = [[typed(excel_text(c.value)) for c in row] for row in ws.iter_rows()]
    return {"sheets": book.sheetnames, "rows": rows}


def xlsx_ends(path):
    """Each sheet's number of rows, its first two rows and its last, as the
    texts of their cells, for workbooks too long to load whole: only the
    workbook's list of sheets and those rows of each sheet are parsed."""
    from xml.etree import ElementTree
    main = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    rel = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
    with zipfile.ZipFile(path) as z:
        targets = {r.get("Id"): r.get("Target")
                   for r in ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))}
        sheets = []
        for sheet in ElementTree.fromstring(z.read("xl/workbook.xml")).iter(main + "sheet"):
            target = targets[sheet.get(rel + "id")]
            part = target.lstrip("/") if target.startswith("/") else "xl/" + target
            xml = z.read(part).decode("utf-8")
            starts = [m.start() for m in re.finditer(r"<row\b", xml)]

            def texts(at):
                row = ElementTree.fromstring(xml[at:xml.index("</row>", at) + 6])
                return [e.text or "" for e in row.iter() if e.tag in ("v", "t")]

            sheets.append({"name": sheet.get("name"), "rows": len(starts),
                           "head": [texts(at) for at in starts[:2]],
                           "last": texts(starts[-1]) if starts else None})
    return {"sheets": sheets}


def read_dbf(path):
    import dbfread
    table = dbfread.DBF(path, load=True)
    return {
        "encoding": table.encoding,
        "version": table.header.dbversion,
        "fields": [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
        "rows": [[typed(v) for v in r.values()] for r in table.records],
    }


def read_sqlite(path, table):
    db = sqlite3.connect(path)
    cols = [[r[1], r[2]] for r in db.execute('PRAGMA table_info("%s")' % table.replace('"', '""'))]
    rows = [[typed(v) for v in r] for r in db.execute('SELECT * FROM "%s"' % table.replace('"', '""'))]
    tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")]
    return {"tables": tables, "columns": cols, "rows": rows}


def zip_parts(path):
    with zipfile.ZipFile(path) as z:
        return {n: hashlib.sha256(z.read(n)).hexdigest() for n in z.namelist()}


def make_book(path):
    """A workbook as a spreadsheet program leaves it: two sheets, a formula,
    a style of its own."""
    import openpyxl
    from openpyxl.styles import Font
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Отчет"
    ws["A1"] = "Итого"
    ws["A1"].font = Font(italic=True, color="FF0000")
    ws["B1"] = 2
    ws["B2"] = 3
    ws["B3"] = "=SUM(B1:B2)"
    other = book.create_sheet("Данные")
    other["A1"] = "x"
    book.save(path)
    return {}


if __name__ == "__main__":
    kind, args = sys.argv[1], sys.argv[2:]
    reader = {"csv": read_csv, "html": read_html, "rtf": read_rtf, "xlsx": read_xlsx,
              "xlsxends": xlsx_ends, "dbf": read_dbf, "sqlite": read_sqlite,
              "zipparts": zip_parts, "makebook": make_book}[kind]
    json.dump(reader(*args), sys.stdout, ensure_ascii=False)

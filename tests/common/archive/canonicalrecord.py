#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Recomputes the record hash of an issued protocol from an SQLite archive,
following common/report/README.md and nothing of the programs' code:
canonicalrecord.py ARCHIVE NUMBER prints the SHA-256 hex."""
import decimal
import hashlib
import json
import sqlite3
import sys


def shortest(x):
    """The shortest text that reads back as x: fixed or scientific,
    whichever is shorter, fixed on a tie (C++ std::to_chars)."""
    if x != x:
        return "NaN"
    if x in (float("inf"), float("-inf")):
        return "Infinity" if x > 0 else "-Infinity"
    sign, digits, exp = decimal.Decimal(repr(x)).as_tuple()
    s = "".join(map(str, digits)).lstrip("0")
    minus = "-" if sign else ""
    if not s:
        return minus + "0"
    while s.endswith("0"):
        s = s[:-1]
        exp += 1
    n = len(s)
    e = exp + n - 1
    if exp >= 0:
        fixed = s + "0" * exp
    elif -exp < n:
        fixed = s[: n + exp] + "." + s[n + exp:]
    else:
        fixed = "0." + "0" * (-exp - n) + s
    sci = s[0] + ("." + s[1:] if n > 1 else "") + "e" + ("-" if e < 0 else "+") + "%02d" % abs(e)
    return minus + (fixed if len(fixed) <= len(sci) else sci)


def value(v, kind):
    if v is None:
        return "null"
    if kind == "double":
        return shortest(float(v))
    if kind == "int":
        return str(int(v))
    if kind == "bool":
        return "true" if v else "false"
    return json.dumps(str(v), ensure_ascii=False)


def obj(members):
    return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + members[k]
                          for k in sorted(members)) + "}"


def kind_of(declared):
    declared = declared.upper()
    if declared.startswith(("REAL", "DOUBLE")):
        return "double"
    if declared.startswith("BOOLEAN"):
        return "bool"
    if declared.startswith(("INTEGER", "SMALLINT")):
        return "int"
    return "text"


def main(path, number):
    db = sqlite3.connect(path)
    (key,) = db.execute('SELECT "PIndex" FROM "TProtocol" WHERE "PNumber" = ?', (number,)).fetchone()
    seats = [r[0] for r in db.execute(
        'SELECT "PPointerPosition" FROM "TProtocolSeat" WHERE "PSecIndex" = ?', (key,))]
    columns = [(r[1], kind_of(r[2])) for r in db.execute('PRAGMA table_info("TResult")')
               if r[1] not in ("PIndex", "PSecIndex")]
    marks = ",".join("?" * len(seats))
    rows = db.execute(
        'SELECT c."PIndex", m."PIndex", CAST(m."PDate" AS TEXT), m."PPointerTip", t."PTip", '
        't."PIdentificator", m."PPointerTest", p."PNameTable", c."PPositionCh", c."PNumber", '
        'c."PTotal" FROM "TPositionCH" c JOIN "TMeasure" m ON m."PIndex" = c."PSecIndex" '
        'LEFT JOIN "TTip" t ON t."PIndex" = m."PPointerTip" LEFT JOIN "TTest" p ON '
        'p."PIndex" = m."PPointerTest" WHERE c."PIndex" IN (%s) '
        'ORDER BY m."PIndex", c."PPositionCh", c."PIndex"' % marks, seats).fetchall()
    out = []
    for r in rows:
        names = ["seat", "run", "PDate", "PPointerTip", "PTip", "PIdentificator",
                 "PPointerTest", "PNameTable", "PPositionCh", "PNumber", "PTotal"]
        kinds = ["int", "int", "text", "int", "text", "text", "int", "text", "int", "text", "int"]
        members = {n: value(v, k) for n, v, k in zip(names, r, kinds)}
        results = db.execute('SELECT %s FROM "TResult" WHERE "PSecIndex" = ? ORDER BY '
                             '"PPointNumber", "PIndex"' % ", ".join('"%s"' % c for c, _ in columns),
                             (r[0],)).fetchall()
        members["results"] = "[" + ",".join(
            obj({c: value(v, k) for (c, k), v in zip(columns, res)}) for res in results) + "]"
        out.append(obj(members))
    record = '{"seats":[' + ",".join(out) + "]}"
    print(hashlib.sha256(record.encode("utf-8")).hexdigest())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

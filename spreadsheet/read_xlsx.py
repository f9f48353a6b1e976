#!/usr/bin/python3
"""Prints what openpyxl reads from an .xlsx file, as JSON: per sheet its
cells (value, cached value of a formula, font, fill, borders, alignment),
column widths and row heights. Used by the tests to check the files the
spreadsheet application writes through a reader of its own."""
import json
import sys

import openpyxl


def colour(c):
    if c is None or c.type != "rgb" or c.rgb in (None, "00000000"):
        return None
    return c.rgb[-6:]


def main(path):
    book = openpyxl.load_workbook(path)
    cached = openpyxl.load_workbook(path, data_only=True)
    out = {"sheets": [], "active": book.active.title}
    for ws in book.worksheets:
        wc = cached[ws.title]
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                f, fill, b, a = c.font, c.fill, c.border, c.alignment
                entry = {}
                if c.value is not None:
                    if c.data_type == "f":
                        entry["formula"] = c.value
                        entry["cached"] = wc[c.coordinate].value
                    else:
                        entry["value"] = c.value
                entry["font"] = [f.name, f.sz, bool(f.b), colour(f.color)]
                if fill.fill_type:
                    entry["fill"] = [fill.fill_type, colour(fill.fgColor)]
                edges = {k: getattr(b, k).style for k in ("left", "top", "bottom", "right") if getattr(b, k).style}
                if edges:
                    entry["border"] = edges
                align = {k: v for k, v in (("h", a.horizontal), ("v", a.vertical), ("wrap", a.wrap_text),
                                           ("rotation", a.text_rotation), ("reading", a.readingOrder)) if v}
                if align:
                    entry["align"] = align
                if c.value is None and "fill" not in entry and "border" not in entry:
                    continue
                cells[c.coordinate] = entry
        widths = {k: round(d.width, 2) for k, d in ws.column_dimensions.items() if d.customWidth}
        heights = {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None}
        out["sheets"].append({"name": ws.title, "cells": cells, "widths": widths, "heights": heights})
    json.dump(out, sys.stdout, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1])

"""Describes a workbook as JSON for the tests: sheets, cells with their look, column widths,
row heights and the pictures of every drawing. Run with Debian's python3 (openpyxl)."""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl


def colour(c):
    if c is None or c.type != "rgb":
        return None
    return c.rgb


def cell_info(cell):
    f = cell.font
    fill = cell.fill
    return {
        "value": cell.value,
        "type": cell.data_type,
        "bold": bool(f.b),
        "italic": bool(f.i),
        "size": f.sz,
        "colour": colour(f.color),
        "fill": colour(fill.fgColor) if fill.fill_type == "solid" else None,
        "border": [cell.border.left.style, cell.border.right.style, cell.border.top.style,
                   cell.border.bottom.style],
        "horizontal": cell.alignment.horizontal,
        "vertical": cell.alignment.vertical,
    }


def pictures(path):
    ns = {
        "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
        "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    }
    out = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if not re.match(r"xl/drawings/drawing\d+\.xml$", name):
                continue
            root = ET.fromstring(z.read(name))
            for anchor in list(root):
                frm = anchor.find("xdr:from", ns)
                pic = anchor.find("xdr:pic", ns)
                if frm is None or pic is None:
                    continue
                ext = pic.find("xdr:spPr/a:xfrm/a:ext", ns)
                nv = pic.find("xdr:nvPicPr/xdr:cNvPr", ns)
                out.append({
                    "drawing": name,
                    "col": int(frm.find("xdr:col", ns).text),
                    "row": int(frm.find("xdr:row", ns).text),
                    "cx": int(ext.get("cx")),
                    "cy": int(ext.get("cy")),
                    "descr": nv.get("descr"),
                })
    return out


def main(path):
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        sheets.append({
            "name": ws.title,
            "cells": {c.coordinate: cell_info(c) for c in ws._cells.values()},
            "widths": {k: v.width for k, v in ws.column_dimensions.items() if v.width},
            "heights": {str(k): v.height for k, v in ws.row_dimensions.items()
                        if v.height is not None},
        })
    json.dump({"sheets": sheets, "pictures": pictures(path)}, sys.stdout, ensure_ascii=False,
              default=str)


main(sys.argv[1])

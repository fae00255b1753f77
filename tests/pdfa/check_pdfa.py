#!/usr/bin/env python3
"""Checks the PDF/A-2b rules that apply to image-only files.

Usage: check_pdfa.py FILE.pdf...   Prints one line per broken rule and exits
1 when any file breaks one. Covered: the file header and binary comment, the
trailer (/ID, no /Encrypt), stream keywords, XMP identification (part 2,
conformance B) and its agreement with the Info dictionary, the output intent
and its ICC profile, filters, image colour spaces against the output intent,
the profiles of /ICCBased image colour spaces, /Interpolate, Info texts
that XMP can carry unchanged (no CR, no character XML 1.0 forbids), page
boundaries of 3 to 14,400 units. Not covered:
fonts, annotations, actions, forms, optional content, embedded files (such
files are not written by an image converter).
"""
import re
import sys
import xml.etree.ElementTree as ET

import pikepdf

NS = {
    "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
    "dc": "http://purl.org/dc/elements/1.1/",
    "xmp": "http://ns.adobe.com/xap/1.0/",
    "pdf": "http://ns.adobe.com/pdf/1.3/",
    "pdfaid": "http://www.aiim.org/pdfa/ns/id/",
}
FORBIDDEN_FILTERS = {"/LZWDecode", "/Crypt"}
PAGE_BOXES = ("/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox")
MIN_PAGE_SIDE, MAX_PAGE_SIDE = 3, 14400
# Characters XML 1.0 does not allow: C0 controls but tab, LF and CR; lone
# surrogates; U+FFFE and U+FFFF.
XML_FORBIDDEN = re.compile(r"[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


def check_bytes(raw, problems):
    if not re.match(rb"%PDF-1\.[0-7](\r\n|\r|\n)", raw):
        problems.append("header: not %PDF-1.n followed by one end of line")
    second = re.match(rb"%PDF-1\.[0-7](?:\r\n|\r|\n)%([^\r\n]*)", raw)
    if not second or sum(1 for b in second.group(1)[:4] if b > 127) < 4 or len(second.group(1)) < 4:
        problems.append("header: no comment of four bytes above 127 on the second line")
    for m in re.finditer(rb"stream(\r\n|\n|\r)?", raw):
        before = raw[max(0, m.start() - 3):m.start()]
        if before.endswith(b"end"):
            eol = raw[m.start() - 4:m.start() - 3]
            if eol not in (b"\r", b"\n"):
                problems.append("endstream not preceded by an end of line")
            continue
        if m.group(1) not in (b"\r\n", b"\n"):
            problems.append("stream keyword not followed by CRLF or LF")


def pdf_date_to_xmp(date):
    m = re.match(r"D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(Z|[+-]\d{2}'?\d{2}'?)?", date)
    if not m:
        return None
    y, mo, d, h, mi, s, tz = m.groups()
    text = f"{y}-{mo or '01'}-{d or '01'}T{h or '00'}:{mi or '00'}:{s or '00'}"
    if tz in (None, "Z"):
        return text + "Z"
    return text + tz[:3] + ":" + tz.replace("'", "")[3:5]


def xmp_values(xml_bytes, problems):
    try:
        root = ET.fromstring(xml_bytes)
    except ET.ParseError as e:
        problems.append(f"XMP: not well-formed XML ({e})")
        return {}
    values = {}
    for desc in root.iter(f"{{{NS['rdf']}}}Description"):
        for child in desc:
            items = [li.text or "" for li in child.iter(f"{{{NS['rdf']}}}li")]
            values[child.tag] = items[0] if len(items) == 1 else (items if items else (child.text or ""))
        for key, value in desc.attrib.items():
            values[key] = value
    return values


def check_metadata(pdf, problems):
    meta = pdf.Root.get("/Metadata")
    if meta is None:
        problems.append("catalog: no /Metadata")
        return
    if meta.get("/Type") != "/Metadata" or meta.get("/Subtype") != "/XML":
        problems.append("metadata: not /Type /Metadata /Subtype /XML")
    values = xmp_values(meta.read_bytes(), problems)
    tag = lambda ns, name: f"{{{NS[ns]}}}{name}"
    if values.get(tag("pdfaid", "part")) != "2":
        problems.append("XMP: pdfaid:part is not 2")
    if values.get(tag("pdfaid", "conformance")) != "B":
        problems.append("XMP: pdfaid:conformance is not B")
    info = pdf.trailer.get("/Info")
    info = {} if info is None else {str(k): str(v) for k, v in info.items()}
    pairs = [("/Title", tag("dc", "title")), ("/Author", tag("dc", "creator")),
             ("/Subject", tag("dc", "description")), ("/Keywords", tag("pdf", "Keywords")),
             ("/Producer", tag("pdf", "Producer")), ("/Creator", tag("xmp", "CreatorTool"))]
    for key, xmp_key in pairs:
        text = info.get(key, "")
        if "\r" in text:
            problems.append(f"Info {key}: a carriage return, which XMP reads as a line feed")
        bad = XML_FORBIDDEN.search(text)
        if bad:
            problems.append(f"Info {key}: U+{ord(bad.group()):04X}, which XML 1.0 cannot carry")
        if key in info and values.get(xmp_key) != info[key]:
            problems.append(f"XMP disagrees with Info {key}: {values.get(xmp_key)!r} vs {info[key]!r}")
    for key, xmp_key in [("/CreationDate", tag("xmp", "CreateDate")), ("/ModDate", tag("xmp", "ModifyDate"))]:
        if key in info and pdf_date_to_xmp(info[key]) != values.get(xmp_key):
            problems.append(f"XMP disagrees with Info {key}: {values.get(xmp_key)!r} vs {info[key]!r}")


def check_output_intent(pdf, problems):
    intents = [i for i in pdf.Root.get("/OutputIntents", []) if i.get("/S") == "/GTS_PDFA1"]
    if len(intents) != 1:
        problems.append("catalog: not exactly one /GTS_PDFA1 output intent")
        return None
    profile = intents[0].get("/DestOutputProfile")
    if profile is None:
        problems.append("output intent: no /DestOutputProfile")
        return None
    data = profile.read_bytes()
    space = data[16:20].decode("latin-1")
    version = data[8]
    if space not in ("RGB ", "CMYK", "GRAY"):
        problems.append(f"output profile: colour space {space!r}")
    if version > 4:
        problems.append(f"output profile: ICC version {version}")
    if int(profile.get("/N", 0)) != {"RGB ": 3, "CMYK": 4, "GRAY": 1}.get(space, 0):
        problems.append("output profile: /N does not match the profile")
    return space


ICC_COMPONENTS = {"GRAY": 1, "RGB ": 3, "CMYK": 4}


def check_icc_based(obj, cs, problems):
    """An embedded profile: an ICC header of version 4 at most, /N its components."""
    data = cs[1].read_bytes()
    if len(data) < 128 or data[36:40] != b"acsp":
        problems.append(f"image {obj.objgen}: ICCBased stream is no ICC profile")
        return
    if data[8] > 4:
        problems.append(f"image {obj.objgen}: ICC profile version {data[8]}")
    space = data[16:20].decode("latin-1")
    if int(cs[1].get("/N", 0)) != ICC_COMPONENTS.get(space, -1):
        problems.append(f"image {obj.objgen}: ICCBased /N does not match the profile's {space!r}")


def colour_space_name(cs):
    if isinstance(cs, pikepdf.Array):
        return str(cs[0])
    return str(cs)


def check_objects(pdf, intent_space, problems):
    for obj in pdf.objects:
        if not isinstance(obj, pikepdf.Stream) and not isinstance(obj, pikepdf.Dictionary):
            continue
        filters = obj.get("/Filter")
        if filters is None:
            names = []
        elif isinstance(filters, pikepdf.Array):
            names = [str(f) for f in filters]
        else:
            names = [str(filters)]
        for f in names:
            if f in FORBIDDEN_FILTERS:
                problems.append(f"object {obj.objgen}: filter {f}")
        if isinstance(obj, pikepdf.Stream) and "/F" in obj:
            problems.append(f"object {obj.objgen}: external stream data")
        if obj.get("/Subtype") != "/Image":
            continue
        if bool(obj.get("/Interpolate", False)):
            problems.append(f"image {obj.objgen}: /Interpolate true")
        cs = obj.get("/ColorSpace")
        if cs is None:
            if bool(obj.get("/ImageMask", False)) or "/JPXDecode" in names:
                continue
            problems.append(f"image {obj.objgen}: no colour space")
            continue
        base = colour_space_name(cs)
        if base == "/Indexed":
            cs = cs[1]
            base = colour_space_name(cs)
        if base == "/ICCBased":
            check_icc_based(obj, cs, problems)
        if base == "/DeviceRGB" and intent_space != "RGB ":
            problems.append(f"image {obj.objgen}: DeviceRGB without an RGB output intent")
        if base == "/DeviceCMYK" and intent_space != "CMYK":
            problems.append(f"image {obj.objgen}: DeviceCMYK without a CMYK output intent")
        if base == "/DeviceGray" and intent_space is None:
            problems.append(f"image {obj.objgen}: DeviceGray without an output intent")


def check_pages(pdf, problems):
    for number, page in enumerate(pdf.pages, 1):
        for box in PAGE_BOXES:
            value = page.mediabox if box == "/MediaBox" else page.obj.get(box)
            if value is None:
                continue
            x0, y0, x1, y1 = (float(v) for v in value)
            for side, size in (("width", abs(x1 - x0)), ("height", abs(y1 - y0))):
                if not MIN_PAGE_SIDE <= size <= MAX_PAGE_SIDE:
                    problems.append(f"page {number}: {box} {side} {size:g} outside {MIN_PAGE_SIDE} to {MAX_PAGE_SIDE}")


def check(path):
    problems = []
    with open(path, "rb") as f:
        raw = f.read()
    check_bytes(raw, problems)
    with pikepdf.open(path) as pdf:
        if "/Encrypt" in pdf.trailer:
            problems.append("trailer: /Encrypt")
        ident = pdf.trailer.get("/ID")
        if ident is None or len(ident) != 2:
            problems.append("trailer: no /ID of two strings")
        check_metadata(pdf, problems)
        space = check_output_intent(pdf, problems)
        check_objects(pdf, space, problems)
        check_pages(pdf, problems)
    return problems


def main(paths):
    failed = False
    for path in paths:
        for problem in check(path):
            print(f"{path}: {problem}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Bilevel pages in the compact profile: JBIG2 where smaller against G4 only.

    bench/bilevel_sizes.py CONVERTER [BENCH_CORPUS] [SHARED_CORPUS]

Converts each bilevel set of the benchmark corpus (fax-g4, fax-g3, fax-rle,
tall-g4) and the bilevel files of the shared corpus (one bit, one sample,
not broken) with the compact profile twice: as it is (--bilevel auto) and
with --bilevel g4 (every bilevel page G4, as before JBIG2), and with
tiff2pdf and img2pdf where installed. Prints a markdown table: the image
objects' bytes of both runs (each page's image XObject, dictionary and
stream), their ratio, the largest ratio of a single page, how many pages
came out as JBIG2, and every tool's file bytes.
"""
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

OBJECT = re.compile(rb"(\d+) 0 obj\r(.*?)endobj\r", re.S)


def image_objects(pdf):
    """The bytes of each image XObject in the order written (one a page in
    the compact profile), and whether it is JBIG2."""
    data = open(pdf, "rb").read()
    images = []
    for m in OBJECT.finditer(data):
        body = m.group(2)
        head = body.split(b"stream\r", 1)[0]
        if b"/Subtype /Image" in head:
            images.append((m.end() - m.start(), b"/JBIG2Decode" in head))
    return images


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600).returncode == 0


def size_of(path):
    return os.path.getsize(path) if os.path.exists(path) else None


def measure(name, tiffs, converter, work):
    row = {"set": name, "files": len(tiffs), "pages": 0, "g4": 0, "auto": 0, "jbig2": 0, "worst": 0.0,
           "file_g4": 0, "file_auto": 0}
    # Each peer: its bytes and ours on the files it converted, and how many it refused.
    peers = {p: {"bytes": 0, "ours": 0, "refused": 0} for p in ("tiff2pdf", "img2pdf") if shutil.which(p)}
    for i, tiff in enumerate(tiffs):
        out = {k: os.path.join(work, f"{k}-{i}.pdf") for k in ("auto", "g4", "tiff2pdf", "img2pdf")}
        for f in out.values():
            if os.path.exists(f):
                os.remove(f)
        ok_auto = run([converter, "--join", out["auto"], tiff])
        ok_g4 = run([converter, "--bilevel", "g4", "--join", out["g4"], tiff])
        if not (ok_auto and ok_g4):
            row["files"] -= 1
            continue
        a, g = image_objects(out["auto"]), image_objects(out["g4"])
        if len(a) != len(g):
            raise SystemExit(f"{tiff}: {len(a)} images against {len(g)}")
        row["pages"] += len(a)
        row["auto"] += sum(s for s, _ in a)
        row["g4"] += sum(s for s, _ in g)
        row["jbig2"] += sum(1 for _, j in a if j)
        row["worst"] = max([row["worst"]] + [sa / sg for (sa, _), (sg, _) in zip(a, g)])
        row["file_auto"] += size_of(out["auto"])
        row["file_g4"] += size_of(out["g4"])
        commands = {"tiff2pdf": ["tiff2pdf", "-o", out["tiff2pdf"], tiff], "img2pdf": ["img2pdf", "-o", out["img2pdf"], tiff]}
        for peer, total in peers.items():
            if run(commands[peer]) and size_of(out[peer]):
                total["bytes"] += size_of(out[peer])
                total["ours"] += size_of(out["auto"])
            else:
                total["refused"] += 1
    row["peers"] = peers
    return row


def peer_text(total):
    if total is None:
        return "not installed"
    text = f"{total['bytes']:,}"
    if total["refused"]:
        text += f" ({total['refused']} refused; ours {total['ours']:,} on the rest)"
    return text


def shared_bilevel(corpus):
    catalog = os.path.join(corpus, "CATALOG.tsv")
    if not os.path.exists(catalog):
        return []
    files = []
    with open(catalog, newline="") as f:
        for r in csv.DictReader(f, delimiter="\t"):
            if r["bps"] == "1" and r["spp"] == "1" and r["broken"] == "no":
                files.append(os.path.join(corpus, r["source"], r["relpath"]))
    return files


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    converter = os.path.abspath(sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    bench = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "build", "bench-corpus")
    shared = sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "..", "..", "shared", "corpus")
    sets = [(n, [os.path.join(bench, n + ".tif")]) for n in ("fax-g4", "fax-g3", "fax-rle", "tall-g4")]
    sets = [(n, t) for n, t in sets if os.path.exists(t[0])]
    sets.append(("shared corpus, bilevel files", shared_bilevel(shared)))
    print("| Set | Files | Pages | JBIG2 pages | G4 only: image bytes | Now: image bytes | Now / G4 | Largest page ratio "
          "| G4 only: PDF bytes | Now: PDF bytes | tiff2pdf | img2pdf |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    total = {"g4": 0, "auto": 0}
    with tempfile.TemporaryDirectory() as work:
        for name, tiffs in sets:
            r = measure(name, tiffs, converter, work)
            total["g4"] += r["g4"]
            total["auto"] += r["auto"]
            print(f"| {name} | {r['files']} | {r['pages']} | {r['jbig2']} | {r['g4']:,} | {r['auto']:,} | "
                  f"{r['auto'] / max(r['g4'], 1):.3f} | {r['worst']:.3f} | {r['file_g4']:,} | {r['file_auto']:,} | "
                  f"{peer_text(r['peers'].get('tiff2pdf'))} | {peer_text(r['peers'].get('img2pdf'))} |", flush=True)
    print(f"\nAll sets: image bytes {total['auto']:,} against {total['g4']:,} "
          f"({total['auto'] / max(total['g4'], 1):.3f})")


if __name__ == "__main__":
    main()

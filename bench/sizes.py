#!/usr/bin/env python3
"""Output sizes of the converter's two profiles against the peers.

    bench/sizes.py CONVERTER [CORPUS_DIR] [EXTRA_TIFF...]

Converts every readable file of the corpus catalogue (broken = no) and the
extra TIFFs with: the classic profile, the compact profile, img2pdf,
tiff2pdf and tiff2pdf -z. Sums bytes per input compression over the files
every tool converted, and prints a markdown table and the totals, plus the
conversion time of compact against classic.
"""
import collections
import csv
import os
import subprocess
import sys
import tempfile
import time


def run(cmd, out):
    try:
        if os.path.exists(out):
            os.remove(out)
        started = time.perf_counter()
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        spent = time.perf_counter() - started
        if r.returncode == 0 and os.path.exists(out) and os.path.getsize(out) > 0:
            return os.path.getsize(out), spent
    except subprocess.TimeoutExpired:
        pass
    return None, None


def compression_of(path):
    r = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if "Compression Scheme:" in line:
            return line.split(":", 1)[1].strip()
    return "unknown"


def main():
    converter = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus")
    files = []
    catalog = os.path.join(corpus, "CATALOG.tsv")
    if os.path.exists(catalog):
        with open(catalog) as f:
            for row in csv.DictReader(f, delimiter="\t"):
                if row["broken"] == "no":
                    files.append((os.path.join(corpus, row["source"], row["relpath"]), row["compression"]))
    files += [(p, compression_of(p)) for p in sys.argv[3:]]

    tools = {
        "classic": lambda i, o: [converter, "-j", "1", i, "-o", os.path.dirname(o)],
        "compact": lambda i, o: [converter, "--compact", "-j", "1", i, "-o", os.path.dirname(o)],
        "img2pdf": lambda i, o: ["img2pdf", "-o", o, i],
        "tiff2pdf": lambda i, o: ["tiff2pdf", "-o", o, i],
        "tiff2pdf -z": lambda i, o: ["tiff2pdf", "-z", "-o", o, i],
    }
    sums = collections.defaultdict(lambda: collections.Counter())
    counts = collections.Counter()
    times = collections.Counter()
    with tempfile.TemporaryDirectory() as work:
        for path, compression in files:
            sizes = {}
            spent = {}
            for name, cmd in tools.items():
                folder = os.path.join(work, name.replace(" ", "_"))
                os.makedirs(folder, exist_ok=True)
                stem = os.path.splitext(os.path.basename(path))[0]
                out = os.path.join(folder, stem + ".pdf")
                sizes[name], spent[name] = run(cmd(path, out), out)
            if any(v is None for v in sizes.values()):
                continue
            counts[compression] += 1
            sums[compression]["tiff"] += os.path.getsize(path)
            for name, size in sizes.items():
                sums[compression][name] += size
            times["classic"] += spent["classic"]
            times["compact"] += spent["compact"]
    columns = ["tiff", "classic", "compact", "img2pdf", "tiff2pdf", "tiff2pdf -z"]
    print("| Compression | Files | " + " | ".join(columns) + " | compact / best peer |")
    print("|---|---:|" + "---:|" * len(columns) + "---:|")
    total = collections.Counter()
    for compression in sorted(sums):
        row = sums[compression]
        total.update(row)
        best = min(row["img2pdf"], row["tiff2pdf -z"])
        print(f"| {compression} | {counts[compression]} | " + " | ".join(str(row[c]) for c in columns)
              + f" | {row['compact'] / best:.2f} |")
    best = min(total["img2pdf"], total["tiff2pdf -z"])
    print(f"| **all** | {sum(counts.values())} | " + " | ".join(str(total[c]) for c in columns)
          + f" | {total['compact'] / best:.2f} |")
    print()
    print(f"Conversion time over these files (one process a file): classic {times['classic']:.2f} s, "
          f"compact {times['compact']:.2f} s ({times['compact'] / max(times['classic'], 1e-9):.2f}x)")


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# The low-resolution and skewed page set: one paragraph of known text drawn
# with ImageMagick in three fonts from Debian at 96, 150, 200 and 300 dpi
# (grey, LZW) and at 300 dpi turned 1, 2 and 3 degrees (bilevel, G4). Prints
# each page's word recall (words of the text found, counted with their
# repeats) for pagevane-convert --ocr through pdftotext -raw and -layout, and
# for the tesseract command line with its defaults on the same TIFF.
# Usage: bench/ocr_poor.sh [PAGEVANE_CONVERT]
set -euo pipefail
convert_bin=${1:-build/default/cli/pagevane-convert}
out=build/bench-ocr-poor
mkdir -p "$out"
truth=$out/truth.txt
cat >"$truth" <<'TEXT'
The court granted relief to the plaintiff on the basis of its findings, and
ordered the defendant to pay the costs of the action within thirty days of
the judgment. Counsel for the company argued that the patent's nearing expiry
gave its footprint no weight in the assessment of damages under the statute.
In reply, the witness stated that he had never seen the document before the
deposition and could not say who had prepared it or when it was first filed.
TEXT
recall() {
    python3 - "$truth" "$1" <<'PY'
import sys, collections
t = collections.Counter(open(sys.argv[1]).read().split())
o = collections.Counter(open(sys.argv[2]).read().split())
print(f"{100 * sum(min(c, o[w]) for w, c in t.items()) / sum(t.values()):.1f}")
PY
}
font() { ls /usr/share/fonts/truetype/*/"$1".ttf | head -1; }
fonts=(LiberationSerif-Regular DejaVuSans LiberationSans-Regular)
for dpi in 96 150 200 300; do
    for f in "${fonts[@]}"; do
        /usr/bin/convert -density "$dpi" -units PixelsPerInch -size $((2550 * dpi / 300))x$((900 * dpi / 300)) xc:white \
            -font "$(font "$f")" -pointsize 10 -fill black -annotate +$((150 * dpi / 300))+$((150 * dpi / 300)) \
            "$(cat "$truth")" -colorspace Gray -depth 8 -compress LZW "$out/d$dpi-$f.tif"
    done
done
for deg in 1 2 3; do
    for f in "${fonts[@]:0:2}"; do
        /usr/bin/convert -density 300 -units PixelsPerInch -size 2550x900 xc:white -font "$(font "$f")" -pointsize 10 \
            -fill black -annotate +150+150 "$(cat "$truth")" -background white -rotate "$deg" +repage \
            -monochrome -compress Group4 "$out/s$deg-$f.tif"
    done
done
printf '%-32s %8s %8s %10s\n' page raw layout tesseract
for t in "$out"/*.tif; do
    n=$(basename "$t" .tif)
    "$convert_bin" --ocr -o "$out" "$t" >/dev/null
    pdftotext -raw "$out/$n.pdf" "$out/$n.raw.txt"
    pdftotext -layout "$out/$n.pdf" "$out/$n.layout.txt"
    tesseract "$t" stdout 2>/dev/null >"$out/$n.tess.txt"
    printf '%-32s %8s %8s %10s\n' "$n" "$(recall "$out/$n.raw.txt")" "$(recall "$out/$n.layout.txt")" \
        "$(recall "$out/$n.tess.txt")"
done

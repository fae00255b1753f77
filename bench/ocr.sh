#!/usr/bin/env bash
# Searchable PDFs: seconds per page, bytes added per page and word accuracy
# of pagevane-convert --ocr on 300-dpi letter pages of known text, beside
# ocrmypdf (when installed) on the same TIFF.
# Usage: bench/ocr.sh [PAGEVANE_CONVERT] [PAGES]   (default build/default's, 4)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-$here/../build/default/cli/pagevane-convert}
pages=${2:-4}
work=$here/../build/bench-ocr
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
rm -rf "$work" && mkdir -p "$work/pv" "$work/plain" "$work/omp"
cd "$work"

# Ground truth: 45 lines of 8 to 11 words a page, 11 pt, drawn at 300 dpi
# on Letter and stored as G4 fax.
python3 - "$pages" <<'PY'
import random, sys
words = ("the quick brown fox jumps over lazy dog archive letter invoice payment account customer order "
         "delivery number date please find attached regards sincerely office report meeting schedule review "
         "document scanned page searchable text converter").split()
for p in range(int(sys.argv[1])):
    random.seed(p)
    lines = [" ".join(random.choice(words) for _ in range(random.randint(8, 11))).capitalize() + "."
             for _ in range(45)]
    open(f"truth-{p}.txt", "w").write("\n".join(lines) + "\n")
PY
files=()
for ((p = 0; p < pages; ++p)); do
    convert -density 300 -units PixelsPerInch -size 2550x3300 xc:white -font "$font" -pointsize 11 -fill black \
        -annotate +150+200 "$(cat truth-$p.txt)" -monochrome -compress Group4 "page-$p.tif"
    files+=("page-$p.tif")
done
tiffcp "${files[@]}" letter.tif
cat truth-*.txt > truth.txt

timed() {  # label command...: wall seconds, peak RSS (KiB), user and system seconds into $label.time
    local label=$1; shift
    /usr/bin/time -f "%e %M %U %S" -o "$label.time" "$@" >/dev/null 2>&1
}
accuracy() {  # pdf: words of the truth found in order, in percent
    pdftotext "$1" - | python3 -c '
import difflib, re, sys
norm = lambda t: re.findall(r"[a-z]+", t.lower())
got, want = norm(sys.stdin.read()), norm(open("truth.txt").read())
m = difflib.SequenceMatcher(None, want, got, autojunk=False)
print(f"{100.0 * sum(b.size for b in m.get_matching_blocks()) / len(want):.1f}")'
}

row() {  # name label pdf: one table row
    local s rss user sys size
    read -r s rss user sys < "$2.time"
    size=$(stat -c %s "$3")
    echo "| $1 | $pages | $s | $(echo "scale=2; $s / $pages" | bc) | $(echo "scale=2; ($user + $sys) / $pages" | bc) |" \
         "$((rss / 1024)) | $size | $(((size - plain) / pages)) | $(accuracy "$3") |"
}

timed plain "$tool" --compact -o plain letter.tif
plain=$(stat -c %s plain/letter.pdf)
echo "| tool | pages | wall s | wall s/page | CPU s/page | peak RSS MiB | PDF bytes | bytes/page over no-OCR | words found % |"
echo "|---|---|---|---|---|---|---|---|---|"
timed pv "$tool" --ocr -o pv letter.tif
row "pagevane-convert --ocr" pv pv/letter.pdf
timed pvpdfa "$tool" --ocr --pdfa -o pv letter.tif
row "pagevane-convert --ocr --pdfa" pvpdfa pv/letter.pdf
if command -v ocrmypdf >/dev/null; then
    timed omp ocrmypdf --output-type pdfa --jobs 2 --image-dpi 300 letter.tif omp/letter.pdf
    row "ocrmypdf --output-type pdfa --jobs 2" omp omp/letter.pdf
fi
echo "(no-OCR compact PDF: $plain bytes; bytes/page are over it)"

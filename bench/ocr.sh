#!/usr/bin/env bash
# Searchable PDFs beside ocrmypdf, in one run on the same TIFFs: word
# accuracy per page kind, wall time at -j 2, size (against ocrmypdf's and
# against our own output without text), peak RSS at -j 1 and -j 2.
# Usage: bench/ocr.sh [PAGEVANE_CONVERT]   (default build/default's)
# Writes build/bench-ocr/results.md; the pages are drawn once into
# build/bench-ocr/pages (bench/ocr_pages.py) and kept for later runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/default/cli/pagevane-convert}")
work=$here/../build/bench-ocr
corpus=$here/../../shared/corpus/tesseract-test
mkdir -p "$work/pages"
python3 "$here/ocr_pages.py" "$work/pages"
cd "$work"
rm -rf pv plain omp mem rot && mkdir -p pv plain omp mem

# The corpus pages whose text is known (bench/ocr-truth), one TIFF each.
inputs=(pages/*.tif)
for t in "$here"/ocr-truth/*.txt; do
    name=$(basename "$t" .txt)
    [ -f "$corpus/$name.tif" ] || continue
    cp "$corpus/$name.tif" "pages/tt-$name.tif"
    cp "$t" "pages/truth/tt-$name-1.txt"
done
inputs=(pages/*.tif)

timed() {  # label command...: wall seconds, peak RSS (KiB) into $label.time
    local label=$1; shift
    /usr/bin/time -f "%e %M" -o "$label.time" "$@" >"$label.log" 2>&1
}
field() { read -r a b < "$1.time"; [ "$2" = 1 ] && echo "$a" || echo "$b"; }

# One run each, in the same minutes: ocrmypdf (which takes one input a run)
# over every TIFF, then ours over all of them at once.
timed omp bash -c 'for f in "$@"; do
    ocrmypdf --output-type pdfa --jobs 2 "$f" "omp/$(basename "$f" .tif).pdf" || echo "FAILED: $f"; done' _ "${inputs[@]}"
timed pv "$tool" --ocr --pdfa -j 2 -o pv "${inputs[@]}"
timed plain "$tool" --pdfa -j 2 -o plain "${inputs[@]}"
# The turned pages again, each tool turning them upright.
mkdir -p rot/pv rot/omp
timed rot-omp ocrmypdf --output-type pdfa --jobs 2 --rotate-pages pages/turned-g4-300.tif rot/omp/turned-g4-300.pdf
timed rot-pv "$tool" --ocr --ocr-rotate --pdfa -j 2 -o rot/pv pages/turned-g4-300.tif

# Words found: the ground truth's words that pdftotext gives for the page,
# in order (longest matching blocks), summed over a kind's pages.
python3 - "${inputs[@]}" rot/turned-g4-300.tif > accuracy.md <<'PY'
import difflib, glob, os, re, subprocess, sys
norm = lambda t: re.findall(r"\w+", t.lower())
def found(pdf, page, truth):
    if not os.path.exists(pdf):
        return 0
    got = norm(subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"],
                              capture_output=True, text=True).stdout)
    m = difflib.SequenceMatcher(None, truth, got, autojunk=False)
    return sum(b.size for b in m.get_matching_blocks())
kinds = {}
for tif in sys.argv[1:]:
    kind = os.path.basename(tif)[:-4]
    folder = os.path.dirname(tif) if tif.startswith("rot/") else ""
    label = kind + (" (--ocr-rotate / --rotate-pages)" if folder else "")
    row = kinds.setdefault(label, [0, 0, 0, 0, True])
    omp = os.path.join(folder, "omp", kind + ".pdf")
    row[4] = os.path.exists(omp)
    for t in sorted(glob.glob(f"pages/truth/{kind}-*.txt")):
        page = int(t.rsplit("-", 1)[1][:-4])
        truth = norm(open(t).read())
        row[0] += 1
        row[1] += len(truth)
        row[2] += found(os.path.join(folder, "pv", kind + ".pdf"), page, truth)
        row[3] += found(omp, page, truth)
print("| page kind | pages | words | pagevane words found % | ocrmypdf words found % |")
print("|---|---|---|---|---|")
for kind, (pages, words, pv, omp, made) in kinds.items():
    theirs = f"{100 * omp / words:.1f}" if made else "refused the input"
    print(f"| {kind} | {pages} | {words} | {100 * pv / words:.1f} | {theirs} |")
PY

# Sizes, per input and in all.
{
    echo "| input | pages | pagevane --ocr --pdfa | ocrmypdf | ratio | without --ocr | added a page |"
    echo "|---|---|---|---|---|---|---|"
    tp=0 to=0 tn=0 tpages=0
    for f in "${inputs[@]}"; do
        n=$(basename "$f" .tif)
        pages=$(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory')
        p=$(stat -c %s "pv/$n.pdf") o=$(stat -c %s "omp/$n.pdf" 2>/dev/null || echo 0) q=$(stat -c %s "plain/$n.pdf")
        [ "$o" -gt 0 ] || continue  # ocrmypdf failed on it: see omp.log
        tp=$((tp + p)) to=$((to + o)) tn=$((tn + q)) tpages=$((tpages + pages))
        echo "| $n | $pages | $p | $o | $(echo "scale=3; $p / $o" | bc) | $q | $(((p - q) / pages)) |"
    done
    echo "| all | $tpages | $tp | $to | $(echo "scale=3; $tp / $to" | bc) | $tn | $(((tp - tn) / tpages)) |"
} > sizes.md

# Peak RSS of ours, at -j 1 and -j 2, on the first colour page alone and on
# the 50-page fax set.
tiffcp pages/jpeg-colour-300.tif,0 mem/colour-a4.tif
for j in 1 2; do
    timed "mem-colour-j$j" "$tool" --ocr --pdfa -j "$j" -o mem mem/colour-a4.tif
    timed "mem-fax-j$j" "$tool" --ocr --pdfa -j "$j" -o mem pages/fax-g4-200.tif
done

{
    echo "## Words found"
    cat accuracy.md
    echo
    echo "## Wall time, all inputs ($(echo "${#inputs[@]}") TIFFs)"
    echo "| run | wall s | peak RSS MiB (largest process) |"
    echo "|---|---|---|"
    echo "| ocrmypdf --output-type pdfa --jobs 2, one run a TIFF | $(field omp 1) | $(($(field omp 2) / 1024)) |"
    echo "| pagevane-convert --ocr --pdfa -j 2 | $(field pv 1) | $(($(field pv 2) / 1024)) |"
    echo "| pagevane-convert --pdfa -j 2 (no text) | $(field plain 1) | $(($(field plain 2) / 1024)) |"
    echo "| turned pages: ocrmypdf ... --rotate-pages | $(field rot-omp 1) | $(($(field rot-omp 2) / 1024)) |"
    echo "| turned pages: pagevane-convert --ocr --ocr-rotate --pdfa -j 2 | $(field rot-pv 1) | $(($(field rot-pv 2) / 1024)) |"
    echo "ratio: $(echo "scale=3; $(field pv 1) / $(field omp 1)" | bc)"
    echo
    echo "## Sizes (bytes)"
    cat sizes.md
    echo
    echo "## Peak RSS of pagevane-convert --ocr --pdfa"
    echo "| input | -j 1 MiB | -j 1 s | -j 2 MiB | -j 2 s |"
    echo "|---|---|---|---|---|"
    for s in colour fax; do
        echo "| $s | $(($(field mem-$s-j1 2) / 1024)) | $(field mem-$s-j1 1) | $(($(field mem-$s-j2 2) / 1024)) | $(field mem-$s-j2 1) |"
    done
} | tee results.md

#!/usr/bin/env bash
# The desktop program's run against the command line's: 100 one-page fax
# files through the app's conversion job (pagevane_bench_job, as the window
# drives it: compact, one file per core) and through pagevane-convert's
# default run with --compact (one file per core), in interleaved rounds; then how
# long Stop takes to end a large page mid-way.
#   bench/app_batch.sh [BUILD_DIR] [ROUNDS]     (defaults: build/default, 7)
# Needs libtiff-tools (tiffcp) and ImageMagick (the large page).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/default}
rounds=${2:-7}
job=$build/app/pagevane_bench_job
cli=$build/cli/pagevane-convert
corpus=$here/../shared/corpus
work=$build/bench-app
mkdir -p "$work/fax100" "$work/out-app" "$work/out-cli"

# Three real fax pages (two G3 at 204 x 98 dpi, one G4 at 300 dpi),
# re-coded as single G4 strips, as fax software stores them.
sources=("$corpus/libtiff-pics/fax2d.tif" "$corpus/libtiff-pics/g3test.tif" "$corpus/libtiff/images/testfax4.tiff")
if [[ $(ls "$work/fax100" | wc -l) -ne 100 ]]; then
    for i in $(seq 0 99); do
        tiffcp -c g4 -r 100000 "${sources[$((i % 3))]}" "$work/fax100/fax-$(printf %03d "$i").tif" 2>/dev/null
    done
fi

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
app_times=() cli_times=()
for r in $(seq 1 "$rounds"); do
    rm -f "$work"/out-app/*.pdf "$work"/out-cli/*.pdf
    app_times+=("$("$job" "$work/out-app" "$work"/fax100/*.tif | awk '{print $2}')")
    start=$(date +%s.%N)
    "$cli" --compact -o "$work/out-cli" "$work"/fax100/*.tif >/dev/null
    cli_times+=("$(echo "$(date +%s.%N) - $start" | bc)")
done
app=$(printf '%s\n' "${app_times[@]}" | median)
cli=$(printf '%s\n' "${cli_times[@]}" | median)
echo "100 fax files, median of $rounds: app job ${app} s, pagevane-convert ${cli} s, ratio $(echo "scale=3; $app / $cli" | bc)"

# A 12000 x 12000 grey page of noise (LZW), stopped 0.5, 1 and 2 s in.
big=$work/big-grey.tif
# shellcheck source=magick_policy.sh
source "$here/bench/magick_policy.sh"
magick_policy "$work/magick"
[[ -f $big ]] || convert -size 12000x12000 xc:gray +noise Random -colorspace Gray -depth 8 -compress lzw "$big"
for profile in "" --classic; do
    for after in 0.5 1 2; do
        rm -f "$work"/out-app/*.pdf
        echo "stop ${profile:---compact} after ${after} s: $("$job" $profile --stop-after "$after" "$work/out-app" "$big")"
    done
done

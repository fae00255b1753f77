#!/usr/bin/env bash
# The desktop program's run against the command line's: 100 one-page fax
# files through the app's conversion job (pagevane_bench_job, as the window
# drives it: compact, one file per core), through the window itself
# (pagevane_bench_job --window, offscreen: list, log, status column and
# progress bar as a person sees them) and through pagevane-convert's default
# run with --compact (one file per core), in rounds whose order turns, so
# that none always runs first on a disk just emptied; then how long Stop
# takes to end a large page mid-way.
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
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
run_job() { rm -f "$work"/out-app/*.pdf; "$job" "$work/out-app" "$work"/fax100/*.tif | awk '{print $2}'; }
run_window() { rm -f "$work"/out-app/*.pdf; "$job" --window "$work/out-app" "$work"/fax100/*.tif 2>/dev/null | awk '{print $2, $8}'; }
run_cli() {
    rm -f "$work"/out-cli/*.pdf
    local start
    start=$(date +%s.%N)
    "$cli" --compact -o "$work/out-cli" "$work"/fax100/*.tif >/dev/null
    echo "$(date +%s.%N) - $start" | bc
}
job_times=() window_times=() window_cpu=() cli_times=() job_ratios=() window_ratios=()
for r in $(seq 1 "$rounds"); do
    case $((r % 3)) in
    1) a=$(run_job); w=$(run_window); c=$(run_cli) ;;
    2) w=$(run_window); c=$(run_cli); a=$(run_job) ;;
    0) c=$(run_cli); a=$(run_job); w=$(run_window) ;;
    esac
    job_times+=("$a") window_times+=("${w% *}") window_cpu+=("${w#* }") cli_times+=("$c")
    job_ratios+=("$(echo "scale=3; $a / $c" | bc)") window_ratios+=("$(echo "scale=3; ${w% *} / $c" | bc)")
done
m() { printf '%s\n' "$@" | median; }
echo "100 fax files, median of $rounds: app job $(m "${job_times[@]}") s, window $(m "${window_times[@]}") s" \
    "(its thread's CPU $(m "${window_cpu[@]}") s), pagevane-convert $(m "${cli_times[@]}") s;" \
    "median ratio of a round: job $(m "${job_ratios[@]}"), window $(m "${window_ratios[@]}")"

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

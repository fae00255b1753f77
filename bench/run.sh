#!/usr/bin/env bash
# Times pagevane-convert side by side with the decode floor, tiff2pdf,
# img2pdf and ImageMagick on every set of the benchmark corpus, and runs the
# encoder benchmark. Results go to build/bench-results: results.md (the
# table), results.tsv (the raw rows), encoder.txt, and one log per run.
#
#   bench/run.sh [--quick] [SET...]
#
# --quick runs everything once, to try the script out; the default takes
# about 25 minutes on two cores, most of it ImageMagick's. SETs are corpus
# names (fax-g4 fax-g3 fax-rle a4-grey a4-palette a4-rgb huge-grey
# single-g4); all of them by default.
#
# PAGEVANE_BENCH_OTHER=/path/to/pagevane-convert adds rows for a second
# build of the converter, to weigh a change against the tree's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
corpus=${PAGEVANE_BENCH_CORPUS:-$root/build/bench-corpus}
results=${PAGEVANE_BENCH_RESULTS:-$root/build/bench-results}

quick=0
if [[ ${1:-} == --quick ]]; then
    quick=1
    shift
fi
all_sets=(fax-g4 fax-g3 fax-rle a4-grey a4-palette a4-rgb huge-grey single-g4)
sets=("$@")
((${#sets[@]})) || sets=("${all_sets[@]}")

cd "$root"
# The desktop program is not measured; leaving it out keeps Qt out of the build.
cmake --preset bench -DPAGEVANE_BUILD_APP=OFF >/dev/null
cmake --build --preset bench
pv=$root/build/bench/cli/pagevane-convert
floor=$root/build/bench/bench/decode_floor
encoder_bench=$root/build/bench/bench/encoder_bench

"$here/make_corpus.sh" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/magick_policy.sh"
magick_policy "$work/magick"

mkdir -p "$results/log"
rows=$results/results.tsv
printf 'set\ttool\truns\tmedian_s\tmin_s\tmax_s\tcpu_s\tpeak_rss_kib\toutput_bytes\tnote\n' >"$rows"

files_of() { # set
    if [[ $1 == single-g4 ]]; then
        printf '%s\n' "$corpus"/single-g4/*.tif
    else
        printf '%s\n' "$corpus/$1.tif"
    fi
}

# Total size of the PDFs a run left in a folder.
output_bytes() {
    find "$1" -type f -name '*.pdf' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'
}

# measure SET TOOL RUNS COMMAND...: @OUT@ in the command stands for the
# folder the run writes into, emptied before every run. A first run warms
# the page cache and finds out whether the tool takes the set at all; RUNS
# more are timed by hyperfine, each under /usr/bin/time for its peak RSS
# (which for a loop script is that of its largest child). With RUNS 1 the
# first run is the measurement. NOTE, if set, goes into the row.
measure() {
    local set=$1 tool=$2 runs=$3
    shift 3
    ((quick)) && runs=1
    local out=$results/out/$set/$tool log=$results/log/$set-$tool.txt
    local -a cmd=("${@//@OUT@/$out}")
    rm -rf "$out"
    mkdir -p "$out"
    echo "run: $set / $tool ($runs runs)" >&2
    local median min max cpu rss user sys
    # Every tool but the floor must exit cleanly and leave its PDFs to count as done.
    if ! /usr/bin/time -f '%e %M %U %S' -o "$work/first.txt" "${cmd[@]}" >"$log" 2>&1 ||
        [[ $tool != decode-floor && $(output_bytes "$out") == 0 ]]; then
        local why
        why="refused: $(grep -v -e '^$' -e 'Command exited' "$log" | head -1 | tr '\t' ' ' | cut -c1-110)"
        printf '%s\t%s\t0\t\t\t\t\t\t\t%s\n' "$set" "$tool" "$why" >>"$rows"
        return
    fi
    if ((runs == 1)); then
        read -r median rss user sys <"$work/first.txt"
        min=$median max=$median
        cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    else
        local quoted rssfile=$work/rss.txt
        quoted=$(printf '%q ' "${cmd[@]}")
        rm -f "$rssfile"
        if ! hyperfine --style basic --runs "$runs" --export-json "$work/h.json" \
            --prepare "rm -rf $(printf %q "$out") && mkdir -p $(printf %q "$out")" \
            "/usr/bin/time -a -o $rssfile -f %M $quoted" >>"$log" 2>&1; then
            printf '%s\t%s\t0\t\t\t\t\t\t\t%s\n' "$set" "$tool" "failed during timing, see log" >>"$rows"
            return
        fi
        read -r median min max cpu < <(jq -r '.results[0] | "\(.median) \(.min) \(.max) \(.user + .system)"' "$work/h.json")
        rss=$(grep -E '^[0-9]+$' "$rssfile" | sort -n | tail -1)
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$set" "$tool" "$runs" "$median" "$min" "$max" "$cpu" "$rss" \
        "$(output_bytes "$out")" "${NOTE:-}" >>"$rows"
}

# The converter's output must be sound for its times to mean anything.
check_pdfs() { # folder
    local f checked=0
    for f in "$1"/*.pdf; do
        qpdf --check "$f" >/dev/null 2>&1 || { echo "run: qpdf rejects $f" >&2; exit 1; }
        ((++checked < 5)) || break
    done
}

date -u '+%Y-%m-%d %H:%M UTC' >"$results/when.txt"
uptime >>"$results/when.txt"

for set in "${sets[@]}"; do
    mapfile -t files < <(files_of "$set")
    # Runs for the converter and floor, tiff2pdf, img2pdf. ImageMagick takes
    # minutes a set and is run once.
    case $set in
        fax-*) fast=10 t2p=10 i2p=3 ;;
        a4-*) fast=5 t2p=5 i2p=1 ;;
        huge-grey) fast=3 t2p=1 i2p=1 ;;
        single-g4) fast=5 t2p=3 i2p=1 ;;
        *) echo "run: unknown set $set" >&2; exit 2 ;;
    esac
    measure "$set" decode-floor "$fast" "$floor" "${files[@]}"
    measure "$set" pagevane-j1 "$fast" "$pv" --classic -j 1 -o @OUT@ "${files[@]}"
    check_pdfs "$results/out/$set/pagevane-j1"
    [[ $set == single-g4 ]] && measure "$set" pagevane-j2 "$fast" "$pv" --classic -j 2 -o @OUT@ "${files[@]}"
    if [[ -n ${PAGEVANE_BENCH_OTHER:-} ]]; then
        measure "$set" other-j1 "$fast" "$PAGEVANE_BENCH_OTHER" -j 1 -o @OUT@ "${files[@]}"
        [[ $set == single-g4 ]] && measure "$set" other-j2 "$fast" "$PAGEVANE_BENCH_OTHER" -j 2 -o @OUT@ "${files[@]}"
    fi
    measure "$set" tiff2pdf "$t2p" "$here/each_file.sh" tiff2pdf @OUT@ "${files[@]}"
    measure "$set" img2pdf "$i2p" "$here/each_file.sh" img2pdf @OUT@ "${files[@]}"
    if [[ $set == single-g4 ]]; then
        # A few seconds a file: a twentieth of the files, scaled up by the report.
        NOTE="25 of 500 files; time x20" measure "$set" imagemagick 1 "$here/each_file.sh" magick @OUT@ "${files[@]:0:25}"
    else
        measure "$set" imagemagick 1 "$here/each_file.sh" magick @OUT@ "${files[@]}"
    fi
done

echo "run: encoder benchmark" >&2
"$encoder_bench" --benchmark_min_time=$((quick ? 0 : 1)).2 >"$results/encoder.txt" 2>&1

"$here/report.sh" "$results" >"$results/results.md"
cat "$results/results.md"

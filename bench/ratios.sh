#!/usr/bin/env bash
# The converter's time over the decode floor's, -j 2's over -j 1's and
# tiff2pdf's over the converter's, measured in interleaved rounds: in every round each set is decoded and
# converted back to back, so that load from other work on the machine falls
# on both sides of a ratio alike. Each ratio is the median over the rounds
# of that round's ratio. Run after bench/run.sh (it reuses its build and
# corpus); writes build/bench-results/ratios.md.
#
#   bench/ratios.sh [ROUNDS]        (default 15)
#
# PAGEVANE_BENCH_OTHER=/path/to/pagevane-convert adds a column for a
# second build, as in run.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
corpus=${PAGEVANE_BENCH_CORPUS:-$root/build/bench-corpus}
results=${PAGEVANE_BENCH_RESULTS:-$root/build/bench-results}
rounds=${1:-15}
pv=$root/build/bench/cli/pagevane-convert
floor=$root/build/bench/bench/decode_floor
other=${PAGEVANE_BENCH_OTHER:-}
sets=(fax-g4 fax-g3 fax-rle a4-grey a4-palette a4-rgb huge-grey single-g4)

[[ -x $pv && -x $floor && -f $corpus/huge-grey.tif ]] || { echo "ratios: run bench/run.sh first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$results"

# Seconds the command takes, from bash's microsecond clock.
seconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "ratios: failed: $*" >&2; exit 1; }
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}

# Converts into one PDF folder, emptied first (outside the time), as in run.sh.
convert_time() { # binary jobs files...
    local bin=$1 jobs=$2
    shift 2
    rm -rf "$work/out"
    mkdir -p "$work/out"
    # This build's default is the compact profile; the ratios are classic's.
    local profile=()
    [[ $bin == "$pv" ]] && profile=(--classic)
    seconds "$bin" "${profile[@]}" -j "$jobs" -o "$work/out" "$@"
}

: >"$work/times.tsv"
for ((round = 1; round <= rounds; ++round)); do
    echo "ratios: round $round of $rounds" >&2
    for set in "${sets[@]}"; do
        if [[ $set == single-g4 ]]; then files=("$corpus"/single-g4/*.tif); else files=("$corpus/$set.tif"); fi
        printf '%s\t%s\tfloor\t%s\n' "$round" "$set" "$(seconds "$floor" "${files[@]}")" >>"$work/times.tsv"
        printf '%s\t%s\tj1\t%s\n' "$round" "$set" "$(convert_time "$pv" 1 "${files[@]}")" >>"$work/times.tsv"
        [[ -n $other ]] &&
            printf '%s\t%s\tother\t%s\n' "$round" "$set" "$(convert_time "$other" 1 "${files[@]}")" >>"$work/times.tsv"
        [[ $set == single-g4 ]] &&
            printf '%s\t%s\tj2\t%s\n' "$round" "$set" "$(convert_time "$pv" 2 "${files[@]}")" >>"$work/times.tsv"
        # tiff2pdf refuses the huge page unless given more memory.
        if [[ $set != huge-grey ]]; then
            rm -rf "$work/out"
            mkdir -p "$work/out"
            printf '%s\t%s\ttiff2pdf\t%s\n' "$round" "$set" \
                "$(seconds "$here/each_file.sh" tiff2pdf "$work/out" "${files[@]}")" >>"$work/times.tsv"
        fi
    done
done
cp "$work/times.tsv" "$results/ratios.tsv"

{
    echo "Interleaved rounds: $rounds, $(date -u '+%Y-%m-%d %H:%M UTC'); load average at the end: $(uptime | sed 's/.*load average: //')"
    echo
    echo "| Set | Floor s | pagevane -j 1 s | -j 1 / floor |$([[ -n $other ]] && echo ' other / floor |') -j 1 / -j 2 | tiff2pdf / -j 1 |"
    echo "|---|---:|---:|---:|$([[ -n $other ]] && echo '---:|')---:|---:|"
    awk -F'\t' -v sets="${sets[*]}" -v withOther="${other:+1}" '
        { t[$2, $3, $1] = $4; if ($1 > rounds) rounds = $1 }
        function median(a, n,    i, j, x) {
            for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END {
            n = split(sets, names, " ")
            for (s = 1; s <= n; s++) {
                set = names[s]
                delete f; delete j1; delete r1; delete ro; delete rj; delete rt
                for (r = 1; r <= rounds; r++) {
                    f[r] = t[set, "floor", r]; j1[r] = t[set, "j1", r]; r1[r] = j1[r] / f[r]
                    if (withOther) ro[r] = t[set, "other", r] / f[r]
                    if ((set, "j2", r) in t) rj[r] = j1[r] / t[set, "j2", r]
                    if ((set, "tiff2pdf", r) in t) rt[r] = t[set, "tiff2pdf", r] / j1[r]
                }
                line = sprintf("| %s | %.3f | %.3f | %.2f |", set, median(f, rounds), median(j1, rounds), median(r1, rounds))
                if (withOther) line = line sprintf(" %.2f |", median(ro, rounds))
                line = line ((set, "j2", 1) in t ? sprintf(" %.2f |", median(rj, rounds)) : " |")
                line = line ((set, "tiff2pdf", 1) in t ? sprintf(" %.2f |", median(rt, rounds)) : " refuses |")
                print line
            }
        }' "$work/times.tsv"
} >"$results/ratios.md"
cat "$results/ratios.md"

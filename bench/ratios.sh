#!/usr/bin/env bash
# The converter's time over the decode floor's, the compact profile's over
# the classic one's, -j 2's over -j 1's and tiff2pdf's over the converter's,
# measured in interleaved rounds: in every round each set is decoded and
# converted back to back, so that load from other work on the machine falls
# on both sides of a ratio alike. Each ratio is the median over the rounds
# of that round's ratio, of wall time and of CPU time (user + system, which
# other work on the machine disturbs less). Run after bench/run.sh (it
# reuses its build and corpus); writes build/bench-results/ratios.md.
#
#   bench/ratios.sh [ROUNDS [SET...]]     (default 15 rounds, every set)
#
# The compact profile is timed on the grey sets only. Environment:
# PAGEVANE_BENCH_OTHER=/path/to/pagevane-convert adds a column for a
# second build, as in run.sh; PAGEVANE_BENCH_CONVERTER measures that build
# instead of this tree's; PAGEVANE_BENCH_PEERS=0 leaves tiff2pdf out.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
corpus=${PAGEVANE_BENCH_CORPUS:-$root/build/bench-corpus}
results=${PAGEVANE_BENCH_RESULTS:-$root/build/bench-results}
rounds=${1:-15}
shift $(($# > 0 ? 1 : 0))
pv=${PAGEVANE_BENCH_CONVERTER:-$root/build/bench/cli/pagevane-convert}
floor=$root/build/bench/bench/decode_floor
other=${PAGEVANE_BENCH_OTHER:-}
sets=(fax-g4 fax-g3 fax-rle a4-grey a4-palette a4-rgb huge-grey single-g4)
(($#)) && sets=("$@")
peers=${PAGEVANE_BENCH_PEERS:-1}

[[ -x $pv && -x $floor && -f $corpus/huge-grey.tif ]] || { echo "ratios: run bench/run.sh first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$results"

# CPU time comes from perf's task-clock (every thread and child) where perf
# runs here, else from /usr/bin/time, whose figures are in hundredths.
if perf stat -x, -e task-clock -o /dev/null true >/dev/null 2>&1; then
    cpu_clock=perf
else
    cpu_clock=time
fi

# Wall seconds the command takes, from bash's microsecond clock, and its
# CPU seconds (user + system, children included), tab-separated.
seconds() {
    local start=$EPOCHREALTIME cpu
    if [[ $cpu_clock == perf ]]; then
        perf stat -x, -e task-clock -o "$work/cpu.txt" "$@" >/dev/null 2>&1 || { echo "ratios: failed: $*" >&2; exit 1; }
        cpu=$(awk -F, '$3 == "task-clock" { printf "%.4f", $1 / 1000 }' "$work/cpu.txt")
    else
        /usr/bin/time -f '%U %S' -o "$work/cpu.txt" "$@" >/dev/null 2>&1 || { echo "ratios: failed: $*" >&2; exit 1; }
        cpu=$(tail -1 "$work/cpu.txt" | awk '{ print $1 + $2 }')
    fi
    awk -v a="$start" -v b="$EPOCHREALTIME" -v cpu="$cpu" 'BEGIN { printf "%.6f\t%s\n", b - a, cpu }'
}

# Converts into one PDF folder, emptied first (outside the time), as in run.sh.
convert_time() { # binary jobs profile files...
    local bin=$1 jobs=$2 profile=$3
    shift 3
    rm -rf "$work/out"
    mkdir -p "$work/out"
    # This build's default is the compact profile; the other ratios are classic's.
    local flags=()
    [[ $bin == "$pv" && $profile == classic ]] && flags=(--classic)
    seconds "$bin" "${flags[@]}" -j "$jobs" -o "$work/out" "$@"
}

: >"$work/times.tsv"
load_start=$(uptime | sed 's/.*load average: //')
for ((round = 1; round <= rounds; ++round)); do
    echo "ratios: round $round of $rounds" >&2
    for set in "${sets[@]}"; do
        if [[ $set == single-g4 ]]; then files=("$corpus"/single-g4/*.tif); else files=("$corpus/$set.tif"); fi
        printf '%s\t%s\tfloor\t%s\n' "$round" "$set" "$(seconds "$floor" "${files[@]}")" >>"$work/times.tsv"
        printf '%s\t%s\tj1\t%s\n' "$round" "$set" "$(convert_time "$pv" 1 classic "${files[@]}")" >>"$work/times.tsv"
        [[ $set == *grey ]] &&
            printf '%s\t%s\tcompact\t%s\n' "$round" "$set" "$(convert_time "$pv" 1 compact "${files[@]}")" >>"$work/times.tsv"
        [[ -n $other ]] &&
            printf '%s\t%s\tother\t%s\n' "$round" "$set" "$(convert_time "$other" 1 classic "${files[@]}")" >>"$work/times.tsv"
        [[ $set == single-g4 ]] &&
            printf '%s\t%s\tj2\t%s\n' "$round" "$set" "$(convert_time "$pv" 2 classic "${files[@]}")" >>"$work/times.tsv"
        # tiff2pdf refuses the huge page unless given more memory.
        if ((peers)) && [[ $set != huge-grey ]]; then
            rm -rf "$work/out"
            mkdir -p "$work/out"
            printf '%s\t%s\ttiff2pdf\t%s\n' "$round" "$set" \
                "$(seconds "$here/each_file.sh" tiff2pdf "$work/out" "${files[@]}")" >>"$work/times.tsv"
        fi
    done
done
cp "$work/times.tsv" "$results/ratios.tsv"

{
    echo "Interleaved rounds: $rounds, $(date -u '+%Y-%m-%d %H:%M UTC'), $(basename "$pv") at $pv;" \
        "load average at the start: $load_start; at the end: $(uptime | sed 's/.*load average: //')"
    echo
    echo "Each cell: wall ratio, then CPU ratio (user + system) in parentheses."
    echo
    echo "| Set | Floor s | -j 1 s | -j 1 / floor | compact / -j 1 |$([[ -n $other ]] && echo ' other / floor |') -j 1 / -j 2 | tiff2pdf / -j 1 |"
    echo "|---|---:|---:|---:|---:|$([[ -n $other ]] && echo '---:|')---:|---:|"
    awk -F'\t' -v sets="${sets[*]}" -v withOther="${other:+1}" -v peers="$peers" '
        { t[$2, $3, $1] = $4; c[$2, $3, $1] = $5; if ($1 > rounds) rounds = $1 }
        function median(a, n,    i, j, x) {
            for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        # The median over the rounds of what / base, in wall and in CPU time.
        function ratio(set, what, base,    r, w, p) {
            if (!((set, what, 1) in t)) return ""
            for (r = 1; r <= rounds; r++) {
                w[r] = t[set, what, r] / t[set, base, r]
                p[r] = c[set, base, r] > 0 ? c[set, what, r] / c[set, base, r] : 0
            }
            return sprintf("%.2f (%.2f)", median(w, rounds), median(p, rounds))
        }
        END {
            n = split(sets, names, " ")
            for (s = 1; s <= n; s++) {
                set = names[s]
                delete f; delete j1; delete rj
                for (r = 1; r <= rounds; r++) {
                    f[r] = t[set, "floor", r]; j1[r] = t[set, "j1", r]
                    if ((set, "j2", r) in t) rj[r] = j1[r] / t[set, "j2", r]
                }
                line = sprintf("| %s | %.3f | %.3f | %s | %s |", set, median(f, rounds), median(j1, rounds),
                               ratio(set, "j1", "floor"), ratio(set, "compact", "j1"))
                if (withOther) line = line " " ratio(set, "other", "floor") " |"
                line = line ((set, "j2", 1) in t ? sprintf(" %.2f |", median(rj, rounds)) : " |")
                if (!peers) line = line " |"
                else if ((set, "tiff2pdf", 1) in t) line = line " " ratio(set, "tiff2pdf", "j1") " |"
                else line = line " refuses |"
                print line
            }
        }' "$work/times.tsv"
} >"$results/ratios.md"
cat "$results/ratios.md"

#!/usr/bin/env bash
# Turns bench/run.sh's raw rows into the markdown table of bench/README.md.
#
#   bench/report.sh RESULTS_DIR
set -euo pipefail
results=$1

echo "Measured $(head -1 "$results/when.txt"); load at start: $(sed -n 2p "$results/when.txt" | sed 's/.*load average: //')"
echo
echo "| Set | Tool | Runs | Median s | × floor | × pagevane | Peak RSS MiB | Output MiB | Note |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---|"
awk -F'\t' '
    NR == 1 { next }
    {
        set[NR] = $1; tool[NR] = $2; runs[NR] = $3; med[NR] = $4; rss[NR] = $7; bytes[NR] = $8; note[NR] = $9
        if ($2 == "decode-floor") floor[$1] = $4
        if ($2 == "pagevane-j1") pv[$1] = $4
        last = NR
    }
    function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "" : sprintf("%.2f", a / b) }
    END {
        for (i = 2; i <= last; i++) {
            printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", set[i], tool[i], runs[i],
                med[i] == "" ? "" : sprintf("%.3f", med[i]),
                ratio(med[i], floor[set[i]]), ratio(med[i], pv[set[i]]),
                rss[i] == "" ? "" : sprintf("%.1f", rss[i] / 1024),
                bytes[i] == "" || tool[i] == "decode-floor" ? "" : sprintf("%.2f", bytes[i] / 1048576), note[i]
        }
    }' "$results/results.tsv"

if [[ -f $results/encoder.txt ]]; then
    echo
    echo "Encoder (Google Benchmark, bytes of input a second):"
    echo
    echo '```'
    grep -E '^(BM_|-|Benchmark)' "$results/encoder.txt"
    echo '```'
fi

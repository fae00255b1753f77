#!/usr/bin/env bash
# Turns bench/run.sh's raw rows into the markdown table of bench/README.md.
#
#   bench/report.sh RESULTS_DIR
set -euo pipefail
results=$1

echo "Measured $(head -1 "$results/when.txt"); load average at the start: $(sed -n 2p "$results/when.txt" | sed 's/.*load average: //')"
echo
echo "| Set | Tool | Runs | Median s | CPU s | × floor | CPU × floor | × pagevane | Peak RSS MiB | Output MiB | Note |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"
awk -F'\t' '
    NR == 1 { next }
    {
        i = NR
        set[i] = $1; tool[i] = $2; runs[i] = $3; med[i] = $4; cpu[i] = $7; rss[i] = $8; bytes[i] = $9; note[i] = $10
        # A row timed on a sample of the files ("25 of 500 files") stands
        # for all of them.
        if (match(note[i], /^[0-9]+ of [0-9]+ files/)) {
            split(substr(note[i], 1, RLENGTH), w, " ")
            scale = w[3] / w[1]
            if (med[i] != "") med[i] *= scale
            if (cpu[i] != "") cpu[i] *= scale
            if (bytes[i] != "") bytes[i] *= scale
        }
        if ($2 == "decode-floor") { floor[$1] = med[i]; floorCpu[$1] = cpu[i] }
        if ($2 == "pagevane-j1") pv[$1] = med[i]
        last = i
    }
    function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "" : sprintf("%.2f", a / b) }
    function num(v, f) { return v == "" ? "" : sprintf(f, v) }
    END {
        for (i = 2; i <= last; i++)
            printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", set[i], tool[i], runs[i],
                num(med[i], "%.3f"), num(cpu[i], "%.3f"),
                ratio(med[i], floor[set[i]]), ratio(cpu[i], floorCpu[set[i]]), ratio(med[i], pv[set[i]]),
                rss[i] == "" ? "" : sprintf("%.1f", rss[i] / 1024),
                bytes[i] == "" || tool[i] == "decode-floor" ? "" : sprintf("%.2f", bytes[i] / 1048576), note[i]
    }' "$results/results.tsv"

if [[ -f $results/encoder.txt ]]; then
    echo
    echo "Encoder (Google Benchmark; bytes_per_second counts input bytes):"
    echo
    echo '```'
    grep -E '^(BM_|-|Benchmark)' "$results/encoder.txt"
    echo '```'
fi

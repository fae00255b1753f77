#!/bin/bash
# The page that declares many samples a pixel in planes of their own
# (bench/make_planes.py): wall seconds and peak RSS of each profile.
# Usage: bench/planes.sh [CONVERTER] [ROUNDS] [SAMPLES]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
convert=${1:-$here/../build/bench/cli/pagevane-convert}
rounds=${2:-5}
samples=${3:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_planes.py" "$work/planes.tif" "$samples" 128
for profile in classic compact; do
    runs=()
    for ((i = 0; i < rounds; i++)); do
        runs+=("$(/usr/bin/time -f '%e %M' "$convert" -j 1 "--$profile" -o "$work" "$work/planes.tif" 2>&1 >/dev/null | tail -1)")
    done
    printf '%s\n' "${runs[@]}" | sort -n | awk -v p="$profile" '
        { s[NR] = $1; if ($2 > m) m = $2 }
        END { printf "%-8s wall s: %s .. %s (median %s), peak RSS %.1f MiB\n", p, s[1], s[NR], s[int((NR + 1) / 2)], m / 1024 }'
done

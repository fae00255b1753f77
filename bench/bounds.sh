#!/usr/bin/env bash
# The bounds of one conversion, measured: how soon an output bomb is refused
# and with how much memory. Prints one line per measurement.
#
#   bench/bounds.sh [PAGEVANE_CONVERT]
#
# The converter defaults to the bench build's; the bomb (bench/make_bomb.py,
# about 8 MB) is made in a temporary folder and removed afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
pv=${1:-$root/build/bench/cli/pagevane-convert}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/make_bomb.py" "$work/bomb.tif"
bytes=$(stat -c %s "$work/bomb.tif")

measure() { # label, converter arguments...
    local label=$1
    shift
    local status=0
    /usr/bin/time -f '%e %M' -o "$work/time" "$pv" "$@" >"$work/line" 2>/dev/null || status=$?
    read -r seconds rss < <(tail -n 1 "$work/time")
    printf '%s\t%s s\t%s MiB peak\texit %s\t%s\n' "$label" "$seconds" "$((rss / 1024))" "$status" "$(cat "$work/line")"
}

echo "bomb: $bytes bytes, one 90000 x 90000 grey page (8.1 GB of samples)"
measure "bomb, default limit" "$work/bomb.tif"
measure "bomb, --max-output 100M" --max-output 100M "$work/bomb.tif"

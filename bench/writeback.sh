#!/usr/bin/env bash
# How long the final sync of a large classic PDF waits: one 20000 x 20000
# grey ramp (400 MB uncompressed TIFF, a 385 MiB PDF: run-length finds no
# runs in it), converted ROUNDS times by each converter given, interleaved,
# against libtiff's decode of the same page. Prints the sorted wall times,
# then the final fsync and the writeback requests as strace times them.
#
#   bench/writeback.sh [ROUNDS] [PAGEVANE_CONVERT...]
#
# Converters default to the bench build's; decode_floor is taken from the
# bench build too. The page and the PDFs go to a temporary folder on the
# disk of /var/tmp (not a memory file system) and are removed afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
rounds=${1:-10}
shift || true
converters=("$@")
[ ${#converters[@]} -gt 0 ] || converters=("$root/build/bench/cli/pagevane-convert")
floor=${PAGEVANE_DECODE_FLOOR:-$root/build/bench/bench/decode_floor}

work=$(mktemp -d -p /var/tmp)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/ramp.raw" <<'PY'
import sys
side = 20000
period = bytes(i & 255 for i in range(side + 256))
with open(sys.argv[1], "wb") as f:
    for y in range(side):
        f.write(period[y & 255:(y & 255) + side])
PY
raw2tiff -w 20000 -l 20000 -b 1 -d byte -p minisblack -c none "$work/ramp.raw" "$work/ramp.tif"
rm "$work/ramp.raw"
mkdir "$work/out"

convert() { # converter, then any command that wraps it
    local pv=$1
    shift
    rm -f "$work/out/"*.pdf
    sync
    sleep 1
    "$@" "$pv" -j 1 -o "$work/out" "$work/ramp.tif" >/dev/null
}

: >"$work/times"
for ((r = 0; r < rounds; ++r)); do
    /usr/bin/time -f "floor %e" -a -o "$work/times" "$floor" "$work/ramp.tif"
    for i in "${!converters[@]}"; do
        convert "${converters[$i]}" /usr/bin/time -f "converter$i %e" -a -o "$work/times"
    done
done
echo "wall seconds, sorted ($rounds rounds):"
grep '^floor ' "$work/times" | awk '{print $2}' | sort -n | paste -sd' ' | sed 's/^/  decode floor: /'
for i in "${!converters[@]}"; do
    grep "^converter$i " "$work/times" | awk '{print $2}' | sort -n | paste -sd' ' | sed "s|^|  ${converters[$i]}: |"
done
echo "final fsync of the PDF, and sync_file_range calls and their total (strace -T):"
for i in "${!converters[@]}"; do
    for ((r = 0; r < 3; ++r)); do
        convert "${converters[$i]}" strace -f -T -e trace=fsync,sync_file_range -o "$work/strace"
        # The first fsync is the PDF's; the second, its folder's.
        awk -v pv="${converters[$i]}" '
            /resumed/ { next }
            { match($0, /<[0-9.]+>/); t = substr($0, RSTART + 1, RLENGTH - 2) }
            /fsync\(/ && fsync == "" { fsync = t }
            /sync_file_range\(/ { calls++; total += t }
            END { printf "  %s: fsync %s s, %d writeback requests taking %.3f s\n", pv, fsync, calls, total }
        ' "$work/strace"
    done
done

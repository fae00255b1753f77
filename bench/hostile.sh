#!/bin/bash
# The bounds on hostile inputs: the verdict on a file one page over the page
# limit, how long a stop takes while a file of 2^20 pages is planned, and
# the peak memory of a small fax that makes libtiff warn a million times.
#
#   bench/hostile.sh [PAGEVANE_CONVERT] [WORKDIR]
#
# Defaults: build/bench/cli/pagevane-convert, build/bench-hostile. The files
# (about 250 MB) are made once by Python and kept in WORKDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
convert=${1:-$root/build/bench/cli/pagevane-convert}
work=${2:-$root/build/bench-hostile}
mkdir -p "$work/out"

make_files() {
    python3 - "$work" <<'PY'
import struct, sys, os
work = sys.argv[1]

def entry(tag, typ, value):
    if typ == 3:
        return struct.pack('<HHIHH', tag, typ, 1, value, 0)
    return struct.pack('<HHII', tag, typ, 1, value)

def directory(entries, nxt):
    return struct.pack('<H', len(entries)) + b''.join(entry(*e) for e in entries) + struct.pack('<I', nxt)

def many_pages(path, pages):
    # 1x1 bilevel pages sharing one strip byte, each with its own directory.
    entries = [(256, 4, 1), (257, 4, 1), (258, 3, 1), (259, 3, 1), (262, 3, 0),
               (273, 4, 8), (277, 3, 1), (278, 4, 1), (279, 4, 1)]
    size = 2 + 12 * len(entries) + 4
    with open(path, 'wb') as f:
        f.write(b'II*\x00' + struct.pack('<I', 10) + b'\x00\x00')
        at = 10
        for i in range(pages):
            f.write(directory(entries, at + size if i + 1 < pages else 0))
            at += size

def flood(path, rows):
    # A G3 page whose rows are end-of-line codes only: a warning a row. The
    # page is 8 pixels wide, so that its own buffers (a byte a row) are small
    # beside what keeping every message took.
    strip = b'\x00\x10\x01' * (rows // 2)
    entries = [(256, 4, 8), (257, 4, rows), (258, 3, 1), (259, 3, 3), (262, 3, 0),
               (273, 4, 8), (277, 3, 1), (278, 4, rows), (279, 4, len(strip))]
    with open(path, 'wb') as f:
        f.write(b'II*\x00' + struct.pack('<I', 8 + len(strip)) + strip + directory(entries, 0))

for name, make in (('pages_1048577.tif', lambda p: many_pages(p, (1 << 20) + 1)),
                   ('pages_1048576.tif', lambda p: many_pages(p, 1 << 20)),
                   ('message_flood.tif', lambda p: flood(p, 1000000))):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        make(path)
PY
}

make_files
echo "pagevane-convert: $convert"

# The verdict, the time and the peak memory of one run.
measure() {
    local label=$1; shift
    local line
    line=$( { /usr/bin/time -f '%e s, peak %M KiB' "$convert" -o "$work/out" "$@" 2>"$work/err.txt" || true; } | head -c 300)
    echo "$label: ${line:-no line} ($(tail -n 1 "$work/err.txt"))"
}

measure "2^20 + 1 pages" "$work/pages_1048577.tif"
measure "message flood (1.5 MB G3, 10^6 warnings)" --report "$work/out/flood.jsonl" "$work/message_flood.tif"
echo "message flood: report line $(wc -c < "$work/out/flood.jsonl") bytes"

# A stop while planning: SIGTERM two seconds into the planning of 2^20
# pages, then the time until the process has ended. (Not SIGINT: a job a
# script starts in the background has SIGINT ignored, and the converter
# keeps it ignored.)
"$convert" -o "$work/out" "$work/pages_1048576.tif" >/dev/null 2>&1 &
pid=$!
sleep 2
start=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid" || true
end=$(date +%s.%N)
echo "stop while planning 2^20 pages: $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') s from SIGTERM to exit"

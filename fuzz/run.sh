#!/usr/bin/env bash
# Fuzzes the conversion for HOURS (fractions allowed: 0.05 is three minutes).
#   fuzz/run.sh HOURS           one long run that keeps going past findings
#   fuzz/run.sh --ci SECONDS    stops at the first finding and fails
# Builds the fuzz preset, writes the seeds, and keeps the grown corpus in
# build/fuzz/corpus and every finding in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
if [ "${1:-}" = "--ci" ]; then
    ci=1
    seconds=${2:?usage: fuzz/run.sh --ci SECONDS}
else
    hours=${1:?usage: fuzz/run.sh HOURS}
    seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
fi

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
seeds=$build/seeds
[ "$ci" -eq 0 ] || rm -rf "$build/findings"
mkdir -p "$build/corpus" "$build/findings" "$seeds"
"$build/fuzz/pagevane_fuzz_seeds" "$seeds"
corpus_dir=$(realpath -m ../shared/corpus)
if [ -d "$corpus_dir" ]; then
    find "$corpus_dir" -type f -size -64k \( -iname '*.tif' -o -iname '*.tiff' \) -print0 |
        while IFS= read -r -d '' f; do
            cp -f "$f" "$seeds/corpus_$(printf '%s' "$f" | md5sum | cut -c1-12).tif"
        done
fi

flags=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
       -artifact_prefix="$build/findings/")
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if [ "$ci" -eq 0 ]; then
    # Record every finding and go on; each is minimised afterwards (README).
    flags+=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
fi
status=0
"$build/fuzz/pagevane_fuzz" "${flags[@]}" "$build/corpus" "$seeds" || status=$?
found=$(find "$build/findings" -type f | wc -l)
echo "findings in $build/findings: $found"
[ "$found" -eq 0 ] || exit 1
exit $status

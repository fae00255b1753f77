#!/usr/bin/env bash
# Fuzzes for HOURS (fractions allowed: 0.05 is three minutes).
#   fuzz/run.sh HOURS [TARGET]           one long run that keeps going past findings
#   fuzz/run.sh --ci SECONDS [TARGET]    stops at the first finding and fails
# TARGET is convert (the whole conversion, the default) or one of the codecs:
# fax_codes, deflate_blocks, jpeg_copier, jbig2_generic. Builds the fuzz preset, writes the
# conversion's seeds, and keeps each target's grown corpus in
# build/fuzz/corpus[-TARGET] and every finding in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
if [ "${1:-}" = "--ci" ]; then
    ci=1
    seconds=${2:?usage: fuzz/run.sh --ci SECONDS [TARGET]}
    target=${3:-convert}
else
    hours=${1:?usage: fuzz/run.sh HOURS [TARGET]}
    seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
    target=${2:-convert}
fi

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
mkdir -p "$build/findings"
[ "$ci" -eq 0 ] || rm -f "$build/findings/$target-"*
if [ "$target" = convert ]; then
    binary=$build/fuzz/pagevane_fuzz
    corpus=$build/corpus
    seeds=$build/seeds
    mkdir -p "$seeds"
    "$build/fuzz/pagevane_fuzz_seeds" "$seeds"
    corpus_dir=$(realpath -m ../shared/corpus)
    if [ -d "$corpus_dir" ]; then
        find "$corpus_dir" -type f -size -64k \( -iname '*.tif' -o -iname '*.tiff' \) -print0 |
            while IFS= read -r -d '' f; do
                cp -f "$f" "$seeds/corpus_$(printf '%s' "$f" | md5sum | cut -c1-12).tif"
            done
    fi
else
    binary=$build/fuzz/pagevane_fuzz_$target
    [ -x "$binary" ] || { echo "fuzz/run.sh: no target $target" >&2; exit 2; }
    corpus=$build/corpus-$target
    seeds=
fi
mkdir -p "$corpus"

flags=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
       -artifact_prefix="$build/findings/$target-")
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if [ "$ci" -eq 0 ]; then
    # Record every finding and go on; each is minimised afterwards (README).
    flags+=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
fi
status=0
"$binary" "${flags[@]}" "$corpus" ${seeds:+"$seeds"} || status=$?
found=$(find "$build/findings" -type f -name "$target-*" | wc -l)
echo "findings in $build/findings: $found"
[ "$found" -eq 0 ] || exit 1
exit $status

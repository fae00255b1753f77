#!/usr/bin/env bash
# The engine's layers include only downward: sys <- pdf <- tiff (the reader)
# <- coders (the page writers) <- ocr (recognition) <- convert. Public
# headers (pagevane/) may be included anywhere. Prints each upward include
# and fails when there is one.
set -euo pipefail
engine="${1:-$(dirname "$0")/../../engine}"
layers=(sys pdf tiff coders ocr convert)
rank() {
    local i
    for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
    echo -1
}
bad=0
for layer in "${layers[@]}"; do
    [ -d "$engine/$layer" ] || continue
    own=$(rank "$layer")
    while IFS=: read -r file _ included; do
        target=${included#*\"}
        target=${target%%/*}
        theirs=$(rank "$target")
        if [ "$theirs" -gt "$own" ]; then
            echo "upward include: ${file#$engine/} includes ${included#*#include }"
            bad=1
        fi
    done < <(grep -rn '^#include "[a-z_]*/' "$engine/$layer" || true)
done
exit "$bad"

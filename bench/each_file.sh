#!/usr/bin/env bash
# Runs a converter that takes one file at a time over many files, one PDF per
# TIFF in OUTDIR, and fails if any run fails: how a batch is done with them.
#
#   bench/each_file.sh tiff2pdf|img2pdf|magick OUTDIR FILE...
set -u
tool=$1 outdir=$2
shift 2
status=0
for f in "$@"; do
    pdf=$outdir/$(basename "${f%.*}").pdf
    case $tool in
        tiff2pdf) tiff2pdf -o "$pdf" "$f" ;;
        img2pdf) /usr/bin/img2pdf -o "$pdf" "$f" ;;
        magick) /usr/bin/convert "$f" "$pdf" ;;
        *) echo "each_file: unknown tool $tool" >&2; exit 2 ;;
    esac || status=1
done
exit $status

#!/usr/bin/env bash
# Makes the benchmark corpus: text-like fax, grey, palette and colour pages,
# one tall bilevel page, one huge grey page and a folder of one-page faxes.
#
#   bench/make_corpus.sh [DIR]      (default: build/bench-corpus)
#
# Everything is drawn here with ImageMagick and recompressed with libtiff's
# tiffcp; the CCITT RLE copy (which tiffcp cannot write) comes from Pillow on
# top of libtiff. The same script always draws the same pages.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../build/bench-corpus}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The first `convert` on PATH may be a stand-in; Debian's python3 has Pillow.
magick=/usr/bin/convert
python=/usr/bin/python3
for tool in "$magick" "$python" tiffcp tiffinfo; do
    command -v "$tool" >/dev/null || { echo "make_corpus: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A private ImageMagick policy: the system one caps image sizes far below the
# 20000 x 20000 page. It is read from both places (see bench/README.md).
source "$here/magick_policy.sh"
magick_policy "$work/magick"

jobs=$(nproc)

# Runs "$@" in the background, keeping at most $jobs jobs running.
spawn() {
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
    "$@" &
}

# Prints `lines` lines of plausible office prose, different for every seed.
prose() { # seed lines
    awk -v seed="$1" -v lines="$2" 'BEGIN {
        srand(seed)
        n = split("the of and to in a is that for it as was with be by on not he this are or his from at " \
                  "which but have an they you were her she there been one all we their has would when if so " \
                  "no will can more other into some could them than then its about only time over also these " \
                  "two may first any like our after most such how where just made while through well should " \
                  "very even those before same each many much under last down public people state report year " \
                  "general section number court order notice service meeting between against without during " \
                  "following including received payment account invoice 1998 23 417 No. Fax: Tel. Ref. Dear " \
                  "Sir, Regards, 12.50 total due", w, " ")
        for (l = 0; l < lines; l++) {
            if (rand() < 0.08) { print ""; continue }
            line = ""; m = 9 + int(rand() * 8)
            for (i = 0; i < m; i++) line = line w[int(rand() * n) + 1] " "
            print line
        }
    }'
}

# A fax page at 204 x 196 dpi: slightly skewed text with speckle.
fax_page() { # seed file
    "$magick" -density 204x196 -units PixelsPerInch -background white -fill black \
        -font DejaVu-Serif -pointsize 11 label:"$(prose "$1" 56)" +set label \
        -bordercolor white -border 100x120 -gravity northwest -extent 1728x2200 \
        -rotate "0.$(( $1 % 7 ))" +repage -gravity center -extent 1728x2200 \
        -attenuate 0.08 +noise Impulse -threshold 55% -type bilevel -compress Group4 "$2"
}

# A 300 dpi A4 page: text, a coloured heading bar and a shaded figure.
# kind grey: a grey scan with sensor noise; rgb: a colour scan with noise;
# palette: the clean rendering, limited to its few colours (the shaded band
# gives it more than 16, so that it is stored with 8 bits, not 4).
a4_page() { # seed kind file
    local seed=$1 kind=$2 file=$3 text bg
    text=$(prose "$seed" 70)
    case $kind in
        grey | rgb) bg='rgb(246,244,238)' ;;
        palette) bg=white ;;
    esac
    local -a draw=(-density 300 -units PixelsPerInch -background "$bg" -fill 'rgb(20,24,60)'
        -font DejaVu-Sans -pointsize 10 label:"$text" +set label
        -bordercolor "$bg" -border 180x420 -gravity northwest -extent 2480x3508
        -fill "rgb(190,40,40)" -draw "rectangle 180,150 2300,330"
        -fill "rgb(40,110,170)" -draw "rectangle $((1300 + seed * 20)),2500 2300,3300"
        -fill "rgb(240,180,40)" -draw "circle 700,2900 $((900 + seed * 15)),2900"
        "(" -size 2120x200 gradient:"rgb(40,110,170)-rgb(240,180,40)" ")"
        -gravity northwest -geometry +180+3200 -composite)
    case $kind in
        grey)
            "$magick" "${draw[@]}" -attenuate 0.05 +noise Gaussian -alpha off -colorspace Gray -depth 8 \
                -compress none "$file" ;;
        rgb)
            "$magick" "${draw[@]}" -attenuate 0.05 +noise Gaussian -alpha off -type TrueColor -depth 8 \
                -compress none "$file" ;;
        palette)
            "$magick" +antialias "${draw[@]}" -alpha off -type Palette -depth 8 -compress none "$file" ;;
    esac
}

# Joins numbered one-page files into one file with the given compression.
join_pages() { # compression output pages...
    local compression=$1 output=$2
    shift 2
    tiffcp -c "$compression" -r 16 "$@" "$output"
}

if [[ ! -f $out/fax-g4.tif ]]; then
    echo "make_corpus: 50 fax pages" >&2
    mkdir -p "$work/fax"
    for i in $(seq -w 1 50); do spawn fax_page "$((10#$i))" "$work/fax/$i.tif"; done
    wait
    # Whole pages in one strip, as fax software stores them.
    tiffcp -c g4 "$work"/fax/*.tif "$out/fax-g4.tif"
fi
[[ -f $out/fax-g3.tif ]] || tiffcp -c g3 "$out/fax-g4.tif" "$out/fax-g3.tif"
if [[ ! -f $out/fax-rle.tif ]]; then
    "$python" - "$out/fax-g4.tif" "$out/fax-rle.tif" <<'EOF'
import sys
from PIL import Image, ImageSequence
src = Image.open(sys.argv[1])
pages = [p.copy() for p in ImageSequence.Iterator(src)]
pages[0].save(sys.argv[2], compression="tiff_ccitt", dpi=(204, 196), save_all=True, append_images=pages[1:])
EOF
fi

# Ten fax pages stacked and cut to 20000 rows: a bilevel page whose height,
# not its width, is what a writer must hold memory flat against.
if [[ ! -f $out/tall-g4.tif ]]; then
    "$magick" "$out/fax-g4.tif[0-9]" -append -crop 1728x20000+0+0 +repage -density 204x196 -units PixelsPerInch \
        -type bilevel -compress Group4 "$work/tall.tif"
    tiffcp -c g4 -r 20000 "$work/tall.tif" "$out/tall-g4.tif"
fi

for kind in grey palette rgb; do
    case $kind in
        grey | rgb) compression=lzw ;;
        palette) compression=packbits ;;
    esac
    [[ -f $out/a4-$kind.tif ]] && continue
    echo "make_corpus: 10 $kind pages" >&2
    mkdir -p "$work/$kind"
    for i in $(seq -w 1 10); do spawn a4_page "$((10#$i))" "$kind" "$work/$kind/$i.tif"; done
    wait
    join_pages "$compression" "$out/a4-$kind.tif" "$work/$kind"/*.tif
done

if [[ ! -f $out/huge-grey.tif ]]; then
    echo "make_corpus: one 20000 x 20000 grey page" >&2
    # Tiled from a grey scan, so LZW sees real text and noise, not one value.
    "$magick" "$out/a4-grey.tif[0]" -write mpr:scan +delete -size 20000x20000 tile:mpr:scan \
        -density 300 -units PixelsPerInch -colorspace Gray -depth 8 -compress none "$work/huge.tif"
    tiffcp -c lzw -r 4 "$work/huge.tif" "$out/huge-grey.tif"
    rm -f "$work/huge.tif"
fi

if [[ ! -d $out/single-g4 || $(ls "$out/single-g4" | wc -l) -ne 500 ]]; then
    echo "make_corpus: 500 one-page faxes" >&2
    rm -rf "$out/single-g4"
    mkdir -p "$out/single-g4"
    for i in $(seq 0 499); do
        spawn tiffcp "$out/fax-g4.tif,$((i % 50))" "$out/single-g4/fax-$(printf %03d "$i").tif"
    done
    wait
fi

for f in "$out"/*.tif; do
    tiffinfo "$f" >/dev/null 2>&1 || { echo "make_corpus: $f does not read back" >&2; exit 1; }
done
echo "make_corpus: done in $out" >&2

#!/usr/bin/env python3
"""Draws the searchable-PDF bench's pages from known text with ImageMagick.

Usage: bench/ocr_pages.py DIR

Writes DIR/KIND.tif (one multi-page TIFF a kind) and DIR/truth/KIND-N.txt
(the words of page N, from 1) beside them. The text is random sentences of
common words, so that no page repeats another; the seed is fixed, so the set
is the same on every machine with the same fonts and ImageMagick.
"""
import os
import random
import subprocess
import sys

FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
]
SIZES = [9, 10, 11, 12, 13, 14]

VOCABULARY = """
account address after again against already also although amount annual answer
approval archive arrival article attached available balance before behalf below
between board brief budget building business called careful certain change
charge client closing company complete concern confirm contract copy corner
council country current customer daily damage date deadline delivery department
details director document during early effect either enclosed energy engineer
equipment evening every example expected family father figure final finance
following foreign forward friday further general global government ground group
guarantee happy health history holiday however hundred important include income
increase industry insurance interest invoice issue journal judge kitchen known
labour large later leader letter level light limited little local machine
manager market material meeting member method minute model money month morning
mother national nature necessary network number office order original other
owner package paper parcel payment people period person please policy position
possible post pound present press price private problem process product project
property public purchase quality quarter question quickly railway reason receipt
record reference regards register regular remain report request research result
return review river safety salary sample schedule school season second section
service settle several share shipment signed simple sincerely social special
standard statement station street student subject summer supply surface system
table telephone terms thank therefore thousand through total tower trade train
travel treasury under union until urgent usual valley value vehicle village
visit warehouse water weather weekly window winter within without wonder worker
yearly yesterday
""".split()


def sentence(rng):
    words = [rng.choice(VOCABULARY) for _ in range(rng.randint(5, 12))]
    return " ".join(words).capitalize() + "."


def page_text(rng, size, lines, width_in):
    """Lines that fit width_in inches at size points (average glyph about
    0.55 em wide in these fonts), no more than fit on the page (a line and
    its spacing take 1.67 times the size; 712 points from the first line to
    the bottom margin)."""
    lines = min(lines, int(712 / (1.67 * size)))
    per_line = int(width_in * 72 / (0.55 * size))
    out, line = [], ""
    while len(out) < lines:
        for word in sentence(rng).split():
            if len(line) + 1 + len(word) > per_line:
                out.append(line)
                line = word
                if len(out) == lines:
                    break
            else:
                line = f"{line} {word}" if line else word
    return out


def draw(path, text_lines, font, size, dpi, store, paper=(8.27, 11.69), pre=(), background="white", ink="black"):
    w, h = int(paper[0] * dpi), int(paper[1] * dpi)
    cmd = ["convert", "-density", str(dpi), "-units", "PixelsPerInch", "-size", f"{w}x{h}", f"xc:{background}",
           "-font", font, "-pointsize", str(size), "-fill", ink, "-interline-spacing", str(size * dpi // 144),
           "-annotate", f"+{dpi}+{int(1.2 * dpi)}", "\n".join(text_lines), *pre, *store, path]
    subprocess.run(cmd, check=True)


G4 = ["-threshold", "55%", "-monochrome", "-compress", "Group4"]
GREY_LZW = ["-colorspace", "Gray", "-alpha", "off", "-depth", "8", "-compress", "LZW"]
JPEG = ["-type", "TrueColor", "-depth", "8", "-compress", "JPEG", "-quality", "85"]
NOISE = ["-attenuate", "0.4", "+noise", "Gaussian"]


def skew(degrees):
    return ["-background", "white", "-rotate", str(degrees), "+repage"]


def turn(degrees):
    return ["-rotate", str(degrees), "+repage"]


# kind: (pages, dpi, store options, lines a page, extra options of page n,
# background, ink)
KINDS = {
    "fax-g4-200": (50, 200, G4, 30, lambda n: [], "white", "black"),
    "fax-g4-300": (4, 300, G4, 40, lambda n: [], "white", "black"),
    "grey-lzw-300": (3, 300, GREY_LZW, 40, lambda n: [], "#f4f4f0", "#202020"),
    "jpeg-colour-300": (3, 300, JPEG, 40, lambda n: [], "#f6efd9", "#14285a"),
    "turned-g4-300": (4, 300, G4, 30, lambda n: turn([90, 180, 270, 180][n]), "white", "black"),
    "skew-noise-300": (4, 300, None, 30, lambda n: skew([1.0, -1.5, 0.7, -0.8][n]) + NOISE, "white", "black"),
}


def main():
    folder = sys.argv[1]
    os.makedirs(os.path.join(folder, "truth"), exist_ok=True)
    for index, (kind, (pages, dpi, store, lines, extra, background, ink)) in enumerate(KINDS.items()):
        # A seed a kind: each kind's text is the same whichever were drawn before.
        rng = random.Random(19 + index)
        target = os.path.join(folder, f"{kind}.tif")
        if os.path.exists(target):
            continue
        parts = []
        for n in range(pages):
            font, size = FONTS[n % len(FONTS)], SIZES[(n + len(kind)) % len(SIZES)]
            text = page_text(rng, size, lines, 6.0)
            with open(os.path.join(folder, "truth", f"{kind}-{n + 1}.txt"), "w") as f:
                f.write("\n".join(text) + "\n")
            part = os.path.join(folder, f".{kind}-{n}.tif")
            # Skewed, noisy pages alternate between fax and grey.
            kept = store or (G4 if n % 2 == 0 else GREY_LZW)
            draw(part, text, font, size, dpi, kept, pre=extra(n), background=background, ink=ink)
            parts.append(part)
        subprocess.run(["tiffcp", *parts, target], check=True)
        for part in parts:
            os.remove(part)


if __name__ == "__main__":
    main()

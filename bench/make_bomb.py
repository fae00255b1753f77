#!/usr/bin/env python3
"""Writes an output bomb: a TIFF of about 8 MB whose PDF would take many GB.

Usage: make_bomb.py OUT.tif [SIDE]   (default SIDE 90000: one 8-bit grey
page of SIDE x SIDE pixels, 8.1 GB of samples). Every row alternates 0 and
255, which Deflate folds about 1,000 to 1 (each strip repeats one row) and
run-length coding cannot shorten at all, so the classic PDF is as large as
the samples. Strips of 16 rows, all the same, each stored once in its turn.
"""
import struct
import sys
import zlib

ROWS_PER_STRIP = 16


def main(path, side):
    row = bytes((0, 255)) * (side // 2) + bytes(side % 2)
    strip = zlib.compress(row * ROWS_PER_STRIP, 9)
    strips = (side + ROWS_PER_STRIP - 1) // ROWS_PER_STRIP
    last_rows = side - (strips - 1) * ROWS_PER_STRIP
    last = zlib.compress(row * last_rows, 9)
    sizes = [len(strip)] * (strips - 1) + [len(last)]

    entries = 11
    ifd_offset = 8
    ifd_size = 2 + entries * 12 + 4
    offsets_at = ifd_offset + ifd_size
    counts_at = offsets_at + 4 * strips
    data_at = counts_at + 4 * strips
    offsets, at = [], data_at
    for n in sizes:
        offsets.append(at)
        at += n

    def entry(tag, kind, count, value):
        if kind == 3 and count == 1:
            return struct.pack("<HHIHH", tag, kind, count, value, 0)
        return struct.pack("<HHII", tag, kind, count, value)

    ifd = struct.pack("<H", entries) + b"".join([
        entry(256, 4, 1, side),             # ImageWidth
        entry(257, 4, 1, side),             # ImageLength
        entry(258, 3, 1, 8),                # BitsPerSample
        entry(259, 3, 1, 8),                # Compression: Deflate
        entry(262, 3, 1, 1),                # Photometric: black is zero
        entry(273, 4, strips, offsets_at),  # StripOffsets
        entry(277, 3, 1, 1),                # SamplesPerPixel
        entry(278, 4, 1, ROWS_PER_STRIP),   # RowsPerStrip
        entry(279, 4, strips, counts_at),   # StripByteCounts
        entry(284, 3, 1, 1),                # PlanarConfiguration
        entry(296, 3, 1, 1),                # ResolutionUnit: none
    ]) + struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_offset))
        f.write(ifd)
        f.write(struct.pack(f"<{strips}I", *offsets))
        f.write(struct.pack(f"<{strips}I", *sizes))
        for _ in range(strips - 1):
            f.write(strip)
        f.write(last)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 90000)

#!/usr/bin/env python3
"""Writes a page that declares many samples a pixel, each in a plane of its own.

Usage: make_planes.py OUT.tif [SAMPLES] [SIDE]   (default 2000 samples,
128 x 128 pixels). 8-bit grey in the first plane (a ramp), the others
unspecified extra samples nobody shows; uncompressed, one strip a plane.
A reader that reads only the planes a page shows touches 16 KiB of samples;
one that reads every plane, SAMPLES times as much.
"""
import struct
import sys


def main(path, samples, side):
    plane = bytes((x + y) & 0xFF for y in range(side) for x in range(side))
    planes = [plane] + [bytes(side * side)] * (samples - 1)

    entries = 12
    ifd_at = 8
    ifd_size = 2 + entries * 12 + 4
    bits_at = ifd_at + ifd_size
    extra_at = bits_at + 2 * samples
    offsets_at = extra_at + 2 * (samples - 1)
    counts_at = offsets_at + 4 * samples
    data_at = counts_at + 4 * samples

    def entry(tag, kind, count, value):
        return struct.pack("<HHI", tag, kind, count) + value

    def short(v):
        return struct.pack("<HH", v, 0)

    def long_(v):
        return struct.pack("<I", v)

    ifd = struct.pack("<H", entries)
    ifd += entry(256, 4, 1, long_(side))                 # ImageWidth
    ifd += entry(257, 4, 1, long_(side))                 # ImageLength
    ifd += entry(258, 3, samples, long_(bits_at))        # BitsPerSample
    ifd += entry(259, 3, 1, short(1))                    # Compression: none
    ifd += entry(262, 3, 1, short(1))                    # Photometric: min-is-black
    ifd += entry(273, 4, samples, long_(offsets_at))     # StripOffsets
    ifd += entry(277, 3, 1, short(samples))              # SamplesPerPixel
    ifd += entry(278, 4, 1, long_(side))                 # RowsPerStrip
    ifd += entry(279, 4, samples, long_(counts_at))      # StripByteCounts
    ifd += entry(284, 3, 1, short(2))                    # PlanarConfiguration: separate
    ifd += entry(296, 3, 1, short(1))                    # ResolutionUnit: none
    ifd += entry(338, 3, samples - 1, long_(extra_at))   # ExtraSamples: unspecified
    ifd += struct.pack("<I", 0)

    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at))
        f.write(ifd)
        f.write(struct.pack("<%dH" % samples, *([8] * samples)))
        f.write(struct.pack("<%dH" % (samples - 1), *([0] * (samples - 1))))
        f.write(struct.pack("<%dI" % samples, *[data_at + i * len(plane) for i in range(samples)]))
        f.write(struct.pack("<%dI" % samples, *([len(plane)] * samples)))
        for p in planes:
            f.write(p)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 2000, int(sys.argv[3]) if len(sys.argv) > 3 else 128)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes src/render/cell_font_data.cpp: the cell font's glyphs for code page 437, taken from
the Unicode Terminus Font PCF files of Debian's xfonts-terminus package (normal and bold).

Usage: tools/gen_cell_font.py [FONT_DIR] > src/render/cell_font_data.cpp
FONT_DIR defaults to /usr/share/fonts/X11/misc (apt-get install xfonts-terminus).
"""
import gzip
import os
import struct
import sys

# Pixel heights of the faces: one per cell height the window uses; the width is the font's.
SIZES = [12, 16, 18]
STYLES = [("n", "Normal"), ("b", "Bold")]

# Glyphs redrawn where the small face gives two bytes one picture: at 12 pixels the ring of
# a-ring (0x86) merges into the circumflex of 0x83; the ring is moved up to stand on its own.
AMENDMENTS = {
    (12, 0x86): ["......",
                 "..#...",
                 ".#.#..",
                 "..#...",
                 ".###..",
                 "....#.",
                 ".####.",
                 "#...#.",
                 "#...#.",
                 ".####.",
                 "......",
                 "......"],
}

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_COMPRESSED_METRICS = 0x100


def read_pcf(path):
    """A function from character code to (left bearing, advance, ascent, rows of bits), or None."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:4] != b"\x01fcp":
        raise ValueError(f"{path}: not a PCF font")
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<4I", data, 8 + 16 * i)
        tables[kind] = offset

    def header(kind):
        offset = tables[kind]
        (fmt,) = struct.unpack_from("<I", data, offset)
        return fmt, ">" if fmt & 4 else "<", offset + 4

    fmt, e, p = header(PCF_METRICS)
    metrics = []
    if fmt & PCF_COMPRESSED_METRICS:
        (n,) = struct.unpack_from(e + "H", data, p)
        p += 2
        for i in range(n):
            l, r, w, a, d = (b - 0x80 for b in data[p:p + 5])
            metrics.append((l, r, w, a, d))
            p += 5
    else:
        (n,) = struct.unpack_from(e + "I", data, p)
        p += 4
        for i in range(n):
            metrics.append(struct.unpack_from(e + "5h", data, p))
            p += 12

    fmt, e, p = header(PCF_BITMAPS)
    (n,) = struct.unpack_from(e + "I", data, p)
    p += 4
    offsets = struct.unpack_from(e + f"{n}I", data, p)
    bitmaps_at = p + 4 * n + 16  # after the offsets and the four bitmap sizes
    pad = 1 << (fmt & 3)
    msb_bits = bool(fmt & 8)
    if (fmt >> 4) & 3:
        raise ValueError(f"{path}: scan units other than bytes are not read")

    fmt, e, p = header(PCF_BDF_ENCODINGS)
    min2, max2, min1, max1, default = struct.unpack_from(e + "5H", data, p)
    p += 10
    cols = max2 - min2 + 1
    glyph_of = {}
    for row in range(min1, max1 + 1):
        for col in range(min2, max2 + 1):
            (g,) = struct.unpack_from(e + "H", data, p + 2 * ((row - min1) * cols + col - min2))
            if g != 0xFFFF:
                glyph_of[row << 8 | col] = g

    def glyph(code):
        g = glyph_of.get(code)
        if g is None:
            return None
        l, r, w, a, d = metrics[g]
        stride = ((r - l + 7) // 8 + pad - 1) // pad * pad
        rows = []
        for y in range(a + d):
            line = data[bitmaps_at + offsets[g] + y * stride:][:stride]
            bits = []
            for x in range(r - l):
                byte = line[x // 8]
                bits.append((byte >> (7 - x % 8)) & 1 if msb_bits else (byte >> (x % 8)) & 1)
            rows.append(bits)
        return l, w, a, rows

    return glyph


# The pictures code page 437 shows for the control bytes; 0x00 stays blank.
CONTROL_PICTURES = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_char(byte):
    if byte < 0x20:
        return ord(CONTROL_PICTURES[byte])
    if byte == 0x7F:
        return 0x2302
    return ord(bytes([byte]).decode("cp437"))


def cell_glyphs(path, height):
    """The 256 glyphs as pixel rows of the font's own cell: (width, [[row bits] per byte])."""
    glyph = read_pcf(path)
    found = [glyph(cp437_char(b)) for b in range(256)]
    missing = [f"{b:#04x}" for b, g in enumerate(found) if g is None]
    if missing:
        raise ValueError(f"{path}: no glyph for {' '.join(missing)}")
    width = found[0x41][1]
    ascent = max(g[2] for g in found)
    if any(g[1] != width for g in found) or ascent > height:
        raise ValueError(f"{path}: not a {width}-wide cell font of height {height}")
    out = []
    for left, advance, top_ascent, rows in found:
        cell = [[0] * width for _ in range(height)]
        top = ascent - top_ascent
        for y, bits in enumerate(rows):
            for x, bit in enumerate(bits):
                if bit and 0 <= top + y < height and 0 <= left + x < width:
                    cell[top + y][left + x] = 1
        out.append(cell)
    return width, out


def main():
    font_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/X11/misc"
    print("// The cell font's glyphs for code page 437, generated by tools/gen_cell_font.py from the Terminus")
    print("// Font PCF files of xfonts-terminus. Font data: SIL Open Font License 1.1, copyright (c) 2010-2014")
    print("// Dimitar Toshkov Zhekov; see cell_font_data.LICENSE beside this file.")
    print('#include "render/cell_font.h"')
    print()
    print("namespace quorvel {")
    print("namespace {")
    print()
    entries = []
    for height in SIZES:
        for suffix, style in STYLES:
            path = os.path.join(font_dir, f"ter-u{height}{suffix}_unicode.pcf.gz")
            width, glyphs = cell_glyphs(path, height)
            for (size, code), rows in AMENDMENTS.items():
                if size == height:
                    glyphs[code] = [[int(c == "#") for c in row] for row in rows]
            name = f"Rows{width}x{height}{style}"
            entries.append((width, height, style == "Bold", name))
            amended = " ".join(f"{code:02X}" for (size, code) in AMENDMENTS if size == height)
            print(f"// {os.path.basename(path)}: {height} rows per byte, leftmost pixel in bit {width - 1}"
                  + (f"; redrawn: {amended}." if amended else "."))
            print(f"constexpr uint16_t {name}[256 * {height}] = {{")
            for code, cell in enumerate(glyphs):
                rows = ["0x%03x" % int("".join(map(str, r)), 2) for r in cell]
                print("    " + ", ".join(rows) + f",  // {code:02X}")
            print("};")
            print()
    print("}  // namespace")
    print()
    print("const CellFontFace CellFontFaces[CellFontFaceCount] = {")
    for width, height, bold, name in entries:
        print(f"    {{{width}, {height}, {'true' if bold else 'false'}, {name}}},")
    print("};")
    print()
    print("}  // namespace quorvel")


if __name__ == "__main__":
    main()
